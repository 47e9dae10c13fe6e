// The keyboard order block of the real frame: the trading window's key
// and the one-second idle check click into the block's corner, so that
// "查可开" takes the focus, and put the cursor back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/ownerdrawpanel.h"
#include "core/xpbutton.h"
#include "core/xpcombobox.h"
#include "core/xpedit.h"
#include "market/dataio5.h"
#include "platform/winuser.h"
#include "shell/commands.h"
#include "shell/framechrome.h"
#include "shell/mframe.h"
#include "shell/quoteconn.h"
#include "tests/shell/trading_frame.h"
#include "testing/layout_check.h"
#include "testing/market_fixture.h"
#include "testing/market_fixture_min.h"
#include "testing/message_trace.h"
#include "testing/msgbox_recorder.h"
#include "testing/quote_service.h"
#include "testing/shell_recorder.h"
#include "testing/view_harness.h"
#include "trading/dispatcher.h"
#include "trading/listforms.h"
#include "trading/listrows.h"
#include "trading/orderentry.h"
#include "trading/orderforms.h"
#include "trading/optiondlg.h"
#include "trading/orderpanel.h"
#include "trading/pluginapi.h"
#include "trading/tradedesk.h"
#include "trading/tradingwindow.h"
#include "views/mvchild.h"
#include "views/mvmain.h"
#include "views/viewattr.h"
#include "views/viewdisplay.h"

using namespace market_fixture;

namespace {

// The program's own trading window and idle check, offline.
class OrderBlockParts : public TradingFrameParts {
 public:
  void TradingIdle(TMFrame &frame) override { DefaultFrameParts().TradingIdle(frame); }
};

class OrderBlockTest : public TradingFrameTest<OrderBlockParts> {
 protected:
  // The trading window hidden, the layout and the collapse button set.
  void Prepare(int layout, bool collapsed) {
    if (frame_->Panel7->Visible()) frame_->ToolButton17Click();
    frame_->desk.options.Layout = layout;
    frame_->tradingDesk->collapsed = collapsed;
    frame_->tradingWindow->Layout();
    harness_.Pump();
  }
  HWND Block() { return frame_->orderForms->OwnerDrawPanel1->Handle(); }
  HWND Queryable() { return frame_->orderForms->XPButton39->Handle(); }
  // The focus away from the block, the cursor parked, input just now.
  void Elsewhere() {
    SetActiveWindow(frame_->Handle());
    SetFocus(frame_->Handle());
    SetCursorPos(kParked.x, kParked.y);
    harness_.Pump();
    frame_->tradingDesk->NoteInput(GetTickCount());
  }
  bool CursorParked() {
    POINT at{};
    GetCursorPos(&at);
    return at.x == kParked.x && at.y == kParked.y;
  }

  static constexpr POINT kParked{3, 4};
};

// The key shows the window; in the keyboard layout with the panels open the
// block's "查可开" has the focus afterwards and the cursor is where it was.
TEST_F(OrderBlockTest, TheTradingKeyFocusesTheBlockOnlyInTheOpenKeyboardLayout) {
  const struct {
    int layout;
    bool collapsed, focused;
  } cases[] = {
      {kLayoutKeyboard, false, true},
      {kLayoutNormal, false, false},
      {kLayoutKeyboard, true, false},
  };
  for (const auto &c : cases) {
    Prepare(c.layout, c.collapsed);
    Elsewhere();
    frame_->ExecuteCommand(CMD_ONLINE_TRADING);
    harness_.Pump();
    ASSERT_TRUE(frame_->Panel7->Visible()) << c.layout << c.collapsed;
    EXPECT_TRUE(frame_->chrome->MenuItem("N37")->Checked) << "the item's tick follows the window";
    EXPECT_EQ(GetFocus() == Queryable(), c.focused) << c.layout << c.collapsed;
    EXPECT_TRUE(CursorParked()) << c.layout << c.collapsed;
  }
  // Hiding the window by the key clicks nothing.
  Elsewhere();
  frame_->ExecuteCommand(CMD_ONLINE_TRADING);
  harness_.Pump();
  EXPECT_FALSE(frame_->Panel7->Visible());
  EXPECT_FALSE(frame_->chrome->MenuItem("N37")->Checked);
  EXPECT_EQ(GetFocus(), frame_->Handle());
}

// Hidden and shown again by the key with the keyboard in a field of the
// keyboard panel or of the quick-deal bar, the keyboard is back in that
// field and the key clicks nothing: a digit typed next goes on with the
// field, never an order of the block (5 is its 买平今). Control: left on
// the block, the block has the keyboard again and 5 orders.
TEST_F(OrderBlockTest, TheTradingKeyGivesAFieldItsKeyboardBack) {
  Prepare(kLayoutKeyboard, false);
  frame_->ToolButton17Click();
  TradePlugin.OrderInsert = RecordOrderInsert;
  TradePlugin.ProcessCloseToday = [](char *) { return 1; };
  SetCopperContract();
  frame_->desk.options.ExpressOrder = true;
  frame_->tradingWindow->ShowQuickDeal(true);
  TOrderPanelForms &forms = *frame_->orderForms;
  const struct {
    const char *name;
    TWinControl *control;
    size_t orders;
  } cases[] = {{"价格", forms.XPEdit2, 0},
               {"数量", forms.XPEdit1, 0},
               {"the bar's 价格", forms.XPPriceEdit2, 0},
               {"查可开", forms.XPButton39, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    FillOrderFields();
    g_sentOrders.clear();
    SetCursorPos(kParked.x, kParked.y);
    c.control->SetFocus();
    harness_.Pump();
    const HWND left = GetFocus();
    for (bool shown : {false, true}) {
      frame_->ExecuteCommand(CMD_ONLINE_TRADING);
      harness_.Pump();
      ASSERT_EQ(frame_->Panel7->Visible(), shown);
    }
    EXPECT_EQ(GetFocus(), left);
    EXPECT_TRUE(CursorParked());
    harness_.Key('5');
    EXPECT_EQ(g_sentOrders.size(), c.orders);
  }
}

// A fill empties the funds and openable-volume fields of the keyboard and
// quick-order panels on screen: they no longer hold after the trade, and
// the next query fills them again. The normal panel's status line stays.
TEST_F(OrderBlockTest, AFillEmptiesTheFundsAndOpenableFieldsOnScreen) {
  TradePlugin.TraderDllFree = [](void *) {};
  frame_->ToolButton17Click();
  TOrderPanelForms &forms = *frame_->orderForms;
  TOrderEntry &entry = *frame_->orderEntry;
  for (int layout : {kLayoutKeyboard, kLayoutQuick, kLayoutNormal}) {
    SCOPED_TRACE(layout);
    frame_->desk.options.Layout = layout;
    entry.keyboard.funds = entry.quick.funds = "880000.00";
    entry.keyboard.openable = entry.quick.openable = "5";
    frame_->orderPanel->hint = "可开: 5  资金: 880000.00";
    forms.Refresh();
    ASSERT_EQ(forms.XPEdit6->Text(), "880000.00");
    TB_TRADE trade{};
    std::memcpy(trade.InstrumentID, "cu2402", 6);
    std::memcpy(trade.OrderRef, "17", 2);
    std::memcpy(trade.TradeTime, "10:00:00", 8);
    trade.Direction = '0';
    trade.OffsetFlag = '0';
    trade.HedgeFlag = '1';
    trade.Price = 69000;
    trade.Volume = 1;
    SendMessageA(frame_->Handle(), WM_TRADE_NOTIFY, 22, LPARAM(&trade));  // a trade return
    EXPECT_EQ(forms.XPEdit6->Text(), "");
    EXPECT_EQ(forms.XPEdit7->Text(), "");
    EXPECT_EQ(forms.LabelF65->Caption(), "");
    EXPECT_EQ(forms.LabelF66->Caption(), "");
    EXPECT_EQ(frame_->orderPanel->hint, "可开: 5  资金: 880000.00");
  }
}

// The ordinary panel's closable-volume line follows the frozen volumes a
// close order's return (or a fill) recounts, as it happens.
TEST_F(OrderBlockTest, AnOrderReturnShowsTheClosableVolumesAgain) {
  TradePlugin.TraderDllFree = [](void *) {};
  frame_->ToolButton17Click();
  CContractInfo cu{};
  std::memcpy(cu.InstrumentID, "cu2402", 6);
  std::memcpy(cu.ExchangeID, "SHFE", 4);
  cu.PriceTick = 10;
  cu.VolumeMultiple = 5;
  frame_->desk.SetContracts(&cu, 1);
  InvestorPosition_Lite held{};
  std::memcpy(held.InstrumentID, "cu2402", 6);
  held.PosiDirection = '2';
  held.HedgeFlag = '1';
  held.Attribute = 1;
  held.Volume = 3;
  frame_->desk.positions.Add(held);
  frame_->desk.options.Layout = kLayoutNormal;
  frame_->desk.options.HedgeFlag = '1';
  frame_->orderPanel->fields[0].contract = "cu2402";
  frame_->orderEntry->ordinary.offsetItem = 2;  // "3.平仓"
  frame_->orderEntry->ShowClosableVolumes();
  ASSERT_EQ(frame_->orderPanel->hint, "可买平: 0  可卖平: 3");

  CKivoOrderField close{};
  std::memcpy(close.InstrumentID, "cu2402", 6);
  std::memcpy(close.OrderRef, "17", 2);
  close.Direction = '1';
  close.OffsetFlag = '1';
  close.HedgeFlag = '1';
  close.VolumeTotal = 2;
  close.OrderStatus[0] = '3';
  close.OrderStatus[1] = '3';  // queued
  close.LimitPrice = 69000;
  close.PriceType = '2';
  SendMessageA(frame_->Handle(), WM_TRADE_NOTIFY, tb::TN_ORDER_RETURN, LPARAM(&close));
  EXPECT_EQ(frame_->desk.positions.GetData()[0].Frozen, 2);
  EXPECT_EQ(frame_->orderPanel->hint, "可买平: 0  可卖平: 1");
  EXPECT_EQ(frame_->orderForms->Label1005->Caption(), "可买平: 0  可卖平: 1");
}

// At the default window size every control of the trading window shows,
// in each order-entry layout and on each list page.
TEST_F(OrderBlockTest, EveryControlOfTheTradingWindowShowsAtTheDefaultSize) {
  frame_->SetWindowState(wsNormal);
  frame_->SetBounds(0, 0, 1600, 1000);
  frame_->ToolButton17Click();
  for (int layout : {kLayoutNormal, kLayoutKeyboard, kLayoutQuick}) {
    for (int entry : {0, 1, 5}) {  // trading, orders, query
      SCOPED_TRACE(testing::Message() << "layout " << layout << " entry " << entry);
      frame_->desk.options.Layout = layout;
      frame_->tradingDesk->ShowTradingPage(entry);
      frame_->tradingWindow->Layout();
      harness_.Pump();
      // The collapse button stands one pixel above the pages, as the layout
      // places it.
      const std::vector<std::string> outside =
          testing_support::ControlsOutsideParents(frame_->Panel7, {frame_->tradingWindow->XPButton48});
      EXPECT_TRUE(outside.empty()) << ::testing::PrintToString(outside);
    }
  }
}

// The keys of "全部撤单", "查可开" and "条件单" are read whole inside their
// buttons once the options turn the keyboard layout on: the key's ink stays
// off the border rows at the top and bottom, which show there as they do at
// the button's right end.
TEST_F(OrderBlockTest, TheKeysOfTheBlocksLastRowStayInsideTheirButtons) {
  Prepare(kLayoutNormal, false);
  frame_->ToolButton17Click();
  harness_.Pump();
  const TradingOptions before = frame_->desk.options;
  frame_->desk.options.Layout = kLayoutKeyboard;
  frame_->desk.options.KeyboardLayout = true;
  boxes_.QueueAnswer(IDOK);
  frame_->tradingDesk->ApplyOptionEffects(TOptionDlg::Effects{before, frame_->desk.options});
  harness_.Pump();
  TOrderPanelForms &forms = *frame_->orderForms;
  for (TXPButton *button : {forms.XPButton38, forms.XPButton39, forms.XPButton58}) {
    SCOPED_TRACE(button->Caption());
    ASSERT_TRUE(button->Showing());
    const QImage picture = harness_.Render(button->Handle());
    const int h = picture.height(), plain = picture.width() - 6;
    // The key stands left of the caption, from the button's fifth column.
    const auto inked = [&](int y) {
      for (int x = 6; x < 16; ++x)
        if (qGray(picture.pixel(x, y)) < 100) return true;
      return false;
    };
    bool shown = false;
    for (int y = 3; y < h - 3; ++y) shown = shown || inked(y);
    EXPECT_TRUE(shown) << "no key drawn";
    for (int y : {0, 1, 2, h - 3, h - 2, h - 1})
      for (int x = 4; x < 16; ++x)
        EXPECT_EQ(picture.pixel(x, y), picture.pixel(plain, y)) << "x " << x << " y " << y;
  }
}

int g_blockOrders = 0;
int BlockInsert(char *, char *, double, int, char, char, char, char *ref, char *) {
  ++g_blockOrders;
  if (ref) snprintf(ref, 13, "%d", g_blockOrders);
  return 0;
}

// After a confirmed order the keys are the block's again: every 1 asks and,
// confirmed, sends. The keyboard panel itself, where no field takes the
// keys, gives them back to the block after a pause too.
TEST_F(OrderBlockTest, TheBlockKeepsItsKeysAfterAConfirmedOrder) {
  Prepare(kLayoutKeyboard, false);
  frame_->ToolButton17Click();
  g_blockOrders = 0;
  TradePlugin.OrderInsert = BlockInsert;
  TradePlugin.ProcessCloseToday = [](char *) { return 1; };
  SetCopperContract();
  frame_->desk.options.ExpressOrder = false;
  frame_->desk.options.FocusInputOrder = 3;
  for (TOrderFields &f : frame_->orderPanel->fields) {
    f.contract = "CU2405";
    f.price = "3500";
    f.volume = '1';  // one character: a literal here trips a false GCC warning
  }
  frame_->orderForms->Refresh();
  SetFocus(Queryable());
  harness_.Pump();
  ASSERT_EQ(GetFocus(), Queryable());
  const auto inBlock = [this] {
    const HWND focus = GetFocus();
    return focus && (focus == Block() || IsChild(Block(), focus));
  };
  for (int order = 1; order <= 3; ++order) {
    SCOPED_TRACE(order);
    boxes_.QueueAnswer(IDYES);
    harness_.Key('1');
    EXPECT_EQ(g_blockOrders, order);
    EXPECT_TRUE(inBlock());
  }
  size_t asked = 0;
  for (const auto &box : boxes_.Calls()) asked += box.caption == "确认";
  EXPECT_EQ(asked, 3u);

  TOwnerDrawPanel *panel = frame_->tradingWindow->Panel12;
  panel->SetFocus();
  harness_.Pump();
  ASSERT_EQ(GetFocus(), panel->Handle());
  frame_->tradingDesk->NoteInput(GetTickCount());
  harness_.Advance(5000, 100);
  EXPECT_EQ(GetFocus(), Queryable()) << "a pause on the keyboard panel itself left the keys there";
}

// FocusInputOrder seconds without input bring the focus back to the block;
// not before, and not while it is inside the block already.
TEST_F(OrderBlockTest, IdleSecondsBringTheFocusBackToTheBlock) {
  Prepare(kLayoutKeyboard, false);
  frame_->ToolButton17Click();
  frame_->desk.options.FocusInputOrder = 3;
  Elsewhere();
  harness_.Advance(2500, 100);
  EXPECT_EQ(GetFocus(), frame_->Handle()) << "not before three seconds";
  harness_.Advance(1000, 100);
  EXPECT_EQ(GetFocus(), Queryable());
  EXPECT_TRUE(CursorParked());

  // The focus on another of the block's buttons stays there.
  HWND cancelAll = frame_->orderForms->XPButton38->Handle();
  SetFocus(cancelAll);
  harness_.Pump();
  frame_->tradingDesk->NoteInput(GetTickCount());
  harness_.Advance(5000, 100);
  EXPECT_EQ(GetFocus(), cancelAll);

  // Anywhere else in the keyboard-order panel the trader is typing: a pause
  // there leaves the focus where it is, so the next digit is no order.
  TOrderPanelForms &forms = *frame_->orderForms;
  for (TWinControl *field : std::initializer_list<TWinControl *>{forms.XPEdit1, forms.XPEdit2, forms.ComboBox1,
                                                                 forms.ComboBox5}) {
    SCOPED_TRACE(field->Name);
    field->SetFocus();
    harness_.Pump();
    const HWND typing = GetFocus();
    ASSERT_TRUE(typing == field->Handle() || IsChild(field->Handle(), typing));
    frame_->tradingDesk->NoteInput(GetTickCount());
    harness_.Advance(5000, 100);
    EXPECT_EQ(GetFocus(), typing);
  }

  // While another window holds the capture (a drag, a held button) a
  // synthesised press would go to it: no click is made.
  testing_support::MessageTrace trace;
  const HWND holder = trace.Create(WS_CHILD | WS_VISIBLE, frame_->Handle(), RECT{0, 0, 10, 10});
  Elsewhere();
  SetCapture(holder);
  harness_.Advance(5000, 100);
  EXPECT_EQ(trace.Count(WM_LBUTTONDOWN, holder) + trace.Count(WM_LBUTTONUP, holder), 0u);
  EXPECT_NE(GetFocus(), Queryable());
  EXPECT_TRUE(CursorParked());
  ReleaseCapture();
  DestroyWindow(holder);

  // A collapsed panel is left alone.
  frame_->tradingDesk->collapsed = true;
  Elsewhere();
  harness_.Advance(5000, 100);
  EXPECT_EQ(GetFocus(), frame_->Handle());
}

// A pause takes the keys to the block only from where they mean nothing
// else: the frame, the trading window's buttons and its navigation tree.
// From the quick-deal bar, a view of the page (the quote report, a K-line
// chart) or the lists' tabs the next key stays where the trader left it,
// so that a digit or an Enter there is never an order.
TEST_F(OrderBlockTest, APauseMovesTheKeysToTheBlockOnlyFromWhereTheyMeanNothingElse) {
  Prepare(kLayoutKeyboard, false);
  frame_->ToolButton17Click();
  frame_->desk.options.FocusInputOrder = 3;
  TTradingWindow &window = *frame_->tradingWindow;
  TOrderPanelForms &forms = *frame_->orderForms;
  window.ShowQuickDeal(true);
  harness_.Pump();
  ASSERT_NE(frame_->page, nullptr);
  ASSERT_NE(frame_->page->m_active, nullptr);
  const auto pause = [&](TWinControl *control, const char *where, bool moves) {
    SCOPED_TRACE(where);
    ASSERT_TRUE(control->Showing());
    SetActiveWindow(frame_->Handle());
    control->SetFocus();
    harness_.Pump();
    const HWND typing = GetFocus();
    ASSERT_TRUE(typing == control->Handle() || IsChild(control->Handle(), typing));
    frame_->tradingDesk->NoteInput(GetTickCount());
    harness_.Advance(5000, 100);
    EXPECT_EQ(GetFocus(), moves ? Queryable() : typing);
  };
  const struct {
    const char *where;
    TWinControl *control;
    bool moves;
  } cases[] = {
      {"a button of the trading window", window.XPButtonCmdFloat, true},
      {"the navigation tree", window.XPTreeView1, true},
      {"the bar's contract", forms.XPComboBox8, false},
      {"the bar's volume", forms.XPEdit12, false},
      {"the bar's price", forms.XPPriceEdit2, false},
      {"a button of the bar", forms.barButtons[0], false},
      {"the quote report", frame_->page->m_active, false},
      {"the order list's filter tab", frame_->tradingWindow->listArea->XPPushRadioButton4, false},
      {"the position list's tab", frame_->tradingWindow->listArea->XPPushRadioButton1, false},
  };
  for (const auto &c : cases) pause(c.control, c.where, c.moves);

  // The active stock in a K-line chart: a click there, a pause, and the
  // keys are still the chart's.
  frame_->N16Click();
  harness_.Pump();
  ASSERT_NE(frame_->page->m_active, nullptr);
  ASSERT_EQ(frame_->page->m_active->ViewType(), VIEW_TYPE_KLINE);
  pause(frame_->page->m_active, "the K-line chart", false);
}

// The idle check leaves the focus in the keyboard panel's contract field: a
// code typed there half way is neither judged nor refused by a click that
// takes the focus away.
TEST_F(OrderBlockTest, IdleSecondsLeaveTheFocusInTheContractField) {
  Prepare(kLayoutKeyboard, false);
  frame_->ToolButton17Click();
  frame_->desk.options.FocusInputOrder = 3;
  Elsewhere();
  frame_->orderForms->ComboBox1->SetFocus();
  harness_.Pump();
  const HWND field = GetFocus();
  ASSERT_TRUE(field == frame_->orderForms->ComboBox1->Handle() ||
              IsChild(frame_->orderForms->ComboBox1->Handle(), field));
  harness_.Type("cu2");
  frame_->tradingDesk->NoteInput(GetTickCount());
  harness_.Advance(5000, 100);
  EXPECT_EQ(GetFocus(), field);
  for (const auto &box : boxes_.Calls()) EXPECT_NE(box.text, "指定的合约不存在或不可交易。  ");
  EXPECT_EQ(frame_->orderForms->ComboBox1->Text(), "cu2");
}

// In the keyboard layout the order list takes the keys: Up and Down choose
// a row, a pause longer than FocusInputOrder leaves the focus in the list,
// and 撤单 cancels the row chosen by key.
TEST_F(OrderBlockTest, ArrowKeysChooseTheOrderToCancelAfterAPause) {
  Prepare(kLayoutKeyboard, false);
  frame_->ToolButton17Click();
  frame_->desk.options.FocusInputOrder = 3;
  static std::vector<std::string> cancelled;
  cancelled.clear();
  TradePlugin.OrderAction = [](const CKivoOrderField *o, int) {
    cancelled.push_back(o->OrderRef);
    return 0;
  };
  TTradeDesk &data = frame_->tradingDesk->Data();
  for (const char *ref : {"11", "12"}) {
    CKivoOrderField o{};
    strcpy(o.OrderRef, ref);
    strcpy(o.InstrumentID, "cu2405");
    strcpy(o.ExchangeID, "SHFE");
    o.Direction = '0';
    o.OffsetFlag = '0';
    o.HedgeFlag = '1';
    o.VolumeTotal = 1;
    o.OrderStatus[0] = '3';
    o.OrderStatus[1] = '3';
    o.LimitPrice = 70000;
    strcpy(o.CancelText120, "  1234");
    data.orders.Add(o);
  }
  TTradingDesk &desk = *frame_->tradingDesk;
  OnOrderRadioClick(frame_->tradeDispatcher->book, data, desk.pageState, desk.orderTag);
  TListAreaForm &lists = *frame_->tradingWindow->listArea;
  lists.ShowOrders();
  TXPListView *orders = lists.XPListView1;
  ASSERT_EQ(orders->Items()->Count(), 2);
  orders->SetFocus();
  harness_.Pump();
  harness_.Key(VK_DOWN);
  frame_->tradingDesk->NoteInput(GetTickCount());
  harness_.Advance(5000, 100);
  EXPECT_EQ(GetFocus(), orders->Handle()) << "the pause took the focus away from the list";
  harness_.Key(VK_DOWN);
  ASSERT_TRUE(orders->Selected());
  const int row = orders->Selected()->Index();
  EXPECT_EQ(row, 1);
  const intptr_t index = intptr_t(orders->Items()->Item(row)->Data);
  const std::string chosen = data.orders.GetData()[index].OrderRef;
  lists.XPButton1->Click();
  harness_.Pump();
  for (const auto &box : boxes_.Calls()) EXPECT_NE(box.text, "请先选择需要撤单的委托。  ");
  EXPECT_EQ(cancelled, std::vector<std::string>{chosen});
}

}  // namespace
