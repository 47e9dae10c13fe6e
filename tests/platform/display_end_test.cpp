// The display gone under the program: Qt's warning before it ends the
// process reaches the program's windows first.
#include <QtGlobal>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/qtbridge.h"
#include "platform/winuser.h"
#include "testing/message_trace.h"

using testing_support::MessageTrace;
using testing_support::TracedMessage;

namespace {

struct DisplayEndTest : ::testing::Test {
  void TearDown() override {
    platform::SetDisplayGoneForTest(nullptr);
    for (HWND hwnd : {child, hidden, top})
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  // The session ends this test's windows received.
  std::vector<TracedMessage> Ends() const {
    std::vector<TracedMessage> out;
    for (const TracedMessage &m : trace.Messages())
      if (m.message == WM_ENDSESSION && (m.hwnd == top || m.hwnd == child || m.hwnd == hidden)) out.push_back(m);
    return out;
  }
  MessageTrace trace;
  HWND top = trace.Create(WS_OVERLAPPED | WS_VISIBLE);
  HWND child = trace.Create(WS_CHILD | WS_VISIBLE, top);
  HWND hidden = trace.Create(WS_POPUP, top);
};

TEST_F(DisplayEndTest, QtsWarningOnTheGuiThreadEndsTheSessionOfEveryTopLevelWindowOnce) {
  ASSERT_TRUE(top && child && hidden);
  bool gone = false;
  platform::SetDisplayGoneForTest([&gone] { return gone; });
  // The display still there, any word of Qt's; gone, a debug line, or a
  // warning of another thread: no window hears of an end.
  qWarning("a warning while the display is there");
  gone = true;
  qDebug("a debug line");
  std::thread([] { qWarning("a warning of another thread"); }).join();
  EXPECT_TRUE(Ends().empty());

  qWarning("The X11 connection broke (error 1). Did the X11 server die?");
  const std::vector<TracedMessage> ends = Ends();
  ASSERT_EQ(ends.size(), 2u);  // the main window and the hidden popup, not the child
  for (const TracedMessage &end : ends) {
    EXPECT_TRUE(end.hwnd == top || end.hwnd == hidden);
    EXPECT_EQ(end.wParam, WPARAM(TRUE));
    EXPECT_EQ(end.lParam, ENDSESSION_CRITICAL);
  }
  // Qt's further words as it ends the process end nothing again.
  qCritical("a second word");
  EXPECT_EQ(Ends().size(), 2u);
}

}  // namespace
