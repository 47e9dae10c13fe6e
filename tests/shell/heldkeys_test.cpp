// A held key in the real main window: the keyboard repeats its key-down,
// the platform sets the repeat bit however Qt hands the repeats on, and
// every repeat reaches the key preview and the focused control. One press places one order however long the key is
// held: the digits of the keyboard block, and Enter on an order button of
// every panel and of the quick-deal bar; and one press presses any other
// button of the trading window once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/ownerdrawpanel.h"
#include "core/xpbutton.h"
#include "core/xpedit.h"
#include "market/dataio5.h"
#include "platform/winuser.h"
#include "shell/framechrome.h"
#include "shell/mframe.h"
#include "tests/shell/trading_frame.h"
#include "testing/market_fixture.h"
#include "testing/msgbox_recorder.h"
#include "testing/shell_recorder.h"
#include "testing/view_harness.h"
#include "trading/listforms.h"
#include "trading/orderentry.h"
#include "trading/orderforms.h"
#include "trading/orderpanel.h"
#include "trading/pluginapi.h"
#include "trading/tradedesk.h"
#include "trading/tradingwindow.h"

using namespace market_fixture;

namespace {

using Repeats = testing_support::ViewHarness::Repeats;

int HeldCloseToday(char *) { return 1; }

class HeldKeyTest : public TradingFrameTest<> {
 protected:
  void SetUp() override {
    TradingFrameTest::SetUp();
    if (HasFatalFailure()) return;
    TradePlugin.OrderInsert = RecordOrderInsert;
    TradePlugin.ProcessCloseToday = HeldCloseToday;
    SetCopperContract();
    frame_->desk.options.ExpressOrder = true;
  }
  // The window shown in the layout, every panel's contract CU2405 at 3500.
  void Prepare(int layout) {
    frame_->desk.options.Layout = layout;
    frame_->tradingDesk->collapsed = false;
    if (!frame_->Panel7->Visible()) frame_->ToolButton17Click();
    frame_->tradingWindow->Layout();
    frame_->tradingWindow->ShowQuickDeal(true);  // in the layouts it mirrors
    FillOrderFields();
  }
  void Hold(TWinControl *button, int qtKey, const QString &text, int repeats, Repeats how) {
    SetFocus(button->Handle());
    harness_.Pump();
    ASSERT_EQ(GetFocus(), button->Handle());
    harness_.QtKeyHeld(qtKey, repeats, text, how);
  }

};

TEST_F(HeldKeyTest, AHeldKeyPlacesOneOrder) {
  TOrderPanelForms &forms = *frame_->orderForms;
  const struct Case {
    const char *name;
    int layout;
    TWinControl *(*button)(TOrderPanelForms &);
    int key;
    const char *text;
    const char *sent;
  } cases[] = {
      {"digit 1 in the keyboard block", kLayoutKeyboard, [](TOrderPanelForms &f) -> TWinControl * {
         return f.orderButtons[1];
       }, Qt::Key_1, "1", "CU2405 00 1@3500"},
      {"Enter on the block's 卖平仓", kLayoutKeyboard, [](TOrderPanelForms &f) -> TWinControl * {
         return f.orderButtons[3];
       }, Qt::Key_Return, "\r", "CU2405 11 1@3500"},
      {"Enter on the standard panel's 买入", kLayoutNormal, [](TOrderPanelForms &f) -> TWinControl * {
         return f.XPButton1032;
       }, Qt::Key_Return, "\r", "CU2405 00 1@3500"},
      {"Enter on the quick-deal bar's 买开仓", kLayoutNormal, [](TOrderPanelForms &f) -> TWinControl * {
         return f.barButtons[0];
       }, Qt::Key_Return, "\r", "CU2405 00 1@3500"},
      {"Enter on the quick order panel's 下单", kLayoutQuick, [](TOrderPanelForms &f) -> TWinControl * {
         return f.XPButtonF53;
       }, Qt::Key_Return, "\r", "CU2405 00 1@3500"},
  };
  // However Qt hands on the repeats (on an X server it often marks none).
  const struct {
    const char *name;
    Repeats how;
  } deliveries[] = {{"repeats Qt marks", Repeats::Marked},
                    {"repeats Qt does not mark", Repeats::Unmarked},
                    {"repeats as release-press pairs", Repeats::ReleasePress}};
  for (const auto &d : deliveries)
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(d.name);
      g_sentOrders.clear();
      Prepare(c.layout);
      ASSERT_NO_FATAL_FAILURE(Hold(c.button(forms), c.key, QString::fromLatin1(c.text), 3, d.how));
      EXPECT_EQ(g_sentOrders, std::vector<std::string>{c.sent});
      // Pressed again, it orders again.
      ASSERT_NO_FATAL_FAILURE(Hold(c.button(forms), c.key, QString::fromLatin1(c.text), 0, d.how));
      EXPECT_EQ(g_sentOrders.size(), 2u);
    }
}

// Enter held on any other button of the order panels and the lists presses
// it once, however Qt hands the repeats on; a fresh press presses it again.
TEST_F(HeldKeyTest, AHeldEnterPressesAButtonOnce) {
  TOrderPanelForms &forms = *frame_->orderForms;
  TListAreaForm &lists = *frame_->tradingWindow->listArea;
  const struct Case {
    const char *name;
    int layout;
    TXPButton *button;
  } cases[] = {
      {"the block's 全部撤单", kLayoutKeyboard, forms.XPButton38},
      {"the block's 查可开", kLayoutKeyboard, forms.XPButton39},
      {"the block's 条件单", kLayoutKeyboard, forms.XPButton58},
      {"the standard panel's 查可开数量", kLayoutNormal, forms.XPButton1026},
      {"the standard panel's 条件单", kLayoutNormal, forms.XPButton128},
      {"the position list's 快捷平仓", kLayoutNormal, lists.XPButton22},
      {"the position list's 快捷反手", kLayoutNormal, lists.XPButton23},
      {"the position list's 全部平仓", kLayoutNormal, lists.XPButton60},
      {"the order list's 全部撤单", kLayoutNormal, lists.XPButton3},
      {"the order list's 快捷平仓", kLayoutNormal, lists.XPButton40},
      {"the order list's 快捷反手", kLayoutNormal, lists.XPButton26},
  };
  for (Repeats how : {Repeats::Marked, Repeats::Unmarked, Repeats::ReleasePress})
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(int(how));
      Prepare(c.layout);
      // Counted instead of run: what a press does is the button's own test.
      int presses = 0;
      const TNotifyEvent click = c.button->OnClick;
      c.button->OnClick = [&presses](TObject *) { ++presses; };
      Hold(c.button, Qt::Key_Return, QStringLiteral("\r"), 3, how);
      EXPECT_EQ(presses, 1);
      Hold(c.button, Qt::Key_Return, QStringLiteral("\r"), 0, how);
      EXPECT_EQ(presses, 2);
      c.button->OnClick = click;
      if (HasFatalFailure()) return;
    }
}

// F12 held shows or hides the trading window once, however Qt hands the
// repeats on: it does not flash through the hold nor end the other way; the
// next press turns it back.
TEST_F(HeldKeyTest, AHeldTradingKeyShowsOrHidesTheWindowOnce) {
  for (Repeats how : {Repeats::Marked, Repeats::Unmarked, Repeats::ReleasePress}) {
    SCOPED_TRACE(int(how));
    Prepare(kLayoutNormal);
    frame_->orderForms->XPButton1032->SetFocus();
    harness_.Pump();
    // Three repeats: each toggling, the window would end as it was.
    for (bool visible : {false, true}) {
      harness_.QtKeyHeld(Qt::Key_F12, 3, QString(), how);
      EXPECT_EQ(frame_->Panel7->Visible(), visible);
      EXPECT_EQ(frame_->chrome->MenuItem("N37")->Checked, visible);
    }
  }
}

}  // namespace
