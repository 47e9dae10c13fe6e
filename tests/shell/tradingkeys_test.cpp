// The trading window by keyboard alone in the real main window: the order
// type box and the contract lists take the keys that move in them, Tab
// and Shift+Tab go through every shown control in the order the window
// shows them, and the page keys and the focus-back give the keyboard to a
// field that takes it.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/xpbutton.h"
#include "core/xpcombobox.h"
#include "core/xpedit.h"
#include "core/xplistview.h"
#include "core/xppushradiobutton.h"
#include "core/xptreeview.h"
#include "platform/winuser.h"
#include "shell/mframe.h"
#include "tests/shell/trading_frame.h"
#include "testing/view_harness.h"
#include "trading/contracts.h"
#include "trading/deskdata.h"
#include "trading/dispatcher.h"
#include "trading/listforms.h"
#include "trading/orderforms.h"
#include "trading/orderpanel.h"
#include "trading/tradedesk.h"
#include "trading/tradingoptions.h"
#include "trading/tradingwindow.h"

namespace {

class TradingKeysTest : public TradingFrameTest<> {
 protected:
  void SetUp() override {
    TradingFrameTest::SetUp();
    if (HasFatalFailure()) return;
    // Two groups: "AL" with one contract, "CU" with two.
    CContractInfo contracts[3]{};
    const char *codes[] = {"AL2405", "CU2405", "CU2406"};
    for (int i = 0; i < 3; ++i) {
      std::strcpy(contracts[i].InstrumentID, codes[i]);
      std::strcpy(contracts[i].ExchangeID, "SHFE");
      contracts[i].PriceTick = 1;
      contracts[i].DefaultOpenVolume = 1;
    }
    frame_->desk.SetContracts(contracts, 3);
    BuildContractGroups(frame_->desk);
    frame_->orderForms->FillContractLists();
    frame_->SetWindowState(wsNormal);
    frame_->SetBounds(0, 0, 1600, 1000);
  }
  // The trading page of the layout on screen.
  void Show(int layout) {
    frame_->desk.options.Layout = layout;
    frame_->tradingDesk->collapsed = false;
    if (!frame_->Panel7->Visible()) frame_->ToolButton17Click();
    frame_->tradingDesk->ShowTradingPage(0);
    frame_->tradingWindow->Layout();
    harness_.Pump();
  }
  void Focus(TWinControl *control) {
    control->SetFocus();
    harness_.Pump();
  }
  void Key(int key, TShiftState shift = TShiftState()) { harness_.Key(key, shift); }
  // On the control or in its edit.
  static bool In(TWinControl *control) {
    const HWND focus = GetFocus();
    return focus && (focus == control->Handle() || IsChild(control->Handle(), focus));
  }
  TOrderPanelForms &Forms() { return *frame_->orderForms; }
  TListAreaForm &Lists() { return *frame_->tradingWindow->listArea; }
};

// The order type box: Tab reaches it, Up and Down choose its word, an open
// list moves and picks, Enter leaves it for the price (or the order button
// while the price is off for "3.市价").
TEST_F(TradingKeysTest, TheOrderTypeBoxTakesItsKeysInTheStandardAndKeyboardPanels) {
  const struct {
    int layout;
    TXPComboBox *TOrderPanelForms::*box;
    TXPEdit *TOrderPanelForms::*volume, *TOrderPanelForms::*price;
    TXPButton *TOrderPanelForms::*afterMarket;
  } cases[] = {
      {kLayoutNormal, &TOrderPanelForms::ComboBox1005, &TOrderPanelForms::XPEdit1001, &TOrderPanelForms::XPEdit1002,
       &TOrderPanelForms::XPButton1032},
      {kLayoutKeyboard, &TOrderPanelForms::ComboBox5, &TOrderPanelForms::XPEdit1, &TOrderPanelForms::XPEdit2,
       &TOrderPanelForms::XPButton39},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.layout);
    Show(c.layout);
    TXPComboBox *box = Forms().*c.box;
    TXPEdit *price = Forms().*c.price;
    Focus(Forms().*c.volume);
    Key(VK_TAB);
    ASSERT_EQ(GetFocus(), box->Handle());
    Key(VK_DOWN);
    EXPECT_EQ(box->Text(), "3.市价");
    EXPECT_FALSE(price->Enabled());
    EXPECT_EQ(GetFocus(), box->Handle());
    Key(VK_UP);
    EXPECT_EQ(box->Text(), "1.限价");
    EXPECT_TRUE(price->Enabled());
    // The list: Alt+Down opens it, Down moves in it, Enter picks.
    Key(VK_DOWN, TShiftState() << ssAlt);
    EXPECT_TRUE(box->DroppedDown());
    Key(VK_DOWN);
    EXPECT_TRUE(box->DroppedDown());
    EXPECT_EQ(GetFocus(), box->Handle());
    Key(VK_RETURN);
    EXPECT_FALSE(box->DroppedDown());
    EXPECT_EQ(box->Text(), "3.市价");
    EXPECT_EQ(GetFocus(), box->Handle());
    Key(VK_RETURN);
    EXPECT_EQ(GetFocus(), (Forms().*c.afterMarket)->Handle());
    // Back to "1.限价": Enter and Tab go on to the price.
    Focus(box);
    Key(VK_UP);
    for (int leave : {VK_RETURN, VK_TAB}) {
      Focus(box);
      Key(leave);
      EXPECT_EQ(GetFocus(), price->Handle()) << leave;
    }
  }
}

// The contract fields' lists by keys: Alt+Down opens the groups, Down and
// Up move in the open list and Enter picks; the group's codes drop down
// and the same keys pick a code. The quick order panel lists the codes.
TEST_F(TradingKeysTest, TheContractListsAreChosenByKeysInEveryLayout) {
  const struct {
    int layout;
    TXPComboBox *TOrderPanelForms::*box;
    bool groups;
  } cases[] = {
      {kLayoutNormal, &TOrderPanelForms::ComboBox1001, true},
      {kLayoutKeyboard, &TOrderPanelForms::ComboBox1, true},
      {kLayoutQuick, &TOrderPanelForms::XPComboBoxF1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.layout);
    Show(c.layout);
    TXPComboBox *box = Forms().*c.box;
    Focus(box);
    Key(VK_DOWN, TShiftState() << ssAlt);
    ASSERT_TRUE(box->DroppedDown());
    if (c.groups) {
      // "AL", "CU": the second group, past the first and back again.
      for (int key : {VK_DOWN, VK_DOWN, VK_UP, VK_DOWN}) {
        Key(key);
        ASSERT_TRUE(box->DroppedDown()) << key;
        ASSERT_TRUE(In(box)) << key;
      }
      Key(VK_RETURN);
      ASSERT_TRUE(box->DroppedDown()) << "the group's codes";
      ASSERT_EQ(box->Items()->Count(), 2);
      Key(VK_DOWN);
      Key(VK_DOWN);
    } else {
      for (int key : {VK_DOWN, VK_DOWN, VK_DOWN}) Key(key);
    }
    ASSERT_TRUE(box->DroppedDown());
    Key(VK_RETURN);
    EXPECT_FALSE(box->DroppedDown());
    EXPECT_EQ(box->Text(), "CU2406");
  }
}

// Tab goes through every control the trading page shows, in the order the
// window shows them, and Shift+Tab the same way back.
TEST_F(TradingKeysTest, TabAndShiftTabGoThroughTheShownControlsInOrder) {
  const HWND panel7 = frame_->Panel7->Handle();
  const auto walk = [&](TShiftState shift) {
    std::vector<HWND> seen;
    Focus(frame_->tradingWindow->XPTreeView1);
    for (int i = 0; i < 200; ++i) {
      Key(VK_TAB, shift);
      const HWND focus = GetFocus();
      if (focus == frame_->tradingWindow->XPTreeView1->Handle()) break;
      if (focus && IsChild(panel7, focus) && std::find(seen.begin(), seen.end(), focus) == seen.end())
        seen.push_back(focus);
    }
    return seen;
  };
  const auto at = [](const std::vector<HWND> &walk, TWinControl *control) {
    for (size_t i = 0; i < walk.size(); ++i)
      if (walk[i] == control->Handle() || IsChild(control->Handle(), walk[i])) return int(i);
    return -1;
  };
  const struct {
    int layout;
    TXPComboBox *TOrderPanelForms::*contract;
    TXPButton *TOrderPanelForms::*last;  // the panel's last control
    bool panelLeft;
  } cases[] = {
      {kLayoutNormal, &TOrderPanelForms::ComboBox1001, &TOrderPanelForms::XPButton128, true},
      {kLayoutKeyboard, &TOrderPanelForms::ComboBox1, &TOrderPanelForms::XPButton58, false},
      {kLayoutQuick, &TOrderPanelForms::XPComboBoxF1, &TOrderPanelForms::XPButtonF53, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.layout);
    Show(c.layout);
    const std::vector<HWND> forward = walk(TShiftState());
    std::vector<HWND> backward = walk(TShiftState() << ssShift);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward);
    const int contract = at(forward, Forms().*c.contract), last = at(forward, Forms().*c.last);
    const int positions = at(forward, Lists().XPListView3), orders = at(forward, Lists().XPListView1);
    const int close = at(forward, frame_->tradingWindow->XPButtonCmdClose);
    // The lists' chosen tabs ("持仓", the order filter) come before their lists.
    const int holdings = at(forward, Lists().XPPushRadioButton1);
    TXPPushRadioButton *filter =
        Lists().XPPushRadioButton3->Checked() ? Lists().XPPushRadioButton3 : Lists().XPPushRadioButton4;
    const int filterTab = at(forward, filter);
    ASSERT_GE(contract, 0);
    ASSERT_GE(last, 0);
    ASSERT_GE(positions, 0);
    ASSERT_GE(orders, 0);
    EXPECT_LT(positions, orders);
    EXPECT_EQ(holdings + 1, positions) << "持仓";
    EXPECT_EQ(filterTab + 1, orders) << filter->Caption();
    if (c.panelLeft)
      EXPECT_LT(last, positions);
    else
      EXPECT_LT(orders, contract);
    // The command strip at the right edge comes last.
    EXPECT_EQ(close + 4, int(forward.size()));
  }
}

// The order filter's tabs take the keyboard from Tab and choose by the
// arrow keys; the list follows the tab chosen.
TEST_F(TradingKeysTest, TheOrderFilterTabsChooseByTheArrowKeys) {
  Show(kLayoutNormal);
  TXPPushRadioButton *all = Lists().XPPushRadioButton4, *cancellable = Lists().XPPushRadioButton3;
  all->SetChecked(true);
  harness_.Pump();
  Focus(Lists().XPListView3);
  for (int i = 0; i < 20 && GetFocus() != all->Handle(); ++i) Key(VK_TAB);
  ASSERT_EQ(GetFocus(), all->Handle());
  const struct {
    int key;
    TXPPushRadioButton *chosen;
  } steps[] = {{VK_DOWN, cancellable}, {VK_UP, all}, {VK_RIGHT, cancellable}, {VK_LEFT, all}};
  for (const auto &step : steps) {
    Key(step.key);
    EXPECT_TRUE(step.chosen->Checked()) << step.key;
    EXPECT_EQ(GetFocus(), step.chosen->Handle()) << step.key;
    EXPECT_EQ(frame_->tradeDispatcher->book.lists.cancellableOnly, step.chosen == cancellable) << step.key;
  }
  // The next Tab goes on from the tab to its list.
  Key(VK_TAB);
  EXPECT_TRUE(In(Lists().XPListView1));
}

// F1 to F4 in the trading window give the keyboard to the page they show:
// the order panel's contract field, the orders, the trades, the positions.
// The trading page that follows the statement takes the keyboard from its
// hidden "确认".
TEST_F(TradingKeysTest, PageKeysAndTheTradingPageGiveTheKeyboardToThePage) {
  for (int layout : {kLayoutNormal, kLayoutQuick}) {
    SCOPED_TRACE(layout);
    Show(layout);
    TXPComboBox *contract = layout == kLayoutNormal ? Forms().ComboBox1001 : Forms().XPComboBoxF1;
    Focus(frame_->tradingWindow->XPTreeView1);
    const struct {
      int key;
      TWinControl *control;
    } keys[] = {
        {VK_F2, Lists().XPListView1},
        {VK_F3, Lists().XPListView2},
        {VK_F4, Lists().XPListView3},
        {VK_F1, contract},
        {VK_F1, contract},  // the page shown already
    };
    for (const auto &k : keys) {
      Key(k.key);
      EXPECT_TRUE(In(k.control)) << k.key;
    }

    frame_->tradingDesk->pageState = kPageStatement;
    frame_->tradingWindow->Layout();
    harness_.Pump();
    Focus(frame_->tradingWindow->XPButton19);
    ASSERT_EQ(GetFocus(), frame_->tradingWindow->XPButton19->Handle());
    frame_->tradingDesk->ShowTradingPage(0);
    harness_.Pump();
    EXPECT_TRUE(In(contract));
    harness_.Type("cu2405");
    EXPECT_EQ(contract->Text(), "cu2405");
  }
}

// The order area's focus-back (after the login chain, a box, a list
// command) puts the keyboard into the ordinary panel's contract field,
// where typing goes on.
TEST_F(TradingKeysTest, TheOrderAreaFocusBackLeavesTheKeyboardInTheContractField) {
  Show(kLayoutNormal);
  Focus(frame_->tradingWindow->XPTreeView1);
  frame_->tradingWindow->RefocusOrderArea();
  harness_.Pump();
  EXPECT_TRUE(In(Forms().ComboBox1001));
  harness_.Type("al2405");
  EXPECT_EQ(Forms().ComboBox1001->Text(), "al2405");
}

// A digit in the keyboard panel's button block without a contract to send
// for says so and gives the contract field the keys; with a contract it
// goes on to the order's confirmation.
TEST_F(TradingKeysTest, ABlockDigitWithoutAContractSaysSo) {
  Show(kLayoutKeyboard);
  frame_->desk.options.ExpressOrder = false;
  const struct {
    const char *contract;
    const char *text, *caption;
  } cases[] = {
      {"", "请先选择合约。  ", "提示"},
      {"xx2405", "指定的合约不存在或不可交易。  ", "提示"},
      {"CU2405", "CU2405 买入 开仓 1手 价格: 3500.00，投机，确认吗？  ", "确认"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.contract);
    // The block has the keys before the field shows the code: leaving the
    // field would judge the code by itself.
    TOrderFields &f = frame_->orderPanel->fields[kLayoutKeyboard];
    f.contract.clear();
    Forms().Refresh();
    Focus(Forms().XPButton39);
    f.contract = c.contract;
    f.price = "3500";
    Forms().Refresh();
    boxes_.Clear();
    Key('1');
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].text, c.text);
    EXPECT_EQ(boxes_.Calls()[0].caption, c.caption);
    if (c.caption == std::string("提示")) EXPECT_TRUE(In(Forms().ComboBox1));
  }
}

// Every stop of the Tab walk through the main window in the keyboard
// layout, the quick-deal bar shown, shows that it has the keys: the part of
// the window's picture the control covers changes as the Tab reaches it.
TEST_F(TradingKeysTest, EveryTabStopShowsThatItHasTheKeys) {
  Show(kLayoutKeyboard);
  frame_->tradingWindow->ShowQuickDeal(true);
  Forms().Refresh();
  harness_.Pump();
  TXPButton *last = Forms().barButtons[5];
  Focus(last);
  const QImage start = harness_.Render(frame_);
  QImage shown = start;
  for (int i = 0; i < 200; ++i) {
    Key(VK_TAB);
    TWinControl *control = TWinControl::FindControl(GetFocus());
    ASSERT_NE(control, nullptr) << "stop " << i;
    const QImage now = harness_.Render(frame_);
    const TPoint at = frame_->ScreenToClient(control->ClientToScreen(TPoint{0, 0}));
    const QRect place(at.x, at.y, control->Width(), control->Height());
    EXPECT_NE(now.copy(place), shown.copy(place))
        << "stop " << i << ": " << control->ClassName() << " at " << at.x << "," << at.y;
    shown = now;
    if (control == last) break;
  }
  ASSERT_EQ(GetFocus(), last->Handle()) << "the walk comes round";
  // Each mark went with the keys: the window is as it was.
  EXPECT_EQ(harness_.Render(frame_), start);
}

}  // namespace
