// The options dialog's window: its controls follow the model's rules, the
// automatic stop list and the play button draw what the dialog fixes, the
// file dialog and help go through the platform, and OK stores the edits.
#include "trading/optionform.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "platform/profile.h"
#include "testing/common_dialog_recorder.h"
#include "testing/shell_recorder.h"
#include "testing/layout_check.h"
#include "testing/view_harness.h"
#include "tests/trading/desk_fixture.h"
#include "trading/pluginapi.h"

namespace {

using testing_support::ViewHarness;

class OptionFormTest : public trading_test::DeskTest {
 protected:
  OptionFormTest() {
    const CContractInfo table[] = {Contract("CU2405"), Contract("CU2406"), Contract("M2401")};
    desk_.SetContracts(table, 3);
    desk_.LoadOptionShortcuts();
  }
  void ShowTab(TOptionForm &form, int tab) {
    form.XPTabControl1->SetTabIndex(tab);
    form.XPTabControl1Change(form.XPTabControl1);
    harness_.Pump();
  }

  ViewHarness harness_;
};

TEST_F(OptionFormTest, PagesShowEveryTabAndThePlayTriangle) {
  desk_.options.Layout = kLayoutQuick;  // with the quick-order layout's own options
  TOptionForm form(nullptr, desk_);
  form.Show();
  harness_.Pump();
  // The triangle: left edge at x 6 from y 6 to 16, tip at (15, 11).
  struct Probe {
    int x, y;
    bool black;
  } probes[] = {{6, 6, true}, {6, 16, true}, {6, 11, true}, {15, 11, true}, {10, 11, true},
                {6, 5, false}, {6, 17, false}, {16, 11, false}, {15, 8, false}, {5, 11, false}};
  for (const Probe &p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(harness_.Pixel(form.XPButton3, p.x, p.y) == 0x000000, p.black);
  }

  testing_support::PictureSheet sheet(4);
  for (int tab = 0; tab < 7; ++tab) {
    ShowTab(form, tab);
    for (int other = 0; other < 7; ++other) EXPECT_EQ(form.pages[other]->Visible(), other == tab);
    EXPECT_EQ(form.model.tab, tab);
    sheet.Add(TOptionDlg::kTabNames[tab], harness_.Render(form.Handle()));
    const std::vector<std::string> outside = testing_support::ControlsOutsideParents(&form);
    EXPECT_TRUE(outside.empty()) << tab << ::testing::PrintToString(outside);
  }
  harness_.SavePng(sheet.Compose(), "trading-options-pages");
}

// The short-name page names its two edits on their left, and the dialog
// opens in the middle of the screen as the other dialogs do.
TEST_F(OptionFormTest, TheShortNameEditsCarryTheirLabelsAndTheDialogOpensCentred) {
  TOptionForm form(nullptr, desk_);
  RECT screen{};
  bool shortPageShown = false;
  harness_.RunModal(&form, [&] {
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    screen = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    ShowTab(form, TOptionDlg::kShortNames);
    shortPageShown = form.pages[TOptionDlg::kShortNames]->Visible();
    form.cancelButton->Click();
  });
  EXPECT_TRUE(shortPageShown);
  EXPECT_EQ(form.Left(), screen.left + (screen.right - screen.left - form.Width()) / 2);
  EXPECT_EQ(form.Top(), screen.top + (screen.bottom - screen.top - form.Height()) / 2);
  const struct {
    TLabel *label;
    TXPEdit *edit;
    const char *caption;
  } rows[] = {{form.shortNameLabel, form.shortNameEdit, "快捷健:"}, {form.shortTargetLabel, form.shortTargetEdit, "代表:"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.caption);
    EXPECT_EQ(row.label->Caption(), row.caption);
    EXPECT_EQ(row.label->Parent(), row.edit->Parent());
    EXPECT_LE(row.label->Left() + row.label->Width(), row.edit->Left());
    EXPECT_GE(row.label->Top(), row.edit->Top());
    EXPECT_LE(row.label->Top() + row.label->Height(), row.edit->Top() + row.edit->Height());
  }
}

TEST_F(OptionFormTest, AStopLineWithDistancesIsDrawnOnItsColour) {
  TOptionForm form(nullptr, desk_);
  form.Show();
  ShowTab(form, TOptionDlg::kAutoStop);
  TXPListBox *list = form.XPListBox1;
  ASSERT_EQ(list->Count(), 8);  // four lines per product
  list->SetItemIndex(0);
  list->OnClick(list);
  form.lossEdit->SetText("5");
  form.stopModifyButton->Click();
  list->SetItemIndex(2);
  list->OnClick(list);
  harness_.Pump();
  const int h = list->ItemHeight();
  const int x = list->ClientWidth() - 4;
  EXPECT_EQ(harness_.Pixel(list, x, h / 2), TOptionDlg::kStopLineColour);  // CU buy: a loss distance
  EXPECT_EQ(harness_.Pixel(list, x, h + h / 2), 0xFFFFFFu);               // CU sell: none
  EXPECT_EQ(desk_.contracts[1].BuyLoss, 5u);
}

TEST_F(OptionFormTest, BoxesFollowTheModel) {
  TOptionForm form(nullptr, desk_);
  form.Show();
  ShowTab(form, TOptionDlg::kQuick);
  // The plain and re-order time-out boxes exclude each other; an unchecked
  // box's edit is disabled.
  form.reorderBox->SetChecked(true);
  form.reorderBox->OnClick(form.reorderBox);
  EXPECT_FALSE(form.timeOutBox->Checked());
  EXPECT_FALSE(form.timeOutEdit->Enabled());
  EXPECT_TRUE(form.reorderEdit->Enabled());

  // Both stop price kinds away from the opposite price disable the
  // adjustment boxes with their edits.
  ShowTab(form, TOptionDlg::kStop);
  form.offsetSBox->SetChecked(true);
  form.offsetSBox->OnClick(form.offsetSBox);
  EXPECT_TRUE(form.offsetSEdit->Enabled());
  form.lossKindCombo->SetItemIndex(1);
  form.profitKindCombo->SetItemIndex(2);
  form.profitKindCombo->OnChange(form.profitKindCombo);
  for (TControl *control : std::initializer_list<TControl *>{form.offsetSBox, form.offsetSEdit, form.offsetSSellBox})
    EXPECT_FALSE(control->Enabled());
  EXPECT_FALSE(form.offsetSBox->Checked());
  form.lossKindCombo->SetItemIndex(0);
  form.lossKindCombo->OnChange(form.lossKindCombo);
  EXPECT_TRUE(form.offsetSBox->Enabled());
}

TEST_F(OptionFormTest, OkStoresTheTypedValues) {
  TOptionForm form(nullptr, desk_);
  const int result = harness_.RunModal(&form, [&] {
    ShowTab(form, TOptionDlg::kQuick);
    form.timeOutBox->SetChecked(true);
    form.timeOutBox->OnClick(form.timeOutBox);
    form.timeOutEdit->SetText("9");
    form.XPButton1->Click();
  });
  EXPECT_EQ(result, mrOk);
  EXPECT_EQ(desk_.options.TimeOut, 9);
  EXPECT_FALSE(desk_.options.ReInputOrder);
  char value[16];
  GetPrivateProfileStringA("Script", "TimeOut", "", value, sizeof value, AccountPath("Consign.ini").c_str());
  EXPECT_STREQ(value, "9");
}

TEST_F(OptionFormTest, BrowseAndHelpGoThroughThePlatform) {
  CommonDialogRecorder dialogs;
  dialogs.QueueFile({true, ".\\sound\\ding.wav", 1});
  TOptionForm form(nullptr, desk_);
  form.Show();
  form.soundEdit->SetText(".\\old.wav");
  form.browseButton->Click();
  ASSERT_EQ(dialogs.FileRequests().size(), 1u);
  const platform::FileDialogRequest &request = dialogs.FileRequests()[0];
  EXPECT_EQ(request.title, "选择提示声音");
  EXPECT_EQ(request.initialDir, ".\\");
  EXPECT_EQ(request.fileName, ".\\old.wav");
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].patterns, "*.wav");
  EXPECT_TRUE(request.flags & OFN_FILEMUSTEXIST);
  EXPECT_EQ(form.soundEdit->Text(), ".\\sound\\ding.wav");

  // Help tries the browser with the page's address, then the address, and
  // says so when neither starts.
  ShellRecorder shell;
  shell.QueueOpenResult(2);
  shell.QueueOpenResult(2);
  form.helpButton->Click();
  const std::vector<platform::ShellOpenCall> opens = shell.Opens();
  ASSERT_EQ(opens.size(), 2u);
  EXPECT_EQ(opens[0].file, "IEXPLORE.EXE");
  EXPECT_EQ(opens[0].parameters, form.model.HelpAddress());
  EXPECT_EQ(opens[1].file, form.model.HelpAddress());
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text, "无法启动浏览器。  ");
}

}  // namespace

namespace {

TEST_F(OptionFormTest, TheGeneralPagesFlagsAndLayoutCombosReachTheOptions) {
  desk_.options.ResetUI = true;
  desk_.options.SyncContract = true;
  desk_.options.LayOut1 = 0;
  desk_.options.LayOut2 = 1;
  TOptionForm form(nullptr, desk_);
  form.Show();
  harness_.Pump();
  auto box = [&](const char *caption) -> TXPCheckBox * {
    for (int i = 0; i < form.pages[0]->ControlCount(); ++i)
      if (auto *b = dynamic_cast<TXPCheckBox *>(form.pages[0]->Controls(i)); b && b->Caption() == caption) return b;
    return nullptr;
  };
  // Each flag box shows its option and its click changes only that one.
  const struct {
    const char *caption;
    bool TradingOptions::*flag;
  } flags[] = {
      {"交易窗口自动隐藏", &TradingOptions::FloatUIAutoHide},
      {"启用下单工具栏", &TradingOptions::QuickDeal},
      {"发出委托后显示“当日委托”", &TradingOptions::ResetUI},
      {"同步切换行情窗口中的合约", &TradingOptions::SyncContract},
  };
  for (const auto &f : flags) {
    SCOPED_TRACE(f.caption);
    TXPCheckBox *b = box(f.caption);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Checked(), desk_.options.*f.flag);
    const TradingOptions before = form.model.edited;
    b->SetChecked(!b->Checked());
    b->OnClick(b);
    EXPECT_EQ(form.model.edited.*f.flag, !(before.*f.flag));
  }

  // A layout combo given the other's place is put back, with a box.
  EXPECT_EQ(form.layoutCombos[0]->ItemIndex(), 0);
  EXPECT_EQ(form.layoutCombos[1]->ItemIndex(), 1);
  form.layoutCombos[0]->OnDropDown(form.layoutCombos[0]);
  form.layoutCombos[0]->SetItemIndex(1);
  form.layoutCombos[0]->OnChange(form.layoutCombos[0]);
  EXPECT_EQ(form.layoutCombos[0]->ItemIndex(), 0);
  EXPECT_EQ(boxes_.Count(), 1u);
  form.layoutCombos[0]->SetItemIndex(3);
  form.layoutCombos[0]->OnChange(form.layoutCombos[0]);
  EXPECT_EQ(form.model.edited.LayOut1, 3);
  char stored[8] = {};
  GetPrivateProfileStringA("UI", "LayOut1", "", stored, sizeof stored, desk_.AccountFile("Consign.ini").c_str());
  EXPECT_STREQ(stored, "3");

  // OK stores the flags.
  form.XPButton1Click(form.XPButton1);
  EXPECT_FALSE(desk_.options.ResetUI);
  EXPECT_FALSE(desk_.options.SyncContract);
}

// The key table's controls that choose a value: each shows the stored value
// on its page, a choice reaches the key in its section when OK stores, and
// the options the stop engine and the panels read hold it at once. Numbers
// outside the key's range are held to it.
TEST_F(OptionFormTest, EveryChoiceOfTheKeyTableIsShownAndStoredUnderItsKey) {
  desk_.options.Layout = kLayoutQuick;  // the quick-order layout's own options show
  desk_.options.StopTrigger = 3;
  desk_.options.StopTriggerP = 5;
  desk_.options.StopTriggerMethodL = 1;
  desk_.options.StopTriggerMethodP = 0;
  desk_.options.StopExpiredDefault = 0;
  desk_.options.DefaultPrice = 1;
  desk_.options.Autopending1 = 2;
  desk_.options.OrderColor = 2;
  TOptionForm form(nullptr, desk_);
  form.Show();
  harness_.Pump();
  struct Case {
    const char *key;
    int page;
    TControl *control;
    int TradingOptions::*field;
    int shown;     // the control's index or number before
    int typed;     // what the user chooses or types
    int stored;    // what the key holds after OK
  } cases[] = {
      {"StopTrigger", TOptionDlg::kStop, form.triggerEdits[0], &TradingOptions::StopTrigger, 3, 9, 6},
      {"StopTriggerP", TOptionDlg::kStop, form.triggerEdits[1], &TradingOptions::StopTriggerP, 5, 0, 1},
      {"StopTriggerMethodL", TOptionDlg::kStop, form.triggerSourceCombos[0], &TradingOptions::StopTriggerMethodL, 1, 0,
       0},
      {"StopTriggerMethodP", TOptionDlg::kStop, form.triggerSourceCombos[1], &TradingOptions::StopTriggerMethodP, 0, 1,
       1},
      {"StopExpiredDefault", TOptionDlg::kStop, form.expiryCombo, &TradingOptions::StopExpiredDefault, 0, 1, 1},
      {"DefaultPrice", TOptionDlg::kGeneral, form.defaultPriceCombo, &TradingOptions::DefaultPrice, 1, 0, 0},
      {"Autopending1", TOptionDlg::kGeneral, form.pendingCombo, &TradingOptions::Autopending1, 2, 1, 1},
      {"OrderColor", TOptionDlg::kGeneral, form.orderColorCombo, &TradingOptions::OrderColor, 2, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(c.control->Parent(), form.pages[c.page]);
    EXPECT_TRUE(c.control->Visible());
    if (auto *edit = dynamic_cast<TXPEdit *>(c.control)) {
      EXPECT_EQ(edit->Text(), std::to_string(c.shown));
      edit->SetText(std::to_string(c.typed));
    } else {
      auto *combo = dynamic_cast<TXPComboBox *>(c.control);
      ASSERT_NE(combo, nullptr);
      EXPECT_EQ(combo->ItemIndex(), c.shown);
      combo->SetItemIndex(c.typed);
      combo->OnChange(combo);
    }
  }
  const struct {
    TXPCheckBox *box;
    const char *key;
    bool TradingOptions::*flag;
  } flags[] = {{form.refreshPriceBox, "RefreshPrice", &TradingOptions::RefreshPrice},
               {form.autoCancelBox, "AutoCancleOrder", &TradingOptions::AutoCancleOrder}};
  for (const auto &f : flags) {
    SCOPED_TRACE(f.key);
    EXPECT_TRUE(f.box->Visible());
    EXPECT_FALSE(f.box->Checked());
    f.box->SetChecked(true);
    f.box->OnClick(f.box);
  }

  form.XPButton1Click(form.XPButton1);
  const std::string file = AccountPath("Consign.ini");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(desk_.options.*c.field, c.stored);
    EXPECT_EQ(int(GetPrivateProfileIntA("Script", c.key, -1, file.c_str())), c.stored);
  }
  for (const auto &f : flags) {
    EXPECT_TRUE(desk_.options.*f.flag) << f.key;
    EXPECT_EQ(int(GetPrivateProfileIntA("Script", f.key, -1, file.c_str())), 1) << f.key;
  }
}

// The quick-order layout's options show in that layout only, and the
// choice of orders outside trading hours is not offered when the trading
// system keeps none.
TEST_F(OptionFormTest, LayoutAndTradingSystemDecideWhichChoicesShow) {
  desk_.options.Layout = kLayoutNormal;
  {
    TOptionForm form(nullptr, desk_);
    for (TControl *c : std::initializer_list<TControl *>{form.orderColorCombo, form.orderColorLabel,
                                                         form.refreshPriceBox, form.autoCancelBox})
      EXPECT_FALSE(c->Visible());
    EXPECT_TRUE(form.pendingCombo->Visible());
  }
  const TradePluginApi saved = TradePlugin;
  TradePlugin.GetShortNameOfTradeSystem = [](char *) { return 2; };
  {
    TOptionForm form(nullptr, desk_);
    EXPECT_FALSE(form.pendingCombo->Visible());
    EXPECT_FALSE(form.pendingLabel->Visible());
  }
  TradePlugin = saved;
}

}  // namespace
