// The notification dispatcher: who returns which block, the price texts,
// the login chain from the summary to the armed trading page with its
// failures, the contract list and its file, and the session's cases.
#include "trading/dispatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/emem.h"
#include "core/netutil.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "tests/trading/dispatcher_fixture.h"
#include "testing/stopstore_standin.h"
#include "trading/contracts.h"
#include "trading/deskdata.h"
#include "trading/pluginapi.h"
#include "trading/stoporders.h"

using namespace tb;

namespace trading_test {
namespace {

// A negative zero loses its sign along with its decimals, "-0.00" giving "0", while "100" has no
// point and keeps its zeros. Each case is copied into a local array because TrimPriceText takes a
// writable buffer.
TEST(PriceTextTest, TrimsWhatTheFormatsPrint) {
  const struct {
    const char *in, *out;
  } cases[] = {{"12.000", "12"}, {"0.000", "0"}, {"-0.00", "0"}, {"12.50", "12.5"},
               {"1.0", "1."},    {"100", "100"}, {"-0.000", "0"}, {"2.00", "2"}};
  for (const auto &c : cases) {
    char text[16];
    strcpy(text, c.in);
    EXPECT_STREQ(TrimPriceText(text), c.out) << c.in;
  }
}

// ---- ownership ----

// Every code with a block, a failure text, a failure without text and a
// plain 0: exactly the blocks received are returned, values never.
TEST_F(DispatcherTest, EveryReceivedBlockIsReturnedOnceAndNothingElse) {
  trading_.pageState = kPageTrading;
  trading_.connectionState = 1;
  enum Kind { Plain, Failure };
  for (uint32_t code = 0; code <= 40; ++code) {
    for (Kind kind : {Plain, Failure}) {
      SCOPED_TRACE(testing::Message() << "code " << code << (kind == Failure ? " failure" : ""));
      // Codes 2, 3 and 30 carry a number in both forms. Code 14 does so only when plain; its
      // failure carries a text block that has to be returned.
      const bool value = code == 2 || code == 3 || code == 30 || (code == 14 && kind == Plain);
      // Blocks sent with these codes are left alone by the dispatcher. They stay in Broker.live
      // until the fixture's destructor deletes them.
      const bool ignored = code <= 1 || (code >= 17 && code <= 20) || (code >= 31 && code <= 34) || code > 38;
      // Values are not blocks: a plain number goes with them.
      const LPARAM lParam = value ? LPARAM(1) : LPARAM(Broker.TextBlock("失败"));
      const int before = Broker.freed;
      // Set again for each case, because an earlier code may have moved the session to another
      // page, where the same code can be handled differently.
      trading_.pageState = kPageTrading;
      Notify(code | (kind == Failure ? TN_TEXT_FLAG : 0), lParam);
      Pump();
      // Compares the growth of the counter, so each code is judged by itself: one return for a
      // block it handles, none for a value or an ignored code.
      EXPECT_EQ(Broker.freed - before, value || ignored ? 0 : 1);
      // A failure without text and a list end carry nothing to return.
      Notify(code | (kind == Failure ? TN_TEXT_FLAG : 0), 0);
      Pump();
      // Catches a value mistaken for a block: passing the number 1 to TraderDllFree would count as
      // a stray return, as would returning the same block twice.
      EXPECT_EQ(Broker.strayFrees, 0);
    }
  }
  // A trade built from a fill (high word 1) is the terminal's own.
  char *trade = Broker.Block();
  const int before = Broker.freed;
  // The low word is the code, 22, and the high word 1 marks the record as locally built. The same
  // code with a zero high word returned its block in the loop above.
  Notify(22 | 1u << 16, LPARAM(trade));
  EXPECT_EQ(Broker.freed, before);
  EXPECT_EQ(Broker.live.count(trade), 1u);
}

// The block is made before the function table is cleared. With the table empty there is no
// function to return it through, so it stays in Broker.live and the fixture's destructor deletes
// it.
TEST_F(DispatcherTest, NothingHappensWhileThePluginIsNotBound) {
  char *block = Broker.TextBlock("x");
  TradePlugin = TradePluginApi{};
  Notify(TN_SYSTEM_NOTICE, LPARAM(block));
  EXPECT_EQ(Broker.freed, 0);
  EXPECT_TRUE(boxes_.Count() == 0);
}

// ---- the chain ----

// An answer that posts a list of one record and its end.
template <class T>
std::function<void()> OneRecordList(uint32_t code, const T &record) {
  // The record is captured by value, so the caller's local may go out of scope, and every request
  // gets a fresh block. The second post, with 0 in place of a block, is what ends the list.
  return [code, record] {
    Broker.Post(code, LPARAM(Broker.Block(&record, sizeof record)));
    Broker.Post(code, 0);
  };
}

// Scripts a broker that answers every request of a login, and plays the user who logs in and
// confirms. Tests change single answers or function pointers before RunChain to bend one step of
// the chain.
class ChainTest : public DispatcherTest {
 protected:
  ChainTest() {
    box_.WriteText("cfg/brokernote.txt", "经纪公司提示");
    WriteProgramFile("BrokerNote.txt", "系统通知");
    InstallAnswers();
  }
  // Separate from the constructor so that a test which cleared or replaced answers can put the
  // full set back.
  void InstallAnswers() {
    Broker.answers["TradeInitialize"] = [] {
      TB_LOGIN login{};
      login.Flags[0] = '1';
      login.Flags[1] = '0';
      strcpy(login.SummaryPath, ".\\880001sum.tmp");
      // The file really exists in the program's folder, because the chain is expected to show it
      // and then delete it.
      std::ofstream("880001sum.tmp") << "summary";
      Broker.Post(TN_LOGIN_DONE, LPARAM(Broker.Block(&login, sizeof login)));
    };
    // The 0 means that the broker has no notice text; the chain goes on from it.
    Broker.answers["QueryBrokerNotice"] = [] { Broker.Post(TN_BROKER_NOTICE, 0); };
    Broker.answers["QuerySettlementInfo"] = [] {
      std::ofstream("880001settle.tmp") << "statement";
      Broker.Post(TN_SETTLEMENT_INFO, LPARAM(Broker.TextBlock(".\\880001settle.tmp")));
    };
    Broker.answers["SettlementInfoConfirm"] = [] { Broker.Post(TN_SETTLEMENT_CONFIRMED, 0); };
    Broker.answers["QueryContract"] = [this] {
      // Three contracts that the test market knows, so all of them reach the table;
      // ALoginRunsThroughEveryStepToTheTradingPage counts on the 3.
      for (const char *code : {"CU2405", "M2401", "SR405"}) Broker.Post(TN_CONTRACT, LPARAM(ContractBlock(code)));
      Broker.Post(TN_CONTRACT, 0);
    };
    CKivoOrderField order{};
    strcpy(order.InstrumentID, "M2401");
    Broker.answers["QueryOrder 1"] = OneRecordList(TN_ORDERS, order);
    TB_TRADE trade{};
    strcpy(trade.InstrumentID, "M2401");
    Broker.answers["QueryTrade 1"] = OneRecordList(TN_TRADES, trade);
    TB_POSITION position{};
    strcpy(position.InstrumentID, "M2401");
    position.PosiDirection = '2';
    position.Volume = 2;
    Broker.answers["QueryInvestorPosition 1"] = OneRecordList(TN_POSITIONS, position);
    CKivoTransferBankField bank{};
    strcpy(bank.BankID, "1");
    Broker.answers["QueryBank"] = OneRecordList(TN_BANKS, bank);
    Broker.answers["QueryFutureToBankLimit"] = [] {
      const int32_t minimum = 0;
      Broker.Post(TN_WITHDRAW_LIMIT, LPARAM(Broker.Block(&minimum, sizeof minimum)));
    };
  }

  // Logs in and presses "确认" whenever the chain waits for it.
  void RunChain() {
    trading_.SetupTradingPanel(0);
    // Drops whatever the setup asked of the plug-in, so that calls begins with the login itself.
    Broker.calls.clear();
    trading_.login.serverIndex = 0;
    trading_.login.account = "880001";
    trading_.login.password = "111111";
    // Copies the generated code into the input, as a user typing it correctly would; the login is
    // checked against it.
    trading_.login.code = trading_.login.verifyCode;
    trading_.XPButton5Click();
    // Each round delivers what was posted and confirms if a page waits for it. Any other page ends
    // the loop, be it the trading page, the check list or the login page after a failure; ten
    // rounds bound a chain that gets stuck.
    for (int step = 0; step < 10; ++step) {
      Pump();
      const int state = trading_.pageState;
      if (state == kPageLoggedIn || state == kPageNoteApproved || state == kPageNoticeRead ||
          state == kPageStatement)
        trading_.XPButton19Click();
      else
        break;
    }
    Pump();
  }
};

TEST_F(ChainTest, ALoginRunsThroughEveryStepToTheTradingPage) {
  RunChain();
  // State 0 recurs because the window goes back to it between steps; PageStates merges only
  // neighbouring repeats.
  EXPECT_EQ(PageStates(), (std::vector<int>{0, 2, 7, 0, 8, 0, 1, 0, 3, 4, 5, 12}));
  // The order matters as much as the set: the statement is confirmed before contracts are asked
  // for, and the order, trade and position lists follow the contracts. The "1" is the wait
  // argument used while logging in.
  EXPECT_EQ(Broker.calls,
            (std::vector<std::string>{"TradeInitialize", "QueryBrokerNotice", "QuerySettlementInfo",
                                      "SettlementInfoConfirm", "QueryContract", "QueryOrder 1", "QueryTrade 1",
                                      "QueryInvestorPosition 1", "QueryBank", "QueryFutureToBankLimit"}));
  // Together with the stray count this shows that every block posted during the chain was returned
  // exactly once.
  EXPECT_TRUE(Broker.live.empty());
  EXPECT_EQ(Broker.strayFrees, 0);
  EXPECT_TRUE(trading_.automationArmed);
  EXPECT_EQ(desk_.contractCount, 3);
  EXPECT_EQ(desk_.orders.GetCount(), 1);
  EXPECT_EQ(desk_.trades.GetCount(), 1);
  EXPECT_EQ(desk_.positions.GetCount(), 1);
  EXPECT_EQ(desk_.banks.GetCount(), 1);
  // The contract list is collected in this file on the way; it has to be gone once the list is
  // loaded, like the summary and statement files below.
  EXPECT_FALSE(std::filesystem::exists(AccountPath("Contract.dat")));
  EXPECT_FALSE(ProgramFileExists("880001sum.tmp"));
  EXPECT_FALSE(ProgramFileExists("880001settle.tmp"));
  EXPECT_EQ(host_.title, "kivo 张三");
  ASSERT_EQ(shell_.Starts().size(), 1u);
  EXPECT_EQ(shell_.Starts()[0].commandLine, "..\\svcdesk\\svcdesk.exe -HIDE-880001 2");
  EXPECT_EQ(shell_.Starts()[0].directory, "..\\svcdesk\\");
}

// The logger opens the login's log and then fails, as a full disk would.
KvOpenFn realOpen = nullptr;
int opens = 0;
int OpenOnce(const char *path, int mode, uint32_t *handle) {
  // The counter is raised after the comparison: the first call sees 0 and opens the real log, the
  // second sees 1 and fails with 5 and a zero handle.
  if (opens++ == 0) return realOpen(path, mode, handle);
  *handle = 0;
  return 5;
}

TEST_F(ChainTest, ALogThatCannotBeOpenedAtLoginDoneLeavesTheChainRunningUnlogged) {
  // KvLogger is a global, so the whole table is saved here and put back right after the run, ahead
  // of the first ASSERT, which could otherwise leave later tests with the failing Open.
  const KvLoggerApi logger = KvLogger;
  realOpen = KvLogger.Open;
  opens = 0;
  KvLogger.Open = OpenOnce;
  RunChain();
  KvLogger = logger;
  // The box told the user; the session went on to the trading page.
  EXPECT_EQ(opens, 2);
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Calls()[0].text.rfind("无法创建日志", 0), 0u);
  EXPECT_EQ(PageStates(), (std::vector<int>{0, 2, 7, 0, 8, 0, 1, 0, 3, 4, 5, 12}));
  EXPECT_TRUE(trading_.automationArmed);
  // A zero handle stands for no open log, so the session runs on without writing records.
  EXPECT_EQ(desk_.tradeLog, 0u);
  // The log of the login holds none of the session's opening records.
  EXPECT_EQ(box_.Read("user/880001/tradelog/20240115.phl").find("|3072|"), std::string::npos);
  EXPECT_TRUE(Broker.live.empty());
}

// Each case breaks one step of an otherwise complete login. Whatever the step, the session must
// land on the login page with the step's text, automation unarmed, all blocks returned and no
// contract file left behind.
TEST_F(ChainTest, AFailureOnTheWayEndsOnTheLoginPageWithItsText) {
  const struct {
    const char *name;
    std::function<void(ChainTest &)> inject;
    const char *text;
  } cases[] = {
      {"confirmation refused",
       [](ChainTest &) {
         // Replaces the plain answer with a flagged one carrying a text block; that text, and not
         // a generic one, has to reach the message line.
         Broker.answers["SettlementInfoConfirm"] = [] {
           Broker.Post(TN_SETTLEMENT_CONFIRMED | TN_TEXT_FLAG, LPARAM(Broker.TextBlock("结算单确认被拒绝")));
         };
       },
       "结算单确认被拒绝"},
      {"empty contract list",
       [](ChainTest &) { Broker.answers["QueryContract"] = [] { Broker.Post(TN_CONTRACT, 0); }; },
       "没有可以交易的合约。"},
      {"order list refused", [](ChainTest &) { Broker.results["QueryOrder 1"] = 7; }, "查询当日委托失败 (7) "},
      {"trade list fails mid-list",
       [](ChainTest &) {
         // The first trade arrives normally, then the list fails without a text. The dispatcher
         // has to supply the out-of-memory message itself, and the block of the trade already
         // received must still be returned.
         Broker.answers["QueryTrade 1"] = [] {
           TB_TRADE trade{};
           Broker.Post(TN_TRADES, LPARAM(Broker.Block(&trade, sizeof trade)));
           Broker.Post(TN_TRADES | TN_TEXT_FLAG, 0);
         };
       },
       "查询当日成交失败，系统内存不足。"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Broker.calls.clear();
    ui_.Clear();
    // The full set comes back before the injection, as the previous case cleared it; in the
    // reverse order the injected answer would be overwritten.
    InstallAnswers();
    c.inject(*this);
    RunChain();
    EXPECT_EQ(trading_.pageState, kPageLogin);
    EXPECT_EQ(trading_.login.message, c.text);
    EXPECT_FALSE(trading_.automationArmed);
    EXPECT_TRUE(Broker.live.empty());
    EXPECT_FALSE(std::filesystem::exists(AccountPath("Contract.dat")));
    Broker.answers.clear();
    // The forced result 7 would otherwise go on refusing the order list in the next case, since
    // Ask looks at results before answers.
    Broker.results.clear();
  }
}

TEST_F(ChainTest, WithoutBankQueriesTheChainStillEnds) {
  TradePlugin.QueryBank = nullptr;
  // The fixture's own bind installs the whole stub table again and would bring QueryBank back, so
  // it is replaced by one that only reports success.
  trading_.bind = [] { return true; };
  RunChain();
  EXPECT_EQ(trading_.pageState, kPageTrading);
  EXPECT_EQ(desk_.banks.GetCount(), 0);
}

TEST_F(ChainTest, SomethingToConfirmStopsOnTheCheckListUnlessLoggingInAgain) {
  // Reports armed automation, which makes the chain stop on the check list before anything is
  // armed. The hook below counts how often that list is filled; once per login is expected.
  dispatch_.hooks.hasArmedAutomation = [] { return true; };
  int filled = 0;
  dispatch_.hooks.fillAutomationCheckList = [&] { ++filled; };
  RunChain();
  EXPECT_EQ(trading_.pageState, kPageCheckList);
  EXPECT_EQ(filled, 1);
  EXPECT_FALSE(trading_.automationArmed);

  // "确认": a floating window floats again and the quick-deal bar shows.
  desk_.options.FloatUI = true;
  desk_.options.QuickDeal = true;
  // Clears the earlier calls so that "ShowQuickDeal 1" can only come from the confirmation click.
  ui_.Clear();
  dispatch_.XPButton50Click();
  EXPECT_TRUE(trading_.automationArmed);
  EXPECT_EQ(trading_.pageState, kPageTrading);
  EXPECT_TRUE(desk_.options.FloatUI);
  EXPECT_NE(std::find(ui_.calls.begin(), ui_.calls.end(), "ShowQuickDeal 1"), ui_.calls.end());
}

// The server re-initialised the session on a trading page: trading closes
// and logs in again by itself, through the whole chain without stopping.
TEST_F(ChainTest, AReinitialisedSessionLogsInAgainByItself) {
  RunChain();
  ASSERT_EQ(trading_.pageState, kPageTrading);
  // The login reads the page's edits, as the window's does: the session's
  // account and password must be on the page, not only in the model.
  ui_.showsLoginEdits = true;
  Broker.calls.clear();
  // In an ordinary login this would stop the chain on the check list. Here the session logs in by
  // itself, so it must pass on to the trading page.
  dispatch_.hooks.hasArmedAutomation = [] { return true; };
  // A status of 0 names no exchange and means that the session was re-initialised. The other
  // statuses carry an exchange index in the high word.
  Notify(TN_EXCHANGE_STATUS, 0);
  Pump();
  for (int i = 0; i < 5; ++i) {
    // Confirms on any page short of the trading page except the login page, where the chain is
    // waiting for the broker and not for the user.
    if (trading_.pageState < kPageTrading && trading_.pageState != kPageLogin) trading_.XPButton19Click();
    Pump();
  }
  EXPECT_EQ(trading_.pageState, kPageTrading);
  // The old session has to be closed before the new login starts, so its finalize is the first
  // call.
  EXPECT_EQ(Broker.calls.front(), "TradeFinalize");
  EXPECT_EQ(trading_.autoRelogin, 0);
  EXPECT_TRUE(Broker.live.empty());
}

// ---- the contract list ----

class ContractListTest : public DispatcherTest {
 protected:
  // Starts a list directly, without going through a login: the page is set by hand and Begin
  // prepares the collection that the contract notifications feed.
  ContractListTest() {
    trading_.pageState = kPageLogin;
    dispatch_.contracts.Begin();
    // Accepts the query but posts nothing. Without an answer Ask would refuse it and send the
    // session back to the login page; this way it rests on the contracts page, where the tests can
    // look at it.
    Broker.answers["QueryOrder 1"] = [] {};
  }
  // Calls the dispatcher directly instead of posting, so the effect can be checked right after the
  // call.
  void Send(const char *code, int valid = 1) { Notify(TN_CONTRACT, LPARAM(ContractBlock(code, valid))); }
  std::string Dat() const { return AccountPath("Contract.dat"); }
};

// One contract is sent with its flag at 0 and one is not in the test market. Neither is written or
// counted, and the file is not created before the first contract that is accepted.
TEST_F(ContractListTest, UnknownAndUnflaggedContractsAreLeftOut) {
  Send("M2401", 0);
  Send("XX9999");
  EXPECT_FALSE(std::filesystem::exists(Dat()));
  Send("CU2405");
  EXPECT_EQ(trading_.login.message, "更新合约列表...1");
  // One record takes 72 bytes, so the file holds CU2405 and nothing of the two contracts left out.
  EXPECT_EQ(std::filesystem::file_size(Dat()), 72u);
  Notify(TN_CONTRACT, 0);
  EXPECT_EQ(trading_.pageState, kPageContracts);
  ASSERT_EQ(desk_.contractCount, 1);
  EXPECT_STREQ(desk_.contracts[0].InstrumentID, "CU2405");
  EXPECT_FALSE(std::filesystem::exists(Dat()));
  // Contracts left out give their blocks back as well: three were sent and three returned, and the
  // end of the list carries none.
  EXPECT_EQ(Broker.freed, 3);
}

TEST_F(ContractListTest, StopDefaultsComeFromTheProductsSections) {
  const std::string ini = AccountPath("Consign.ini");
  // The key is the product's letters, so M2401 reads "M". The values are loss, profit and
  // trailing: 5, 10 and 3 on the buy side.
  WritePrivateProfileStringA("AutoBuyStop", "M", "5,10,3", ini.c_str());
  WritePrivateProfileStringA("AutoSellStop", "M", "0,10,3", ini.c_str());
  WritePrivateProfileStringA("DefVol", "M", "4", ini.c_str());
  Send("M2401");
  Send("CU2405");
  Notify(TN_CONTRACT, 0);
  ASSERT_EQ(desk_.contractCount, 2);
  const CContractInfo &m = desk_.contracts[0];
  ASSERT_STREQ(m.InstrumentID, "M2401");
  EXPECT_EQ(m.DefaultOpenVolume, 4);
  EXPECT_EQ((std::vector<uint32_t>{m.BuyLoss, m.BuyProfit, m.BuyTrailing}), (std::vector<uint32_t>{5, 10, 3}));
  // The sell section reads "0,10,3". With no stop loss set the trailing value is dropped too, so 3
  // becomes 0, while the profit of 10 is kept.
  EXPECT_EQ((std::vector<uint32_t>{m.SellLoss, m.SellProfit, m.SellTrailing}), (std::vector<uint32_t>{0, 10, 0}));
  const CContractInfo &cu = desk_.contracts[1];
  // CU has no entries in any of the sections and falls back to a volume of 1 and no stops.
  EXPECT_EQ(cu.DefaultOpenVolume, 1);
  EXPECT_EQ(cu.BuyLoss + cu.BuyProfit + cu.BuyTrailing, 0u);
}

TEST_F(ContractListTest, AShortFileEndsTheListAndIsDeleted) {
  Send("M2401");
  Send("CU2405");
  // Two records make 144 bytes. Cut to 100, the file still holds the first record whole but only
  // 28 bytes of the second, so reading the list back fails.
  std::filesystem::resize_file(Dat(), 100);
  Notify(TN_CONTRACT, 0);
  EXPECT_EQ(trading_.login.message, "写入临时文件失败。");
  EXPECT_EQ(trading_.pageState, kPageLogin);
  EXPECT_FALSE(std::filesystem::exists(Dat()));
}

// Covers two ways in which a list stops before its end: a failure from the broker, and the user
// closing trading. Both have to delete the file that the first contract created.
TEST_F(ContractListTest, TheFileNeverOutlivesAFailedOrClosedList) {
  Send("M2401");
  ASSERT_TRUE(std::filesystem::exists(Dat()));
  Notify(TN_CONTRACT | TN_TEXT_FLAG, LPARAM(Broker.TextBlock("合约查询失败")));
  EXPECT_EQ(trading_.login.message, "合约查询失败");
  EXPECT_FALSE(std::filesystem::exists(Dat()));

  dispatch_.contracts.Begin();
  Send("M2401");
  ASSERT_TRUE(std::filesystem::exists(Dat()));
  trading_.OnTradeCloseClick(TCloseSender::None);
  EXPECT_FALSE(std::filesystem::exists(Dat()));
}

TEST_F(ContractListTest, AtNightAContractMapsToTheNightMarket) {
  // 13 * 60 + 30 is 810, the minute of the day on a clock eight hours behind the exchange's. In
  // that session M2401 is looked up in market 2.
  desk_.serverMinute = [] { return 13 * 60 + 30; };  // 21:30 at the exchange
  Send("M2401");
  Notify(TN_CONTRACT, 0);
  ASSERT_EQ(desk_.contractCount, 1);
  EXPECT_EQ(desk_.contracts[0].Stock.market, 2);
}

TEST(ContractRecordTest, TheFileRecordIsFieldByFieldWithSpareWordsZero) {
  CContractInfo r{};
  strcpy(r.InstrumentID, "CU2405");
  strcpy(r.ExchangeID, "SHFE");
  r.VolumeMultiple = 5;
  r.PriceTick = 10.0;
  r.SellTrailing = 7;
  r.Stock = STKPTR(1, 0, 0x0102);
  // Fills the spare bytes in memory with a pattern. Copying the structure as it stands would carry
  // 0xAA into bytes 28 to 31 of the record, where zeros are expected.
  memset(r.Unused28, 0xAA, 4);
  uint8_t bytes[72];
  SerializeContract(r, bytes);
  EXPECT_EQ(bytes[16], 5);
  EXPECT_EQ(bytes[28] | bytes[29] | bytes[30] | bytes[31], 0);
  EXPECT_EQ(bytes[68] | bytes[69] | bytes[70] | bytes[71], 0);
  EXPECT_EQ(bytes[60], 7);
  EXPECT_EQ(bytes[64], 1);
  // The code 0x0102 is stored low byte first: 2 at offset 66 and 1 at 67, after the market at
  // offset 64.
  EXPECT_EQ(bytes[66], 2);
  EXPECT_EQ(bytes[67], 1);
  CContractInfo back;
  DeserializeContract(bytes, back);
  EXPECT_STREQ(back.InstrumentID, "CU2405");
  EXPECT_EQ(back.PriceTick, 10.0);
  // The instrument survives the trip through the bytes unchanged, compared as one word, so market
  // and code are both covered.
  EXPECT_EQ(back.Stock.Word(), r.Stock.Word());
}

// The table is in market order: a group another interrupts is still one
// group, spanning its first to its last record, and lists only its own.
TEST_F(DispatcherTest, AGroupInterruptedByAnotherIsStillOneGroup) {
  // The first and third contracts belong to one group and the second to another, so the first
  // group is not contiguous in the table.
  const CContractInfo table[] = {Contract("SR24050", STKPTR(1, 0, 0)), Contract("CU2405", STKPTR(1, 0, 1)),
                                 Contract("CU24050", STKPTR(1, 0, 2))};
  ASSERT_TRUE(desk_.SetContracts(table, 3));
  BuildContractGroups(desk_);
  ASSERT_EQ(desk_.groups.GetCount(), 2);
  const ContractNameList *g = desk_.groups.GetData();
  EXPECT_STREQ(g[0].GroupName, "其它");
  // The first group spans records 0 to 2 although record 1 is not its own; the second begins and
  // ends at 1.
  EXPECT_EQ((std::vector<int>{g[0].First, g[0].Last, g[1].First, g[1].Last}), (std::vector<int>{0, 2, 1, 1}));
  // The span alone is not enough to list a group: records 0 to 2 are three, and CU2405 among them
  // must be passed over.
  EXPECT_EQ(ContractGroupCodes(desk_, 0), (std::vector<std::string>{"SR24050", "CU24050"}));
  EXPECT_EQ(ContractGroupCodes(desk_, 1), (std::vector<std::string>{"CU2405"}));
}

// ---- the session ----

TEST_F(DispatcherTest, AnExchangeStatusActsOnlyOnAKnownExchange) {
  std::vector<std::string> opened;
  dispatch_.hooks.executePendingOrders = [&](const char *id) { opened.push_back(std::string("pending ") + id); };
  dispatch_.hooks.triggerOpenConditionOrders = [&](const char *id) { opened.push_back(std::string("cond ") + id); };
  trading_.pageState = kPageTrading;
  // The high word is the exchange index and the low word its status. Index 1 resolves to "SHFE"
  // through GetExchangeID and status 1 means open, so pending orders run first and the condition
  // orders after them.
  Notify(TN_EXCHANGE_STATUS, 1 << 16 | 1);
  EXPECT_EQ(opened, (std::vector<std::string>{"pending SHFE", "cond SHFE"}));
  opened.clear();
  Notify(TN_EXCHANGE_STATUS, 9 << 16 | 1);  // no such exchange: no "every exchange"
  Notify(TN_EXCHANGE_STATUS, 1 << 16 | 2);  // closed: logged only
  // Without the lookup function the exchange cannot be named, which must end like an unknown
  // index: no hook is called.
  TradePlugin.GetExchangeID = nullptr;
  Notify(TN_EXCHANGE_STATUS, 1 << 16 | 1);
  EXPECT_TRUE(opened.empty());
  // A re-initialisation outside the trading pages does nothing.
  trading_.pageState = kPageContracts;
  Notify(TN_EXCHANGE_STATUS, 0);
  EXPECT_TRUE(Broker.calls.empty());
}

TEST_F(DispatcherTest, TheConnectionStateRefreshesOnceOnReturnAndWarnsOnceADay) {
  trading_.pageState = kPageTrading;
  Broker.answers["QueryOrder 0"] = [] {};
  Notify(TN_CONNECTION_STATE, LPARAM(-1));
  // Only the change from -1 to 1 asks for the orders. The second 1 repeats the state and sends no
  // query, though the band is drawn again.
  Notify(TN_CONNECTION_STATE, LPARAM(1));
  Notify(TN_CONNECTION_STATE, LPARAM(1));
  EXPECT_EQ(Broker.calls, std::vector<std::string>{"QueryOrder 0"});
  EXPECT_EQ(ui_.Calls("ConnectionBand"),
            (std::vector<std::string>{"ConnectionBand 22", "ConnectionBand 10", "ConnectionBand 10"}));
  // The second loss of the day draws no further warning; the single box counted below came from
  // the first.
  Notify(TN_CONNECTION_STATE, LPARAM(-1));
  ASSERT_EQ(boxes_.Count(), 1u);
  // Stops and condition orders fired in an outage wait or come back
  // paused: the warning does not say they are unavailable.
  const std::string warning = boxes_.Calls()[0].text;
  EXPECT_NE(warning.find("网络连接已断开，正在重新连接"), std::string::npos);
  EXPECT_EQ(warning.find("不可用"), std::string::npos);
}

TEST_F(DispatcherTest, APathOutsideTheProgramFolderIsNeitherReadNorDeleted) {
  box_.WriteText("cfg/keep.txt", "keep");
  trading_.pageState = kPageLogin;
  // The path climbs out of the program's folder into cfg, where the file does exist, so only the
  // check on the path keeps it from being shown and deleted.
  Notify(TN_SETTLEMENT_INFO, LPARAM(Broker.TextBlock("..\\cfg\\keep.txt")));
  EXPECT_TRUE(std::filesystem::exists(box_.Path("cfg/keep.txt")));
  EXPECT_TRUE(ui_.Calls("LoadViewer").empty());
  // Seven characters and the terminator just fill the 8 bytes. The next text uses all 8 for
  // characters, has no terminator inside the block and yields an empty path.
  EXPECT_EQ(BlockPathInside(".\\x.tmp", 8), ".\\x.tmp");
  EXPECT_EQ(BlockPathInside("abcdefgh", 8), "");  // no end within the block
}

// Memory runs out while the login keeps the lists: the message line says
// so, a later record's count does not hide it, and the end logs it.
// The arrays are full; their growth is refused.
bool RefuseListArrays(int32_t size) { return size >= 1000; }

TEST_F(DispatcherTest, RecordsLostWhileLoggingInAreShownOnTheMessageLine) {
  const struct {
    int page;
    uint32_t code;
    const char *line;
  } cases[] = {
      {kPageContracts, TN_ORDERS, "内存不足，部分委托未能保存，程序可能无法正常运行。"},
      {kPageTradesLoaded, TN_POSITIONS, "内存不足，部分持仓未能保存，程序可能无法正常运行。"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    trading_.pageState = c.page;
    char record[tb::kResultBlockSize] = {};
    TB_POSITION position{};
    strcpy(position.InstrumentID, "M2401");
    position.PosiDirection = '2';
    position.Volume = 2;
    if (c.code == TN_POSITIONS) memcpy(record, &position, sizeof position);
    // Brings both arrays to a size from which the next record makes them grow. RefuseListArrays
    // refuses requests of 1000 bytes and more, so the growth fails while small allocations, such
    // as those for the message text, still succeed.
    desk_.orders.SetSize(128);
    desk_.positions.SetSize(16);
    // The refusal is switched on for this one notification only and off again before the checks,
    // which allocate memory themselves.
    SetMallocRefusal(RefuseListArrays);
    Notify(c.code, LPARAM(Broker.Block(record, sizeof record)));
    SetMallocRefusal(nullptr);
    EXPECT_EQ(trading_.login.message, c.line);
    // This record finds memory again, and the progress text it would normally show must not
    // replace the warning about the lost one.
    Notify(c.code, LPARAM(Broker.Block(record, sizeof record)));
    EXPECT_EQ(trading_.login.message, c.line);
  }
}

// A refresh or a login asks for the positions again: the holders of the
// dropped positions go back to the store, which frees each one no position
// uses any more. A refresh drops them when the list that replaces them
// came, and the trade list asked after it told it counts no trade since;
// until then they stand, armed.
TEST_F(DispatcherTest, PositionsDroppedByARefreshOrALoginFreeTheirStopHolders) {
  TStopStoreStandIn store;
  desk_.stopStore = &store;
  // Adds three positions with two holders: one each for copper and M2401, and a second copper
  // record that shares the first one's. Run at the start of each round, its count of 2 also shows
  // that the round before left none behind.
  const auto hold = [&] {
    for (const char *code : {"CU2405", "M2401"}) {
      InvestorPosition_Lite p{};
      memset(static_cast<void *>(&p), 0, sizeof p);
      strcpy(p.InstrumentID, code);
      p.PosiDirection = '2';
      p.HedgeFlag = '1';
      p.Volume = 2;
      desk_.positions.Add(p);
      store.AddStop(desk_.positions.GetData()[desk_.positions.GetCount() - 1], 1, 3000, 0, 0, 0, 0);
    }
    // Yesterday's part of the copper shares its holder.
    InvestorPosition_Lite yesterday = desk_.positions.GetData()[0];
    yesterday.Attribute = 1;
    // The copied record already has the pointer; AddRef counts the second user, so that dropping
    // one of the two copper positions does not free the holder under the other.
    yesterday.Stops = store.AddRef(yesterday.Stops);
    desk_.positions.Add(yesterday);
    ASSERT_EQ(store.HolderCount(), 2u);
  };
  // The three queries are accepted but post nothing. The test sends the list ends itself and can
  // look at the positions between them.
  Broker.answers["QueryInvestorPosition 0"] = [] {};
  Broker.answers["QueryTrade 0"] = [] {};
  Broker.answers["QueryOrder 0"] = [] {};
  trading_.pageState = kPageTrading;
  for (int refresh = 0; refresh < 3; ++refresh) {
    ASSERT_NO_FATAL_FAILURE(hold());
    dispatch_.OnPositionRefreshClick();
    EXPECT_EQ(desk_.positions.GetCount(), 3);
    EXPECT_EQ(store.HolderCount(), 2u) << refresh;
    // The end of the new position list alone does not replace the old positions; they keep their
    // holders until the trade list has ended as well.
    Notify(TN_POSITIONS, 0);
    EXPECT_EQ(desk_.positions.GetCount(), 3);
    Notify(TN_TRADES, 0);
    EXPECT_EQ(desk_.positions.GetCount(), 0);
    EXPECT_EQ(store.HolderCount(), 0u) << refresh;
  }
  ASSERT_NO_FATAL_FAILURE(hold());
  // Setting the panel up for a login drops the positions at once, without waiting for new lists.
  trading_.SetupTradingPanel(1);
  EXPECT_EQ(desk_.positions.GetCount(), 0);
  EXPECT_EQ(store.HolderCount(), 0u);
  // The store is local to this test and goes before the desk does, so the desk must not keep
  // pointing at it.
  desk_.stopStore = nullptr;
}

// The same with the desk's own store: the holders come from its heap, and
// LeakSanitizer at the end of the run finds none of them.
TEST_F(DispatcherTest, PositionsDroppedByARefreshGiveTheirHoldersBackToTheDesksStore) {
  TDeskStopStore store(desk_);
  desk_.stopStore = &store;
  Broker.answers["QueryInvestorPosition 0"] = [] {};
  Broker.answers["QueryTrade 0"] = [] {};
  trading_.pageState = kPageTrading;
  for (int refresh = 0; refresh < 3; ++refresh) {
    InvestorPosition_Lite p{};
    memset(static_cast<void *>(&p), 0, sizeof p);
    strcpy(p.InstrumentID, "M2401");
    p.PosiDirection = '2';
    p.HedgeFlag = '1';
    p.Volume = 2;
    desk_.positions.Add(p);
    ASSERT_TRUE(store.AddStop(desk_.positions.GetData()[0], 1, 3000, 0, 0, 0, 0));
    // Makes sure that a holder was really allocated; without one the leak check at the end would
    // have nothing to find.
    ASSERT_NE(desk_.positions.GetData()[0].Stops, nullptr);
    dispatch_.OnPositionRefreshClick();
    Notify(TN_POSITIONS, 0);
    Notify(TN_TRADES, 0);
    EXPECT_EQ(desk_.positions.GetCount(), 0);
  }
  desk_.stopStore = nullptr;
}

TEST_F(DispatcherTest, AStatementFailureDuringLoginSkipsTheConfirmation) {
  trading_.pageState = kPageLogin;
  Notify(TN_SETTLEMENT_INFO | TN_TEXT_FLAG, 0);
  EXPECT_EQ(trading_.login.message, "查询结算单失败，系统内存不足。");
  MSG msg;
  // Takes the message straight from the queue instead of calling Pump, which would deliver it and
  // carry the chain past the step under test. A confirmation with no block is posted in place of a
  // request to the broker, so the login goes on.
  ASSERT_TRUE(PeekMessageA(&msg, host_.window, WM_TRADE_NOTIFY, WM_TRADE_NOTIFY, PM_REMOVE));
  EXPECT_EQ(msg.wParam, WPARAM(TN_SETTLEMENT_CONFIRMED));
  EXPECT_EQ(msg.lParam, 0);
}

TEST_F(DispatcherTest, LoginDoneStartsTheSessionAndResetsDayFilesOncePerTradeDate) {
  TradePlugin.QueryCFMMC = [] { return Broker.Ask("QueryCFMMC"); };
  Broker.answers["QueryCFMMC"] = [] {};
  // Dated before the session's trade date of 20240115, so its old section has to go. The second
  // file already has that date and must keep its content.
  box_.WriteText("user/880001/ordrtime.ini", "[General]\r\nDate=20240112\r\n[Old]\r\nk=1\r\n");
  box_.WriteText("user/880001/scriptorder.ini", "[General]\r\nDate=20240115\r\n[Today]\r\nk=1\r\n");
  // Logs in twice on one trade date: work done once a day must not be repeated, while the log
  // records and the quick keys come with each login.
  for (int i = 0; i < 2; ++i) {
    TB_LOGIN login{};
    login.Flags[0] = '1';
    login.Flags[1] = '0';
    Notify(TN_LOGIN_DONE, LPARAM(Broker.Block(&login, sizeof login)));
  }
  EXPECT_EQ(std::count(Broker.calls.begin(), Broker.calls.end(), "QueryCFMMC"), 1);
  EXPECT_EQ(box_.Read("user/880001/ordrtime.ini").find("Old"), std::string::npos);
  EXPECT_NE(box_.Read("user/880001/scriptorder.ini").find("Today"), std::string::npos);
  EXPECT_EQ(trading_.pageState, kPageLoggedIn);
  // Made from the two flag characters of the login result, '1' and '0'.
  EXPECT_EQ(trading_.loginFlags, 1);
  EXPECT_TRUE(Broker.live.empty());
  // The quick order panel shows its keys after every login.
  EXPECT_EQ(ui_.Calls("ShowQuickKeys").size(), 2u);
  // The session's opening records, in order.
  std::vector<std::string> codes;
  std::istringstream log(box_.Read("user/880001/tradelog/20240115.phl"));
  for (std::string line; std::getline(log, line);) {
    const size_t first = line.find('|');
    // Skips the first two fields of a log line and keeps the rest: "a|b|3072|1|1|" becomes
    // "3072|1|1|". The filter below leaves out the 3001 records and cuts the carriage return.
    const std::string record = line.substr(line.find('|', first + 1) + 1);
    if (record.rfind("3001|", 0) != 0) codes.push_back(record.substr(0, record.find_last_not_of("\r") + 1));
  }
  const std::vector<std::string> once{"3072|1|1|", "3002|0|3.0.1", "3008|3|", "3009|3|", "3010|3|"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(codes, twice);
}

TEST_F(DispatcherTest, AStatementGoesToTheOpenReportDialog) {
  const HWND dialog = trace_.Create(0);
  dispatch_.hooks.reportDialog = [dialog] { return dialog; };
  std::vector<std::string> handed;
  // The hook copies the text during the call. The dispatcher keeps the block and returns it
  // afterwards, which the empty live map below confirms.
  dispatch_.hooks.onSettlementInfo = [&](const char *block, bool failed) {
    handed.push_back(std::string(block) + (failed ? " failed" : ""));
  };
  Notify(TN_SETTLEMENT_INFO, LPARAM(Broker.TextBlock(".\\s.tmp")));
  Notify(TN_SETTLEMENT_INFO | TN_TEXT_FLAG, LPARAM(Broker.TextBlock("结算单未生成")));
  EXPECT_EQ(handed, (std::vector<std::string>{".\\s.tmp", "结算单未生成 failed"}));
  EXPECT_TRUE(Broker.live.empty());
  // Any other failure is posted to the dialog, which returns the block.
  char *other = Broker.TextBlock("查询失败");
  Notify(TN_SETTLEMENT_INFO | TN_TEXT_FLAG, LPARAM(other));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, dialog, WM_TONGJI_SETTLEMENT, WM_TONGJI_SETTLEMENT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, WPARAM(other));
  // Ownership moves with the message: the dispatcher has not returned the block, since the dialog
  // still has to read it. The test then returns it in the dialog's place.
  EXPECT_EQ(Broker.live.count(other), 1u);
  TradePlugin.TraderDllFree(other);
  DestroyWindow(dialog);
}

TEST(FundsCaptionTest, KeepsTheVolumeAndReplacesEarlierFunds) {
  EXPECT_EQ(FundsCaption("可开: 5", 100.5), "可开: 5  资金: 100.50");
  // Setting the funds again starts from the volume part only, so 100.50 is replaced by 7.00 and
  // not followed by it. A caption with a closing volume, as in the next line, keeps nothing but
  // the funds.
  EXPECT_EQ(FundsCaption(FundsCaption("可开: 5", 100.5), 7), "可开: 5  资金: 7.00");
  EXPECT_EQ(FundsCaption("可平: 3", 7), "资金: 7.00");
}

// A volume answer shows only while it matches the panel's contract, hedge
// flag and offset; every answer asks the funds without waiting.
TEST_F(DispatcherTest, AVolumeAnswerShowsOnlyWhenItMatchesThePanel) {
  TradePlugin.QueryTradingAccount = [](char *, int wait) { return Broker.Ask("QueryTradingAccount " + std::to_string(wait)); };
  Broker.answers["QueryTradingAccount 0"] = [] {};
  // In the normal layout the offset items 0, 1 and 2 stand for the offsets '0', '3' and '1', and
  // each has its own caption. The contract is compared without regard to case, so "m2401" matches.
  // The layout decides which field of the panel takes the volume, and an empty text marks a
  // mismatch.
  const struct {
    int layout, offsetItem;
    char offset;
    const char *contract;
    std::string TOrderPanelFields::*field;
    const char *shown;
  } cases[] = {
      {kLayoutNormal, 0, '0', "m2401", &TOrderPanelFields::label1005, "可开: 5"},
      {kLayoutNormal, 1, '3', "M2401", &TOrderPanelFields::label1005, "可平今: 5"},
      {kLayoutNormal, 2, '1', "M2401", &TOrderPanelFields::label1005, "可平: 5"},
      {kLayoutNormal, 2, '0', "M2401", &TOrderPanelFields::label1005, ""},
      {kLayoutNormal, 0, '0', "CU2405", &TOrderPanelFields::label1005, ""},
      {kLayoutKeyboard, 0, '0', "M2401", &TOrderPanelFields::edit7, "5"},
      {kLayoutQuick, 0, '1', "M2401", &TOrderPanelFields::labelF66, ""},
      {kLayoutQuick, 0, '0', "M2401", &TOrderPanelFields::labelF66, "5"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.layout << " " << c.offset << " " << c.contract);
    // A fresh panel for each case, so that a text left by an earlier match cannot pass for an
    // answer to this one.
    dispatch_.panel = TOrderPanelFields{};
    dispatch_.panel.contract = c.contract;
    dispatch_.panel.offsetItem = c.offsetItem;
    desk_.options.Layout = c.layout;
    TB_MAXVOL answer{};
    strcpy(answer.InstrumentID, "M2401");
    answer.OffsetFlag = c.offset;
    answer.HedgeFlag = '1';
    answer.MaxVolume = 5;
    Broker.calls.clear();
    Notify(TN_MAX_ORDER_VOLUME, LPARAM(Broker.Block(&answer, sizeof answer)));
    EXPECT_EQ(dispatch_.panel.*c.field, c.shown);
    // Holds for the mismatches too: the funds are asked for whether or not the volume was shown.
    EXPECT_EQ(Broker.calls, std::vector<std::string>{"QueryTradingAccount 0"});
  }
  // The funds query's one busy answer is dropped without a text.
  std::vector<std::string> notices;
  dispatch_.hooks.queryPageNotice = [&](const char *text, bool) { notices.push_back(text); };
  // The first busy text is taken as the reply to the funds query and dropped; the same text a
  // second time is shown. Eight funds queries went out above, yet only one reply is swallowed, so
  // it works as a flag and not as a count.
  Notify(TN_QUERY_REPORT | TN_TEXT_FLAG, LPARAM(Broker.TextBlock("前次查询尚未完成，请稍后重试（P10）。")));
  Notify(TN_QUERY_REPORT | TN_TEXT_FLAG, LPARAM(Broker.TextBlock("前次查询尚未完成，请稍后重试（P10）。")));
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_TRUE(Broker.live.empty());
}

// A statement asked on the query page is loaded there, its file deleted,
// and then the page's date field is emptied.
TEST_F(DispatcherTest, AStatementOnTheQueryPageIsShownThenTheDateFieldCleared) {
  trading_.pageState = kPageQuery;
  std::vector<std::string> steps;
  dispatch_.hooks.queryPageFile = [&](const char *path) { steps.push_back(std::string("file ") + path); };
  dispatch_.hooks.queryStatementShown = [&] { steps.push_back("shown"); };
  WriteProgramFile("s.txt", "结算单");
  const std::string path = "s.txt";
  Notify(TN_SETTLEMENT_INFO, LPARAM(Broker.TextBlock(path)));
  // The order counts: the page gets the file first, and the date field is emptied only after that.
  EXPECT_EQ(steps, (std::vector<std::string>{"file " + path, "shown"}));
  EXPECT_FALSE(ProgramFileExists("s.txt"));
  // A failure shows its text and nothing else.
  steps.clear();
  Notify(TN_SETTLEMENT_INFO | TN_TEXT_FLAG, LPARAM(Broker.TextBlock("结算单未发布")));
  // Neither hook runs on a failure, so the date that the user entered stays in its field.
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(Broker.live.empty());
}

TEST_F(DispatcherTest, TheMarginMonitorOpensTheConfiguredHostOrReportsOnTheQueryPage) {
  TB_CFMMC key{};
  strcpy(key.CompanyID, "0001");
  strcpy(key.AccountID, "880001");
  key.KeyID = 42;
  strcpy(key.Password, "abc");
  trading_.pageState = kPageQuery;
  // With no MonitorHost entry nothing is opened and one message box tells the user. The block is
  // returned on this path as well.
  Notify(TN_CFMMC, LPARAM(Broker.Block(&key, sizeof key)));  // no host set
  EXPECT_TRUE(shell_.Opens().empty());
  EXPECT_EQ(boxes_.Count(), 1u);
  WritePrivateProfileStringA("UI", "MonitorHost", "monitor.test", kSharedConsign);
  Notify(TN_CFMMC, LPARAM(Broker.Block(&key, sizeof key)));
  // The second request finds the host and puts the fields of the key record into the query string:
  // company, account, key number 42 and password, in that order.
  ASSERT_EQ(shell_.Opens().size(), 1u);
  EXPECT_EQ(shell_.Opens()[0].file, "IEXPLORE.EXE");
  EXPECT_EQ(shell_.Opens()[0].parameters,
            "https://monitor.test/loginByKey.do?companyID=0001&userid=880001&keyid=42&passwd=abc");
  EXPECT_TRUE(Broker.live.empty());
}

}  // namespace
}  // namespace trading_test
