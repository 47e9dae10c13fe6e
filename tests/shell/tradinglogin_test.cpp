// The trading login and the pages around it by keys in the real main
// window: Enter in the last field logs in, the notice and statement pages
// take Enter on their "确认", the end of the login chain leaves the keyboard
// in the layout's contract field, and the quick-deal bar shows only in the
// layouts whose panel it can trade through.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classlib/combobox.h"
#include "core/xpbutton.h"
#include "core/xpcombobox.h"
#include "core/xpedit.h"
#include "core/xptreeview.h"
#include "platform/messages.h"
#include "platform/winuser.h"
#include "plugin/tradeapi.h"
#include "shell/mframe.h"
#include "tests/shell/trading_frame.h"
#include "trading/contracts.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/orderforms.h"
#include "trading/tradedesk.h"
#include "trading/tradingoptions.h"
#include "trading/tradingwindow.h"

namespace {

std::vector<std::string> Called;

class TradingLoginTest : public TradingFrameTest<> {
 protected:
  void SetUp() override {
    TradingFrameTest::SetUp();
    if (HasFatalFailure()) return;
    Called.clear();
    TradePlugin.TraderDllFree = [](void *) {};
    SetCopperContract();
    BuildContractGroups(frame_->desk);
    frame_->orderForms->FillContractLists();
    frame_->SetWindowState(wsNormal);
    frame_->SetBounds(0, 0, 1600, 1000);
    if (!frame_->Panel7->Visible()) frame_->ToolButton17Click();
    harness_.Pump();
  }
  TTradingWindow &Window() { return *frame_->tradingWindow; }
  TOrderPanelForms &Forms() { return *frame_->orderForms; }
  void Page(int state) {
    frame_->tradingDesk->pageState = state;
    Window().Layout();
    harness_.Pump();
  }
  void Notify(uint32_t code, const void *block, bool failed = false) {
    SendMessageA(frame_->Handle(), WM_TRADE_NOTIFY, code | (failed ? 1u << 16 : 0u), LPARAM(block));
    harness_.Pump();
  }
  static bool In(TWinControl *control) {
    const HWND focus = GetFocus();
    return focus && (focus == control->Handle() || IsChild(control->Handle(), focus));
  }
};

// Enter in the second factor's field is a press of "登录": the login goes
// to the plug-in with what the page holds.
TEST_F(TradingLoginTest, EnterInTheCodeFieldLogsIn) {
  TradePlugin.TradeInitialize = [](HWND, UINT, int server, char *account, char *password, char *code, char *) {
    Called.push_back(std::to_string(server) + " " + account + " " + password + " " + code);
    return 0;
  };
  TLoginPageModel &login = frame_->tradingDesk->login;
  login.servers = {"模拟交易"};
  login.serverIndex = 0;
  login.account = "880001";
  login.password = "111111";
  login.securityIndex = 1;  // 动态密码: the code goes with the login
  login.code = "123456";
  Page(kPageLogin);
  Window().LoginPageChanged();
  Window().XPEditSK1->SetFocus();
  harness_.Pump();
  ASSERT_EQ(GetFocus(), Window().XPEditSK1->Handle());
  harness_.Key(VK_RETURN);
  EXPECT_EQ(Called, std::vector<std::string>{"0 880001 111111 123456"});
  EXPECT_EQ(login.message, "正在连接服务器...");
  // The login under way: the button is off, a second Enter sends nothing.
  ASSERT_FALSE(Window().XPButton5->Enabled());
  harness_.Key(VK_RETURN);
  EXPECT_EQ(Called.size(), 1u);
}

// The locked window's page shows no code field: Enter in the password
// field unlocks with the right password, as 解锁 does, and a wrong one is
// told and keeps the lock; Down there goes nowhere.
TEST_F(TradingLoginTest, EnterInThePasswordFieldUnlocksTheLockedWindow) {
  TTradingDesk &desk = *frame_->tradingDesk;
  desk.keptPassword = "111111";
  desk.login.servers = {"模拟交易"};
  desk.login.serverIndex = 0;
  desk.login.account = "880001";
  Page(kPageTrading);
  desk.OnTradeLockClick();
  harness_.Pump();
  ASSERT_TRUE(desk.locked);
  ASSERT_FALSE(IsWindowVisible(Window().XPEditSK1->Handle()));
  for (const char *typed : {"111112", "111111"}) {
    SCOPED_TRACE(typed);
    const bool right = std::string(typed) == "111111";
    Window().XPEdit5->SetFocus();
    harness_.Pump();
    ASSERT_EQ(GetFocus(), Window().XPEdit5->Handle());
    harness_.Key(VK_DOWN);
    EXPECT_EQ(GetFocus(), Window().XPEdit5->Handle());
    desk.login.password = typed;
    Window().LoginPageChanged();
    harness_.Key(VK_RETURN);
    EXPECT_EQ(desk.locked, !right);
    if (!right) EXPECT_EQ(desk.login.message, "交易密码错误。");
  }
  EXPECT_NE(desk.pageState, kPageLogin);
}

// The login's summary, the broker's notice and the day's statement each
// come with the keyboard on "确认": Enter goes on to the next step.
TEST_F(TradingLoginTest, TheNoticeAndStatementPagesTakeEnterOnTheirConfirm) {
  TradePlugin.GetShortNameOfTradeSystem = [](char *) { return 1; };
  TradePlugin.GetTradeDate = [](char *date) {
    std::strcpy(date, "20240115");
    return 0;
  };
  TradePlugin.QueryBrokerNotice = [] {
    Called.push_back("notice");
    return 0;
  };
  TradePlugin.QuerySettlementInfo = [](char *, unsigned, int) {
    Called.push_back("statement");
    return 0;
  };
  TradePlugin.SettlementInfoConfirm = [] {
    Called.push_back("confirm");
    return 0;
  };
  TXPButton *confirm = Window().XPButton19;
  const auto enter = [&](const char *page) {
    SCOPED_TRACE(page);
    EXPECT_EQ(GetFocus(), confirm->Handle());
    harness_.Key(VK_RETURN);
  };
  // The login's answer: its summary, the second flag asking for the
  // statement.
  Page(kPageLogin);
  tb::TB_LOGIN answer{};
  answer.Flags[0] = '1';
  answer.Flags[1] = '0';
  Notify(tb::TN_LOGIN_DONE, &answer);
  ASSERT_EQ(frame_->tradingDesk->pageState, kPageLoggedIn);
  enter("the login's summary");
  EXPECT_EQ(Called, std::vector<std::string>{"notice"});

  box_.WriteText("prog/BrokerNote.txt", "交易所通知");
  Notify(tb::TN_BROKER_NOTICE, nullptr);
  ASSERT_EQ(frame_->tradingDesk->pageState, kPageNoticeRead);
  enter("the broker's notice");
  EXPECT_EQ(Called, (std::vector<std::string>{"notice", "statement"}));

  char block[tb::kResultBlockSize] = {};  // a statement without a file
  Notify(tb::TN_SETTLEMENT_INFO, block);
  ASSERT_EQ(frame_->tradingDesk->pageState, kPageStatement);
  enter("the statement");
  EXPECT_EQ(Called, (std::vector<std::string>{"notice", "statement", "confirm"}));
}

// The login chain's last answer lays the trading page out and leaves the
// keyboard in the contract field of the layout's panel, wherever the
// chain's pages left it: a code typed at once lands there.
TEST_F(TradingLoginTest, TheLoginsEndLeavesTheKeyboardInTheContractField) {
  const struct {
    int layout;
    TXPComboBox *TOrderPanelForms::*contract;
  } cases[] = {
      {kLayoutNormal, &TOrderPanelForms::ComboBox1001},
      {kLayoutQuick, &TOrderPanelForms::XPComboBoxF1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.layout);
    frame_->desk.options.Layout = c.layout;
    Page(kPageTradesLoaded);
    Window().XPTreeView1->SetFocus();
    harness_.Pump();
    Notify(tb::TN_WITHDRAW_LIMIT, nullptr, true);
    ASSERT_EQ(frame_->tradingDesk->pageState, kPageTrading);
    TXPComboBox *contract = Forms().*c.contract;
    EXPECT_TRUE(In(contract));
    harness_.Type("cu2405");
    EXPECT_EQ(contract->Text(), "cu2405");
    contract->SetText("");
  }
}

// Floating with the quick-deal bar chosen: the bar shows in the layouts
// whose panel it mirrors, and the quick order layout leaves it off the
// screen (and so out of the Tab order), since there it could trade nothing.
TEST_F(TradingLoginTest, TheQuickDealBarShowsOnlyWhereItCanTrade) {
  for (int layout : {kLayoutNormal, kLayoutKeyboard, kLayoutQuick, kLayoutKeyboard}) {
    SCOPED_TRACE(layout);
    frame_->desk.options.Layout = layout;
    Page(kPageTrading);
    Window().ShowQuickDeal(true);
    Forms().Refresh();
    harness_.Pump();
    EXPECT_EQ(Forms().PanelQuickDeal->Showing(), layout != kLayoutQuick);
  }
  // A layout changed in the options follows.
  frame_->desk.options.Layout = kLayoutQuick;
  Window().OrderLayoutChanged(kLayoutKeyboard, kLayoutQuick);
  harness_.Pump();
  EXPECT_FALSE(Forms().PanelQuickDeal->Showing());
}

}  // namespace
