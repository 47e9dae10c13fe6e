// The trading window floated and docked by its own button while the mouse
// rests on it: the button's tip goes with the window, never staying over
// the page where the button was.
#include <gtest/gtest.h>

#include "classlib/forms.h"
#include "core/etooltip.h"
#include "core/xpbutton.h"
#include "platform/winuser.h"
#include "shell/mframe.h"
#include "tests/shell/trading_frame.h"
#include "trading/tradingwindow.h"

namespace {

class TradingFloatTest : public TradingFrameTest<> {};

TEST_F(TradingFloatTest, TheFloatButtonsTipGoesWithTheWindowItMoves) {
  if (!frame_->Panel7->Visible()) frame_->ToolButton17Click();
  harness_.Pump();
  TXPButton *button = frame_->tradingWindow->XPButtonCmdFloat;
  EToolTip *tip = frame_->SharedToolTip();
  ASSERT_NE(tip, nullptr);
  for (bool floating : {true, false}) {
    harness_.MouseMove(button->Handle(), 5, 5);
    harness_.Pump();
    ASSERT_EQ(Application()->Hint, "浮动");
    ASSERT_TRUE(IsWindowVisible(tip->m_hWnd));
    harness_.Click(button, 5, 5);
    harness_.Pump();
    ASSERT_EQ(frame_->tradingWindow->Docked(), !floating);
    EXPECT_EQ(Application()->Hint, "") << (floating ? "floated" : "docked");
    EXPECT_FALSE(IsWindowVisible(tip->m_hWnd)) << (floating ? "floated" : "docked");
  }
}

}  // namespace
