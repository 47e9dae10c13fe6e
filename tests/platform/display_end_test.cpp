// The display gone under the program: Qt's warning before it ends the
// process reaches the program's windows first. A display that refuses the
// program's start is told in a line the user can act on, not by Qt's abort.
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/debugout.h"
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

// The environment variable set for a case, put back after it.
struct ScopedVariable {
  ScopedVariable(const char *name, const char *value) : name(name) {
    if (const char *before = std::getenv(name)) was = before;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedVariable() {
    if (was)
      setenv(name, was->c_str(), 1);
    else
      unsetenv(name);
  }
  const char *name;
  std::optional<std::string> was;
};

// No X server has the display: the start gives up with a line that names
// the display and what to check. Another platform asked for, or no
// display named, is Qt's to handle, and nothing is tried.
TEST(DisplayAtStart, ADisplayThatRefusesIsToldInALineTheUserCanActOn) {
  std::vector<std::string> lines;
  const platform::DebugOutputSink before =
      platform::SetDebugOutputSink([&](const std::string &line) { lines.push_back(line); });
  {
    const ScopedVariable display("DISPLAY", ":9731"), platform("QT_QPA_PLATFORM", nullptr);
    EXPECT_FALSE(platform::WaitForDisplay(0));
  }
  {
    const ScopedVariable display("DISPLAY", ":9731"), platform("QT_QPA_PLATFORM", "offscreen");
    EXPECT_TRUE(platform::WaitForDisplay(0));
  }
  {
    const ScopedVariable display("DISPLAY", nullptr), platform("QT_QPA_PLATFORM", nullptr);
    EXPECT_TRUE(platform::WaitForDisplay(0));
  }
  platform::SetDebugOutputSink(before);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("无法连接到显示器 :9731"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("DISPLAY"), std::string::npos);
}

}  // namespace
