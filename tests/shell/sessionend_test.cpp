// The session the main window lives in ends (the display went away) and
// the process with it: the trading session is ended first, so that none of
// its calls runs on while the process ends.
#include <gtest/gtest.h>

#include "platform/winuser.h"
#include "shell/mframe.h"
#include "tests/shell/trading_frame.h"
#include "trading/pluginapi.h"

namespace {

// The program's own logout and link stop at the session's end.
class SessionEndParts : public TradingFrameParts {
 public:
  void TradingLogout(TMFrame &frame) override { DefaultFrameParts().TradingLogout(frame); }
  void PttLinkStop() override { DefaultFrameParts().PttLinkStop(); }
};

int g_finalized = 0;

using SessionEndTest = TradingFrameTest<SessionEndParts>;

TEST_F(SessionEndTest, OnlyASessionThatEndsEndsTrading) {
  g_finalized = 0;
  TradePlugin.TradeFinalize = [] { ++g_finalized; };
  // A session end that did not come (the query's answer was no) leaves
  // trading as it was.
  SendMessageA(frame_->Handle(), WM_ENDSESSION, FALSE, 0);
  EXPECT_EQ(g_finalized, 0);
  SendMessageA(frame_->Handle(), WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
  EXPECT_EQ(g_finalized, 1);
}

}  // namespace
