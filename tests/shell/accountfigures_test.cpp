// The order panel of the real frame follows the account: a fill, an order
// return or a new position list shows the ordinary panel's closable
// volumes again at once, and the next trading tick asks the openable volume
// again, whose answer and funds fill the panel of the layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "classlib/stdctrls.h"
#include "core/xpcombobox.h"
#include "core/xpedit.h"
#include "platform/messages.h"
#include "platform/winuser.h"
#include "shell/mframe.h"
#include "tests/shell/trading_frame.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/orderentry.h"
#include "trading/orderforms.h"
#include "trading/orderpanel.h"
#include "trading/pluginapi.h"
#include "trading/tradedesk.h"
#include "trading/tradingwindow.h"

namespace {

struct AskedVolume {
  std::string code;
  double price;
  char direction, offset, hedge;
};
std::vector<AskedVolume> Asked;

class AccountFiguresTest : public TradingFrameTest<> {
 protected:
  void SetUp() override {
    TradingFrameTest<>::SetUp();
    Asked.clear();
    TradePlugin.TraderDllFree = [](void *) {};
    TradePlugin.GetTradeDate = [](char *date) {
      std::strcpy(date, "20240115");
      return 0;
    };
    TradePlugin.QueryMaxOrderVolume = [](char *code, char *, double price, char direction, char offset, char hedge) {
      Asked.push_back({code, price, direction, offset, hedge});
      return 0;
    };
    TradePlugin.QueryTradingAccount = [](char *, int) { return 0; };
    CContractInfo cu{};
    std::strcpy(cu.InstrumentID, "cu2402");
    std::strcpy(cu.ExchangeID, "SHFE");
    cu.PriceTick = 10;
    cu.VolumeMultiple = 5;
    cu.DefaultOpenVolume = 1;
    ASSERT_TRUE(frame_->desk.SetContracts(&cu, 1));
    if (!frame_->Panel7->Visible()) frame_->ToolButton17Click();
    frame_->desk.options.HedgeFlag = '1';
  }
  TOrderEntry &Entry() { return *frame_->orderEntry; }
  TOrderPanelForms &Forms() { return *frame_->orderForms; }
  // The layout on screen, its panel holding cu2402 at a typed price.
  void Show(int layout) {
    frame_->desk.options.Layout = layout;
    frame_->tradingWindow->Layout();
    TOrderFields &f = frame_->orderPanel->fields[layout];
    f.contract = "cu2402";
    f.price = "69000";
    harness_.Pump();
  }
  void Notify(uint32_t code, const void *block, bool failed = false) {
    SendMessageA(frame_->Handle(), WM_TRADE_NOTIFY, code | (failed ? 1u << 16 : 0u), LPARAM(block));
  }
  // A buy or a sell of cu2402 filled.
  void Fill(char direction, char offset, int volume) {
    TB_TRADE trade{};
    std::memcpy(trade.InstrumentID, "cu2402", 6);
    std::memcpy(trade.OrderRef, "17", 2);
    std::memcpy(trade.TradeTime, "10:00:00", 8);
    trade.Direction = direction;
    trade.OffsetFlag = offset;
    trade.HedgeFlag = '1';
    trade.Price = 69000;
    trade.Volume = volume;
    Notify(22, &trade);
  }
  // The main window's one-second timer.
  void Tick() { harness_.Advance(1000); }
  void AnswerVolume(int volume) {
    char block[tb::kResultBlockSize] = {};
    tb::TB_MAXVOL answer{};
    std::memcpy(answer.InstrumentID, "cu2402", 6);
    answer.Direction = '1';
    answer.OffsetFlag = '0';
    answer.HedgeFlag = '1';
    answer.MaxVolume = volume;
    std::memcpy(block, &answer, sizeof answer);
    Notify(tb::TN_MAX_ORDER_VOLUME, block);
  }
  void AnswerFunds(double funds) {
    char block[tb::kResultBlockSize] = {};  // no report file, then the funds
    std::memcpy(block + 1, &funds, sizeof funds);
    Notify(tb::TN_QUERY_REPORT, block);
  }
  void Refuse(const char *text) {
    char block[tb::kResultBlockSize] = {};
    std::strcpy(block, text);
    Notify(tb::TN_MAX_ORDER_VOLUME, block, true);
  }
  void Hold(int volume) {
    InvestorPosition_Lite held{};
    std::strcpy(held.InstrumentID, "cu2402");
    held.PosiDirection = '2';
    held.HedgeFlag = '1';
    held.Attribute = 1;
    held.Volume = volume;
    held.OpenAverage = held.HoldingAverage = 69000;
    frame_->desk.positions.Add(held);
  }
};

// Each layout's figures stood at 12 lots and 500000.00 before a fill: the
// tick after the fill and its order return asks once, for the panel's
// contract and price, and the answers show the account as it now stands.
TEST_F(AccountFiguresTest, EachLayoutAsksItsOpenableVolumeAgainOnTheTickAfterAFill) {
  const struct {
    int layout;
    const char *volume, *funds;
  } cases[] = {{kLayoutNormal, "可开: 10  资金: 419170.00", ""},
               {kLayoutKeyboard, "10", "419170.00"},
               {kLayoutQuick, "10", "419170.00"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.layout);
    Show(c.layout);
    frame_->orderPanel->hint = "可开: 12  资金: 500000.00";
    Entry().keyboard.openable = Entry().quick.openable = "12";
    Entry().keyboard.funds = Entry().quick.funds = "500000.00";
    Asked.clear();
    CKivoOrderField order{};
    std::memcpy(order.InstrumentID, "cu2402", 6);
    std::memcpy(order.OrderRef, "17", 2);
    order.Direction = '0';
    order.OffsetFlag = '0';
    order.HedgeFlag = '1';
    order.VolumeTotal = order.VolumeTraded = 2;
    order.OrderStatus[0] = order.OrderStatus[1] = '0';
    Notify(tb::TN_ORDER_RETURN, &order);
    Fill('0', '0', 2);
    EXPECT_TRUE(Asked.empty()) << "asked once the returns are in, not for each";
    Tick();
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].code, "cu2402");
    EXPECT_DOUBLE_EQ(Asked[0].price, 69000);
    const std::string sides{Asked[0].direction, Asked[0].offset, Asked[0].hedge};
    EXPECT_EQ(sides, "101");
    Tick();
    EXPECT_EQ(Asked.size(), 1u) << "nothing moved since";

    AnswerVolume(10);
    AnswerFunds(419170);
    harness_.Pump();
    if (c.layout == kLayoutNormal) {
      EXPECT_EQ(Forms().Label1005->Caption(), c.volume);
    } else if (c.layout == kLayoutKeyboard) {
      EXPECT_EQ(Forms().XPEdit7->Text(), c.volume);
      EXPECT_EQ(Forms().XPEdit6->Text(), c.funds);
    } else {
      EXPECT_EQ(Forms().LabelF66->Caption(), c.volume);
      EXPECT_EQ(Forms().LabelF65->Caption(), c.funds);
    }
  }
}

// A busy plug-in refuses the panel's own query: no box and no red line, and
// the next tick asks again. The trader's own query right after is not held
// back by the interval, and its refusal is shown.
TEST_F(AccountFiguresTest, ABusyRefusalOfTheFollowingQueryIsAskedAgain) {
  frame_->tradingDesk->queryInterval = 10000;
  Show(kLayoutKeyboard);
  const size_t boxes = boxes_.Count();  // the offline start's own
  Fill('0', '0', 1);
  Tick();
  ASSERT_EQ(Asked.size(), 1u);
  Refuse("前次查询尚未完成，请稍后重试（P2）。");
  EXPECT_EQ(boxes_.Count(), boxes);
  Tick();
  ASSERT_EQ(Asked.size(), 2u);
  AnswerVolume(3);
  EXPECT_EQ(Entry().keyboard.openable, "3");

  EXPECT_EQ(Entry().XPButton39Click(true), TVolumeQuery::Sent);
  Refuse("前次查询尚未完成，请稍后重试（P2）。");
  ASSERT_EQ(boxes_.Count(), boxes + 1);
  EXPECT_EQ(boxes_.Calls().back().text, "前次查询尚未完成，请稍后重试（P2）。");
}

// The ordinary panel with "3.平仓": a close's fill and a new position list
// (a new day's login) show the closable volumes at once, and a closing
// choice asks nothing. Back on "1.开仓" the closable line goes, and the
// next fill brings the openable volume.
TEST_F(AccountFiguresTest, TheClosableLineFollowsFillsAndPositionListsAndLeavesWithTheOffset) {
  Show(kLayoutNormal);
  Hold(2);
  Entry().ComboBox1002Change(2);
  ASSERT_EQ(frame_->orderPanel->hint, "可买平: 0  可卖平: 2");
  Fill('1', '1', 2);
  EXPECT_EQ(Forms().Label1005->Caption(), "可买平: 0  可卖平: 0");
  Tick();
  EXPECT_TRUE(Asked.empty());

  tb::TB_POSITION listed{};
  std::memcpy(listed.InstrumentID, "cu2402", 6);
  listed.PosiDirection = '2';
  listed.HedgeFlag = '1';
  listed.Volume = 2;
  listed.OpenAmount = listed.HoldingAmount = 69000;
  Notify(tb::TN_POSITIONS, &listed);
  Notify(tb::TN_POSITIONS, nullptr);
  EXPECT_EQ(Forms().Label1005->Caption(), "可买平: 0  可卖平: 2");

  Entry().ComboBox1002Change(0);
  EXPECT_EQ(frame_->orderPanel->hint, "");
  Fill('0', '0', 1);
  Tick();
  ASSERT_EQ(Asked.size(), 1u);
  AnswerVolume(7);
  EXPECT_EQ(Forms().Label1005->Caption(), "可开: 7");
}

// The layout switched in the options between any two of the standard, the
// keyboard and the quick order panel: the new panel shows the contract the
// old one held, asks its openable volume at once for it at its price, and
// shows its figures with the answers, before any order or tick.
TEST_F(AccountFiguresTest, ALayoutSwitchedInTheOptionsAsksTheNewPanelsFiguresAtOnce) {
  CContractInfo cu = *frame_->desk.FindContract("cu2402");
  cu.Stock = STKPTR(3, 0, 1);  // quoted in the standard data set
  ASSERT_TRUE(frame_->desk.SetContracts(&cu, 1));
  const struct {
    int from, to;
    const char *volume, *funds;
  } cases[] = {{kLayoutNormal, kLayoutKeyboard, "10", "419170.00"},
               {kLayoutKeyboard, kLayoutNormal, "可开: 10  资金: 419170.00", ""},
               {kLayoutNormal, kLayoutQuick, "10", "419170.00"},
               {kLayoutQuick, kLayoutNormal, "可开: 10  资金: 419170.00", ""},
               {kLayoutKeyboard, kLayoutQuick, "10", "419170.00"},
               {kLayoutQuick, kLayoutKeyboard, "10", "419170.00"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
    frame_->desk.options.Layout = c.from;
    frame_->tradingWindow->Layout();
    ASSERT_TRUE(frame_->SetOrderContract(STKPTR(3, 0, 1).Word(), 0));
    harness_.Pump();
    Entry().keyboard.openable = Entry().keyboard.funds = "";
    Entry().quick.openable = Entry().quick.funds = "";
    Asked.clear();
    const TradingOptions before = frame_->desk.options;
    frame_->desk.options.Layout = c.to;
    frame_->desk.options.KeyboardLayout = c.to == kLayoutKeyboard;
    frame_->tradingWindow->OptionsConfirmed();
    frame_->tradingDesk->ApplyOptionEffects(TOptionDlg::Effects{before, frame_->desk.options});
    harness_.Pump();
    TXPComboBox *contract = c.to == kLayoutKeyboard ? Forms().ComboBox1
                            : c.to == kLayoutQuick  ? Forms().XPComboBoxF1
                                                    : Forms().ComboBox1001;
    EXPECT_EQ(contract->Text(), "cu2402");
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].code, "cu2402");
    EXPECT_GT(Asked[0].price, 0);
    AnswerVolume(10);
    AnswerFunds(419170);
    harness_.Pump();
    if (c.to == kLayoutKeyboard) {
      EXPECT_EQ(Forms().XPEdit7->Text(), c.volume);
      EXPECT_EQ(Forms().XPEdit6->Text(), c.funds);
    } else if (c.to == kLayoutQuick) {
      EXPECT_EQ(Forms().LabelF66->Caption(), c.volume);
      EXPECT_EQ(Forms().LabelF65->Caption(), c.funds);
    } else {
      EXPECT_EQ(Forms().Label1005->Caption(), c.volume);
    }
    Tick();
    EXPECT_EQ(Asked.size(), 1u) << "asked once";
  }
}

// While the login chain runs after a new day the account moves, but the
// panel asks only once the trading page is up again.
TEST_F(AccountFiguresTest, TheFollowingQueryWaitsForTheTradingPage) {
  Show(kLayoutNormal);
  frame_->tradingDesk->pageState = kPageOrdersLoaded;
  Fill('0', '0', 1);
  Tick();
  EXPECT_TRUE(Asked.empty());
  frame_->tradingDesk->pageState = kPageTrading;
  Tick();
  EXPECT_EQ(Asked.size(), 1u);
}

}  // namespace
