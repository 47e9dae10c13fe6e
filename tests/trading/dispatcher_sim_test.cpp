// The login chain end to end: the real plug-in against the simulated
// broker, its notifications routed to the dispatcher as the main window
// routes them, from the login to the armed trading page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <cstring>
#include <cstdlib>

#include "platform/messages.h"
#include "testing/pump.h"
#include "testing/sim_broker_link.h"
#include "tests/trading/dispatcher_fixture.h"
#include "trading/bankpage.h"
#include "trading/listcommands.h"
#include "trading/listforms.h"
#include "trading/pluginapi.h"

namespace trading_test {
namespace {

// The dispatcher behind the main window's stand-in.
// Like the main window, the lists show the books after every notification.
TTradeDispatcher *routed = nullptr;
TListAreaForm *shownLists = nullptr;
LRESULT RouteNotify(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TRADE_NOTIFY && routed) {
    const LRESULT result = routed->HandleTradeNotify(wParam, lParam);
    if (shownLists) shownLists->ShowAll();
    return result;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

class ChainSimTest : public DispatcherTest {
 protected:
  ChainSimTest() {
    trading_.bind = nullptr;  // the real logger and plug-in
    box_.WriteText("cfg/Consign.ini", "[jsd]\ns1=电信主站\ns1a=127.0.0.1\ns1p=17001\ns1t=1\n");
    box_.WriteText("cfg/brokernote.txt", "经纪公司提示");
    WriteProgramFile("BrokerNote.txt", "系统通知");
    routed = &dispatch_;
    trace_.SetHandler(host_.window, RouteNotify);
  }
  ~ChainSimTest() override {
    trace_.SetHandler(host_.window, nullptr);
    routed = nullptr;
    shownLists = nullptr;
    if (TradingBound()) TradePlugin.TradeFinalize();
  }

  // Logs in and presses "确认" wherever the chain waits for it, until the
  // trading page or a login page that takes input again.
  void RunChain() {
    trading_.SetupTradingPanel(0);
    EXPECT_TRUE(TradingBound());
    trading_.login.serverIndex = 0;
    trading_.login.account = "880001";
    trading_.login.password = "111111";
    trading_.login.code = trading_.login.verifyCode;
    trading_.XPButton5Click();
    testing_support::PumpUntil([&] {
      const int s = trading_.pageState;
      if (s == kPageLoggedIn || s == kPageNoteApproved || s == kPageNoticeRead || s == kPageStatement)
        trading_.XPButton19Click();
      return s == kPageTrading || (s == kPageLogin && trading_.login.loginEnabled);
    });
  }

  // A new trading day at the broker: the session logs in again by itself
  // and the lists are queried afresh. The new login is told by the
  // broker's count of logins, which stays: a login quick enough may leave
  // the trading page and come back to it between two looks.
  void NewDay() {
    const size_t logins = Logins();
    ASSERT_TRUE(link_.Broker().LoadScript("reinit"));
    ASSERT_TRUE(testing_support::PumpUntil([&] {
      clock_.Step(50);
      const int s = trading_.pageState;
      if (s == kPageLoggedIn || s == kPageNoteApproved || s == kPageNoticeRead || s == kPageStatement)
        trading_.XPButton19Click();
      return Logins() > logins && s == kPageTrading && dispatch_.refreshTag == 0;
    }));
    EXPECT_EQ(Logins(), logins + 1);
  }
  // The logins the broker took.
  size_t Logins() {
    size_t count = 0;
    for (const std::string &line : link_.Broker().RecordedLines()) count += line.find("||6011|") != std::string::npos;
    return count;
  }
  // An order of cu2405 through the plug-in; its error text, empty when the
  // broker took it.
  std::string Order(char direction, char offset, int volume, double price) {
    char contract[] = "cu2405", exchange[] = "SHFE", ref[16] = {}, error[256] = {};
    if (TradePlugin.OrderInsert(contract, exchange, price, volume, direction, offset, '1', ref, error) != 0)
      return error[0] ? error : "refused";
    return "";
  }
  // The long cu2405 lots as the desk keeps them: yesterday's and today's.
  std::pair<int, int> DeskLots() {
    std::pair<int, int> lots;
    for (int32_t i = 0; i < desk_.positions.GetCount(); ++i) {
      const InvestorPosition_Lite &p = desk_.positions.GetData()[i];
      if (strcmp(p.InstrumentID, "cu2405") != 0 || p.PosiDirection != '2') continue;
      (p.Attribute == 2 ? lots.second : lots.first) += p.Volume;
    }
    return lots;
  }
  // The same as the broker counts them: what a sell close and a sell
  // close-today could take (no close rests).
  std::pair<int, int> BrokerLots() {
    auto client = link_.Broker().Connect();
    char answer[sim::kAnswerSize];
    const char *head = "R|||6011||other#C#|880001|111111|127.0.0.1|1|1|";
    if (client->Open("0001", "127.0.0.1", 17001, head, answer, sizeof answer) != 0) return {-1, -1};
    if (client->Send("R|||6068||other#C#|880001|111111|cu2405|SHFE|0|1|0|", answer, sizeof answer) != 0 ||
        client->Send("R|||0||other#C#|880001|111111|", answer, sizeof answer) != 0)
      return {-1, -1};
    std::vector<std::string> fields(1);
    for (const char *c = answer; *c; ++c) {
      if (*c == '|')
        fields.emplace_back();
      else
        fields.back().push_back(*c);
    }
    return {atoi(fields.at(6).c_str()), atoi(fields.at(7).c_str())};
  }
  bool Settled(const std::pair<int, int> &lots) {
    const bool settled = testing_support::PumpUntil([&] {
      clock_.Step(50);  // the plug-in's push receiver waits on the platform clock
      return DeskLots() == lots;
    });
    if (!settled)
      for (int32_t i = 0; i < desk_.positions.GetCount(); ++i)
        ADD_FAILURE() << desk_.positions.GetData()[i].InstrumentID << " " << int(desk_.positions.GetData()[i].Attribute)
                      << " " << desk_.positions.GetData()[i].Volume;
    return settled;
  }

  testing_support::SimBrokerLink link_;
};

TEST_F(ChainSimTest, TheRealPluginLogsInThroughTheWholeChain) {
  ASSERT_TRUE(link_.Attached());
  RunChain();
  EXPECT_EQ(trading_.pageState, kPageTrading) << trading_.login.message;
  EXPECT_TRUE(trading_.automationArmed);
  // The account summary was shown from its file.
  EXPECT_FALSE(ui_.Calls("LoadViewer").empty());
  EXPECT_FALSE(host_.Calls("SetTitle kivo").empty());
  // The simulator's contracts the market knows are in the table, and no
  // "Contract.dat" outlives the list.
  const CContractInfo *sugar = desk_.FindContract("SR405");
  ASSERT_NE(sugar, nullptr);
  // Counted with the broker's own multiple: profits and margins agree.
  EXPECT_EQ(sugar->VolumeMultiple, 10);
  EXPECT_FALSE(std::filesystem::exists(AccountPath("Contract.dat")));
  // The bank page's combo from the banks the chain asked for, the
  // accounts masked.
  ASSERT_GT(desk_.banks.GetCount(), 0);
  TQueryGate gate;
  TBankPage bank(desk_, gate);
  bank.TakeBanks();
  ASSERT_EQ(bank.items.size(), size_t(desk_.banks.GetCount()));
  EXPECT_NE(bank.items[0].find('*'), std::string::npos) << bank.items[0];
  EXPECT_EQ(bank.selected, 0);

  // A transfer from the bank reaches the broker and its result the page.
  dispatch_.hooks.bankPage = [&bank](WPARAM wParam, LPARAM block) { bank.OnNotify(wParam, block); };
  bank.amount = "100";
  bank.fundsPassword = "222222";
  bank.bankPassword = "333333";
  bank.TransferBankToFuture();
  EXPECT_EQ(bank.notice, "正在执行转帐（银行转期货）...");
  EXPECT_TRUE(bank.fundsPassword.empty() && bank.amount.empty());
  EXPECT_TRUE(testing_support::PumpUntil([&] { return bank.notice != "正在执行转帐（银行转期货）..."; }));
  EXPECT_EQ(bank.notice, "银行资金转期货成功。");
  EXPECT_EQ(bank.noticeColour, TBankPage::kBlue);
  // Without a notice from the broker its page is passed at once.
  EXPECT_EQ(PageStates(), (std::vector<int>{0, 2, 7, 0, 1, 0, 3, 4, 5, 12}));
  // The broker saw the chain's requests in order (continuations left out),
  // then the transfer and its poll.
  std::vector<std::string> codes;
  for (const std::string &line : link_.Broker().RecordedLines()) {
    const size_t at = line.find("||");
    const std::string code = line.substr(at + 2, line.find('|', at + 2) - at - 2);
    if (code != "0" && (codes.empty() || codes.back() != code)) codes.push_back(code);
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"6011", "6056", "6072", "6071", "6018", "6040", "6019", "6013", "6014",
                                             "6042", "6041", "6043"}));
}

// After a restart the broker holds today's orders and a trade: the lists show
// them as soon as the chain reaches the trading page, and again after a
// refresh, in the filter and mode they stand in.
TEST_F(ChainSimTest, TheListsShowTheBrokersOrdersAndTradesWhenTheChainEnds) {
  ASSERT_TRUE(link_.Broker().LoadScript("order 880001 SR405 direction=0 offset=0 volume=2 price=6400 traded=2\n"
                                        "order 880001 SR405 direction=1 offset=0 volume=1 price=6500\n"
                                        "order 880001 cu2402 direction=0 offset=0 volume=1 price=68000\n"));
  TListCommands commands(trading_, dispatch_);
  TListAreaForm lists(nullptr, trading_, dispatch_, commands);
  shownLists = &lists;
  RunChain();
  ASSERT_EQ(trading_.pageState, kPageTrading) << trading_.login.message;
  const auto shown = [&](TXPListView *view) {
    std::vector<std::string> refs;
    for (int i = 0; i < view->Items()->Count(); ++i) {
      TStrings *cells = view->Items()->Item(i)->SubItems();
      refs.push_back(cells->Get(cells->Count() - 1));
    }
    return refs;
  };
  // Newest on top.
  EXPECT_EQ(shown(lists.XPListView1), (std::vector<std::string>{"1003", "1002", "1001"}));
  EXPECT_EQ(shown(lists.XPListView2), (std::vector<std::string>{"1001"}));

  // A refresh while "可撤" is chosen: the filled order stays out.
  lists.XPPushRadioButton3->SetChecked(true);
  lists.XPPushRadioButton3->OnClick(lists.XPPushRadioButton3);
  dispatch_.XPButton4Click(true);
  ASSERT_TRUE(testing_support::PumpUntil([&] { return dispatch_.refreshTag == 0; }));
  EXPECT_EQ(shown(lists.XPListView1), (std::vector<std::string>{"1003", "1002"}));
  EXPECT_EQ(shown(lists.XPListView2), (std::vector<std::string>{"1001"}));
}

}  // namespace
}  // namespace trading_test

namespace trading_test {
namespace {

// Two days of copper on SHFE, where a close takes yesterday's lots and a
// close-today today's: after every fill and every new day's login the desk
// keeps the lots the broker keeps, a position closed out leaves the list,
// and the averages after a login are those of today's own trades.
TEST_F(ChainSimTest, TheDeskKeepsTheBrokersLotsAcrossDaysAndCloses) {
  ASSERT_TRUE(link_.Broker().LoadScript("price cu2405 68600"));
  RunChain();
  ASSERT_EQ(trading_.pageState, kPageTrading) << trading_.login.message;
  ASSERT_EQ(Order('0', '0', 2, 68600), "");
  ASSERT_TRUE(Settled({0, 2}));
  EXPECT_EQ(BrokerLots(), std::make_pair(0, 2));
  // Today's lots are not closed with a close.
  EXPECT_NE(Order('1', '1', 2, 68600).find("超过可平仓数量"), std::string::npos);

  ASSERT_TRUE(link_.Broker().LoadScript("price cu2405 68700"));
  ASSERT_NO_FATAL_FAILURE(NewDay());
  EXPECT_EQ(DeskLots(), std::make_pair(2, 0));
  EXPECT_EQ(BrokerLots(), std::make_pair(2, 0));

  // Yesterday's lots closed with a close: the position leaves the list.
  ASSERT_TRUE(link_.Broker().LoadScript("price cu2405 68800"));
  ASSERT_EQ(Order('1', '1', 2, 68800), "");
  ASSERT_TRUE(Settled({0, 0}));
  EXPECT_EQ(desk_.positions.GetCount(), 0);
  EXPECT_EQ(BrokerLots(), std::make_pair(0, 0));

  // Three lots opened today at two prices, one of them closed today.
  ASSERT_EQ(Order('0', '0', 2, 68800), "");
  ASSERT_TRUE(link_.Broker().LoadScript("price cu2405 68830"));
  ASSERT_EQ(Order('0', '0', 2, 68830), "");
  ASSERT_TRUE(Settled({0, 4}));
  ASSERT_EQ(Order('1', '3', 1, 68830), "");
  ASSERT_TRUE(Settled({0, 3}));
  EXPECT_EQ(BrokerLots(), std::make_pair(0, 3));
  // A new login of the same day: the desk's average is that of today's
  // lots still held (68800 and twice 68830), not of yesterday's too.
  TradePlugin.TradeFinalize();
  RunChain();
  ASSERT_EQ(trading_.pageState, kPageTrading) << trading_.login.message;
  ASSERT_EQ(DeskLots(), std::make_pair(0, 3));
  EXPECT_NEAR(desk_.positions.GetData()[0].OpenAverage, 68820, 1e-6);
}

}  // namespace
}  // namespace trading_test
