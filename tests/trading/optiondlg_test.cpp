/*
 * The tests work the options dialog's model without a window: they set its public fields, call the
 * methods a control would call, and check the result. Results are read in four places: the
 * dialog's own state, the desk's options and contracts, the recorded message boxes, and
 * Consign.ini through the profile functions. A dialog takes its starting state from the desk when
 * it is built, so each test prepares the desk first. Ok stores the edits, while layout choices,
 * stop lines and short names are checked before Ok runs.
 */
#include "trading/optiondlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "platform/beep.h"
#include "tests/trading/desk_fixture.h"

namespace {

class OptionDlgTest : public trading_test::DeskTest {
 protected:
  // The order of the table matters to the stop tests: contracts 0 and 1 are CU, 2 and 3 are M.
  OptionDlgTest() {
    const CContractInfo table[] = {Contract("CU2405"), Contract("CU2406"), Contract("M2401"), Contract("M2405")};
    desk_.SetContracts(table, 4);
    desk_.LoadOptionShortcuts();
  }
  // Reduces an ini file to its section headers and key names in file order. "TimeOut=5" gives
  // "TimeOut"; "[Script]" has no '=', so find returns npos and substr keeps the whole line.
  std::vector<std::string> Lines(const std::string &name) {
    std::ifstream in(AccountPath(name));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      // getline removes only the line feed. A carriage return left behind would spoil the header
      // comparison and make a blank line look filled.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line.substr(0, line.find('=')));
    }
    return lines;
  }
};

TEST_F(OptionDlgTest, OkOnAFreshAccountWritesTheKeysInOrder) {
  TOptionDlg dialog(desk_);
  dialog.Ok();
  const std::vector<std::string> expected = {
      "[Script]", "FloatUI", "FloatUIAutoHide", "QuickDeal", "Alpha", "DirectCancelOrder", "ClickOrderToClose",
      "FastClosePosition", "ResetUI", "ResetToNow", "ResetToOpen", "UseLastClose", "StopLPrice", "StopPPrice",
      "ReInputOrder", "ReInputOrderS", "ActionOnLimit", "ActionOnLimitS", "StopExpiredDefault",
      "StopTriggerMethodL", "StopTriggerMethodP", "SyncContract", "PlayDealSound", "DealSound", "Autopending1",
      "ManualOffset", "FocusInputOrder", "PriceOffset", "PriceOffsetReInOrder", "PriceOffsetS", "PriceOffsetSSell",
      "PriceOffsetReInOrderS", "TimeOut", "TimeOutS", "StopTrigger", "StopTriggerP", "DefaultPrice", "RefreshPrice",
      "AutoLockSystem", "AutoAdjustPrice", "AutoCancleOrder", "OrderColor", "[Config]", "ExpressOrder"};
  // Comparing whole lists makes a missing, extra or misplaced key fail alike.
  EXPECT_EQ(Lines("Consign.ini"), expected);
  char value[16];
  GetPrivateProfileStringA("Script", "TimeOut", "", value, sizeof value, AccountPath("Consign.ini").c_str());
  EXPECT_STREQ(value, "5");
}

TEST_F(OptionDlgTest, TimeOutBoxesExcludeEachOtherAndStoreWithinRange) {
  desk_.options.TimeOut = 0;
  desk_.options.ReInputOrder = true;
  TOptionDlg reopened(desk_);
  EXPECT_TRUE(reopened.reorderTimeOut.checked);
  EXPECT_FALSE(reopened.timeOut.checked);
  // The desk held a time-out of 0; Ok raises it to 1, the lowest value stored.
  reopened.Ok();
  EXPECT_EQ(desk_.options.TimeOut, 1);
  EXPECT_TRUE(desk_.options.ReInputOrder);

  TOptionDlg dialog(desk_);
  dialog.CheckTimeOut(false, false, true);
  EXPECT_FALSE(dialog.reorderTimeOut.checked);
  dialog.timeOut.value = 0;
  dialog.autoLock.Check(true);
  dialog.autoLock.Check(false);
  // Unticking keeps the 5 in the box, yet Ok below stores 0, so 0 in the option stands for an
  // unticked box.
  EXPECT_EQ(dialog.autoLock.value, 5);
  dialog.Ok();
  EXPECT_EQ(desk_.options.TimeOut, 1);
  EXPECT_FALSE(desk_.options.ReInputOrder);
  EXPECT_EQ(desk_.options.AutoLockSystem, 0);

  // Both stop price kinds other than the opposite price lock the adjustments.
  TOptionDlg stops(desk_);
  stops.priceOffsetS.Check(true);
  stops.priceOffsetS.value = 3;
  stops.SetStopPriceKinds(1, 3);
  EXPECT_FALSE(stops.priceOffsetS.enabled || stops.priceOffsetS.checked);
  // One kind back at 0, the opposite price, is enough to enable the adjustments again.
  stops.SetStopPriceKinds(0, 3);
  EXPECT_TRUE(stops.priceOffsetSSell.enabled);
}

TEST_F(OptionDlgTest, LayoutCombosAndKeyboardLayout) {
  TOptionDlg dialog(desk_);
  dialog.DropDownLayout(1);
  // The second combo asks for layout 0, which the first one holds, so the choice is refused with a
  // box and LayOut2 stays 1.
  dialog.ChangeLayout(1, 0);  // the first combo's value
  EXPECT_EQ(dialog.edited.LayOut2, 1);
  EXPECT_EQ(boxes_.Calls().back().text, "请选择不同的版面!");
  EXPECT_EQ(GetPrivateProfileIntA("UI", "LayOut2", -1, AccountPath("Consign.ini").c_str()), 1u);

  dialog.SetExpressOrder(true);
  EXPECT_EQ(boxes_.Calls().back().caption, "警告");

  // The stored SimpleUI is not the layout number: layout 0 is written as "1" and layout 1 as "0",
  // while 2 and 3 are written unchanged. The keyboard box turns layout 2 into 1, and leaving it
  // unticked turns layout 1 into 0.
  const struct {
    int layout;
    bool box;
    int after;
    const char *simpleUI;
  } cases[] = {{2, false, 2, "2"}, {2, true, 1, "0"}, {1, false, 0, "1"}, {3, false, 3, "3"}};
  for (const auto &c : cases) {
    desk_.options.Layout = c.layout;
    // A new dialog is needed for each case, because the layout set on the desk is picked up at
    // construction.
    TOptionDlg d(desk_);
    d.keyboardBox = c.box;
    d.Ok();
    EXPECT_EQ(desk_.options.Layout, c.after) << c.layout << c.box;
    EXPECT_EQ(d.AfterClose().LayoutChanged(), c.layout != c.after);
    char stored[8];
    GetPrivateProfileStringA("Script", "SimpleUI", "", stored, sizeof stored, box_.Path("cfg/Consign.ini").c_str());
    EXPECT_STREQ(stored, c.simpleUI);
  }
}

// CU2406 follows M2405 here, so comparing each contract only with the one before it would list CU
// twice.
TEST_F(OptionDlgTest, AProductIsListedOnceWhereItsContractsStandApart) {
  // The broker's table is sorted by instrument, so a product's contracts may
  // have others between them.
  const CContractInfo table[] = {Contract("CU2405"), Contract("M2405"), Contract("CU2406"), Contract("SR405"),
                                 Contract("SR409")};
  desk_.SetContracts(table, 5);
  TOptionDlg dialog(desk_);
  EXPECT_EQ(dialog.products, (std::vector<std::string>{"CU", "M", "SR"}));
  // Four stop lines for each of three products.
  EXPECT_EQ(dialog.stopLines.size(), 12u);
}

TEST_F(OptionDlgTest, AutomaticStopsPerProduct) {
  TOptionDlg dialog(desk_);
  ASSERT_EQ(dialog.products, (std::vector<std::string>{"CU", "M"}));
  ASSERT_EQ(dialog.stopLines.size(), 8u);
  dialog.SelectStopLine(0);
  dialog.lossEdit = 0;
  dialog.trailingEdit = 3;
  // A trailing distance without a loss distance is refused, and nothing reaches the contracts.
  dialog.ModifyStops();
  EXPECT_EQ(boxes_.Calls().back().text, kTrailingNeedsLossText);
  EXPECT_EQ(desk_.contracts[0].BuyTrailing, 0u);
  dialog.lossEdit = 5;
  dialog.ModifyStops();
  // The line was edited for the product, so its second contract gets the distances too.
  EXPECT_EQ(desk_.contracts[1].BuyLoss, 5u);
  EXPECT_EQ(desk_.contracts[1].BuyTrailing, 3u);
  EXPECT_EQ(dialog.stopLines[0].colour, TOptionDlg::kStopLineColour);
  EXPECT_EQ(dialog.stopLines[1].colour, 0xFFFFFFu);

  dialog.tab = TOptionDlg::kAutoStop;
  // The answer has to be queued before ResetAll, which asks for confirmation.
  boxes_.QueueAnswer(IDYES);
  dialog.ResetAll();
  EXPECT_EQ(desk_.contracts[0].BuyLoss, 0u);
  EXPECT_EQ(dialog.stopLines[0].colour, 0xFFFFFFu);
  // The second product's buy line.
  dialog.SelectStopLine(4);
  dialog.lossEdit = 8;
  dialog.profitEdit = 9;
  dialog.trailingEdit = 0;
  dialog.Ok();  // stores the shown line quietly
  EXPECT_EQ(desk_.contracts[2].BuyLoss, 8u);
  EXPECT_EQ(desk_.contracts[3].BuyProfit, 9u);
  EXPECT_EQ(desk_.contracts[3].SellLoss, 0u);
  char stored[32];
  // The key is the product, and the value lists loss, profit and trailing in that order.
  GetPrivateProfileStringA("AutoBuyStop", "M", "", stored, sizeof stored, AccountPath("Consign.ini").c_str());
  EXPECT_STREQ(stored, "8,9,0");
}

TEST_F(OptionDlgTest, ShortNamesAddedChangedDeleted) {
  TOptionDlg dialog(desk_);
  dialog.shortName = "cu";
  EXPECT_STREQ(dialog.ShortButtonText(), "添加");
  dialog.shortTarget = "CU2405";
  dialog.AddOrChangeShortName();
  EXPECT_EQ(dialog.shortLines, std::vector<std::string>{"cu = CU2405"});
  // Names match regardless of case: "CU" finds the entry "cu", the button offers a change instead
  // of an addition, and the entry keeps its first spelling.
  dialog.shortName = "CU";
  EXPECT_STREQ(dialog.ShortButtonText(), "修改");
  dialog.shortTarget = "CU2406";
  dialog.AddOrChangeShortName();
  EXPECT_EQ(dialog.shortLines, std::vector<std::string>{"cu = CU2406"});
  char stored[32];
  GetPrivateProfileStringA("ShortCut", "sc1", "", stored, sizeof stored, AccountPath("Consign.ini").c_str());
  EXPECT_STREQ(stored, "cu,CU2406");
  dialog.selectedShort = 0;
  boxes_.QueueAnswer(IDYES);
  dialog.DeleteShortName();
  EXPECT_TRUE(dialog.shortLines.empty());
  GetPrivateProfileStringA("ShortCut", "sc1", "", stored, sizeof stored, AccountPath("Consign.ini").c_str());
  EXPECT_STREQ(stored, "");
  dialog.shortName.clear();
  dialog.AddOrChangeShortName();
  EXPECT_EQ(boxes_.Calls().back().text, "请输入快捷键。  ");
}

TEST_F(OptionDlgTest, QuickOrderKeyConflicts) {
  TOptionDlg dialog(desk_);
  // Clears the loaded keys so that only the ones set below can conflict.
  for (char &key : dialog.keys) key = 0;
  ASSERT_TRUE(dialog.SetKey(0, 'b'));
  ASSERT_TRUE(dialog.SetKey(2, 'K'));
  ASSERT_TRUE(dialog.SetKey(3, 'P'));
  ASSERT_TRUE(dialog.SetKey(4, 'J'));
  ASSERT_TRUE(dialog.SetKey(5, 'A'));
  EXPECT_EQ(dialog.keys[0], 'B');
  // Each message names the kind of key already holding the letter. Slot 1 meets 'B' in slot 0, 'K'
  // in 2, 'P' in 3 and 'J' in 4; slot 9 meets 'A' in 5. The lower-case 'j' and 'a' show that case
  // is folded before comparing.
  const struct {
    int slot;
    char key;
    const char *text;
  } cases[] = {{1, 'B', "买入、卖出快捷键冲突。  "},
               {1, 'K', "指定的快捷键与开仓快捷键有冲突。  "},
               {1, 'P', "指定的快捷键与平仓快捷键有冲突。  "},
               {1, 'j', "指定的快捷键与平今快捷键有冲突。  "},
               {9, 'a', "指定的快捷键与其它快捷键冲突，请重新指定。  "},
               {6, '#', "快捷键只能为字母或数字。  "}};
  for (const auto &c : cases) {
    EXPECT_FALSE(dialog.SetKey(c.slot, c.key)) << c.key;
    EXPECT_EQ(boxes_.Calls().back().text, c.text) << c.key;
    // A refused key leaves its slot empty.
    EXPECT_EQ(dialog.keys[c.slot], 0) << c.key;
  }
  // The groups are apart: an order key may repeat a quick key.
  EXPECT_TRUE(dialog.SetKey(6, 'B'));
  dialog.Ok();
  char key;
  int32_t value;
  desk_.FindOptionShortcut(9, &key, &value);
  EXPECT_EQ(value, 1);
  desk_.FindOptionShortcut(6, &key, &value);
  EXPECT_EQ(key, 'B');
}

TEST_F(OptionDlgTest, DealSoundPlaysOrSaysTheFileIsMissing) {
  std::vector<std::string> played;
  auto previous = platform::SetSoundHandler([&](const platform::SoundCall &call) { played.push_back(call.path); });
  TOptionDlg dialog(desk_);
  std::strcpy(dialog.edited.DealSound, box_.Path("missing.wav").c_str());
  dialog.PlaySound();
  EXPECT_EQ(boxes_.Calls().back().text, "指定的声音文件不存在。  ");
  // The temporary stream closes at the end of the statement, so the file exists before PlaySound
  // looks for it. The handler only records the path, so the content need not be real sound.
  std::ofstream(box_.Path("deal.wav")) << "RIFF";
  std::strcpy(dialog.edited.DealSound, box_.Path("deal.wav").c_str());
  const size_t before = boxes_.Count();
  dialog.PlaySound();
  EXPECT_EQ(boxes_.Count(), before);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0], box_.Path("deal.wav"));
  // The handler refers to the local list of played paths, so it must be replaced before the test
  // returns.
  platform::SetSoundHandler(previous);
  dialog.tab = TOptionDlg::kShortNames;
  EXPECT_EQ(dialog.HelpAddress().substr(dialog.HelpAddress().find('#')), "#autostop");
}

}  // namespace
