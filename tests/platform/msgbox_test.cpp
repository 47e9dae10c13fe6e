#include "platform/msgbox.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

#include "platform/qtbridge.h"
#include "platform/qtext.h"
#include "platform/winuser.h"
#include "testing/message_trace.h"
#include "testing/msgbox_recorder.h"
#include "testing/pump.h"

namespace {

QApplication &App() {
  if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) return *app;
  static int argc = 1;
  static char name[] = "platform_tests";
  static char *argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

QString Q(const char16_t *text) { return QString::fromUtf16(text); }

TEST(MessageBoxRecorderTest, RecordsCallsAndAnswersInTurn) {
  MessageBoxRecorder recorder(IDNO);
  recorder.QueueAnswer(IDYES);
  recorder.QueueAnswer(IDCANCEL);
  auto owner = reinterpret_cast<HWND>(uintptr_t(0x40));
  EXPECT_EQ(MessageBoxA(owner, "是否调整时区？", "提示", MB_YESNO | MB_ICONQUESTION | MB_TOPMOST),
            IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "a", "b", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_YESNO), IDNO);
  const auto calls = recorder.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].owner, owner);
  EXPECT_EQ(calls[0].text, "是否调整时区？");
  EXPECT_EQ(calls[0].caption, "提示");
  EXPECT_EQ(calls[0].type, MB_YESNO | MB_ICONQUESTION | MB_TOPMOST);
  EXPECT_EQ(calls[2].text, "");
  EXPECT_EQ(calls[2].caption, "错误");
}

TEST(MessageBoxRecorderTest, NestsAndRestoresTheHandlerBefore) {
  MessageBoxRecorder outer(IDOK);
  {
    MessageBoxRecorder inner(IDRETRY);
    EXPECT_EQ(MessageBoxA(nullptr, "x", "y", MB_RETRYCANCEL), IDRETRY);
  }
  EXPECT_EQ(MessageBoxA(nullptr, "x", "y", MB_OK), IDOK);
  EXPECT_EQ(outer.Count(), 1u);
}

TEST(MessageBoxRecorderTest, CallsFromAnotherThreadCanBeAwaited) {
  MessageBoxRecorder recorder(IDYES);
  std::atomic<int> answer{0};
  std::thread worker([&] { answer = MessageBoxA(nullptr, "调整", "提示", MB_YESNO); });
  EXPECT_TRUE(recorder.WaitForCalls(1, testing_support::kEventWaitMs));
  worker.join();
  EXPECT_EQ(answer, IDYES);
  EXPECT_FALSE(recorder.WaitForCalls(2, 10));
}

// A posted box leaves its caller at once and comes up, with the caller's
// texts, when the loop runs; a box shown at once is the control.
TEST(MessageBoxRecorderTest, APostedBoxComesWhenTheLoopRunsNotInsideItsCaller) {
  App();
  MessageBoxRecorder recorder(IDOK);
  std::string text = "写文件失败";
  PostMessageBoxA(nullptr, text.c_str(), "错误", MB_ICONWARNING);
  text = "changed after the call";
  EXPECT_EQ(recorder.Count(), 0u);
  MessageBoxA(nullptr, "at once", "提示", MB_OK);
  EXPECT_EQ(recorder.Count(), 1u);
  QCoreApplication::processEvents();
  const auto calls = recorder.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].text, "写文件失败");
  EXPECT_EQ(calls[1].caption, "错误");
  EXPECT_EQ(calls[1].type, MB_ICONWARNING);
}

// The Qt message box itself: a timer finds the box once it is up and acts
// on it as a user would.
class QtMessageBox : public ::testing::Test {
 protected:
  void SetUp() override { App(); }

  // Runs action on the box as soon as it shows; the box comes back by value
  // in what the action records.
  void WhenShown(std::function<void(QMessageBox &)> action) {
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      timer->stop();
      timer->deleteLater();
      action(*box);
    });
    timer->start();
  }

  static QAbstractButton *ButtonNamed(QMessageBox &box, const QString &text) {
    for (QAbstractButton *button : box.buttons())
      if (button->text() == text) return button;
    return nullptr;
  }

  // A keystroke: the key goes down and up.
  static void Press(QMessageBox &box, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&box, &release);
  }
};

TEST_F(QtMessageBox, ShowsGbkTextChineseButtonsInOrderAndReturnsTheClickedOne) {
  QString title, text;
  QStringList labels;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool topmost = false;
  WhenShown([&](QMessageBox &box) {
    title = box.windowTitle();
    text = box.text();
    icon = box.icon();
    topmost = box.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    auto buttons = box.buttons();
    std::sort(buttons.begin(), buttons.end(),
              [](QAbstractButton *a, QAbstractButton *b) { return a->x() < b->x(); });
    for (QAbstractButton *button : buttons) labels << button->text();
    ButtonNamed(box, Q(u"否(&N)"))->click();
  });
  EXPECT_EQ(MessageBoxA(nullptr, "系统时间误差大于5分钟。是否自动调整？  ", "提示",
                        MB_YESNOCANCEL | MB_ICONQUESTION | MB_TOPMOST),
            IDNO);
  EXPECT_EQ(title, Q(u"提示"));
  EXPECT_EQ(text, Q(u"系统时间误差大于5分钟。是否自动调整？  "));
  EXPECT_EQ(icon, QMessageBox::Question);
  EXPECT_TRUE(topmost);
  EXPECT_EQ(labels, QStringList({Q(u"是(&Y)"), Q(u"否(&N)"), Q(u"取消")}));
}

struct KeyCase {
  UINT type;
  int key;  // pressed first
  const char16_t *thenClick;  // when the key leaves the box up
  int expected;
  const char16_t *defaultLabel;
  QMessageBox::Icon icon;
};

TEST_F(QtMessageBox, EscapeEnterAndDefaultButtonsFollowWin32) {
  const KeyCase cases[] = {
      {MB_OK | MB_ICONERROR, Qt::Key_Escape, nullptr, IDOK, u"确定", QMessageBox::Critical},
      {MB_OKCANCEL | MB_ICONWARNING, Qt::Key_Escape, nullptr, IDCANCEL, u"确定", QMessageBox::Warning},
      {MB_RETRYCANCEL, Qt::Key_Escape, nullptr, IDCANCEL, u"重试(&R)", QMessageBox::NoIcon},
      {MB_YESNO, Qt::Key_Escape, u"是(&Y)", IDYES, u"是(&Y)", QMessageBox::NoIcon},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONINFORMATION, Qt::Key_Escape, u"中止(&A)",
       IDABORT, u"忽略(&I)", QMessageBox::Information},
      {MB_YESNO | MB_DEFBUTTON2, Qt::Key_Return, nullptr, IDNO, u"否(&N)", QMessageBox::NoIcon},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, Qt::Key_Return, nullptr, IDCANCEL, u"取消", QMessageBox::NoIcon},
      {MB_OKCANCEL | MB_DEFBUTTON3, Qt::Key_Return, nullptr, IDOK, u"确定", QMessageBox::NoIcon},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "type 0x" << std::hex << c.type);
    QString defaultLabel;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool stayedUp = false;
    WhenShown([&](QMessageBox &box) {
      defaultLabel = box.defaultButton() ? box.defaultButton()->text() : QString();
      icon = box.icon();
      Press(box, c.key);
      stayedUp = box.isVisible();
      if (c.thenClick && stayedUp) ButtonNamed(box, Q(c.thenClick))->click();
    });
    EXPECT_EQ(MessageBoxA(nullptr, "text", nullptr, c.type), c.expected);
    EXPECT_EQ(defaultLabel, Q(c.defaultLabel));
    EXPECT_EQ(icon, c.icon);
    EXPECT_EQ(stayedUp, c.thenClick != nullptr);
  }
}

// The press that asked the question is still held: its repeats, however Qt
// delivers them, are no answer; a press after its release is.
TEST_F(QtMessageBox, OnlyAKeyPressedWhileItIsUpAnswersIt) {
  ulong now = 1000;
  auto send = [&now](QWidget *to, QEvent::Type type, bool qtRepeat) {
    QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, "\r", qtRepeat);
    event.setTimestamp(now);
    QCoreApplication::sendEvent(to, &event);
  };
  const struct Case {
    const char *name;
    bool releaseFirst;  // the repeat comes as a release and a press
    bool qtRepeat;      // which Qt marks as a repeat
  } cases[] = {
      {"a press of the held key", false, false},
      {"a release and a press with one time stamp", true, false},
      {"a release and a press Qt pairs up", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The press that asked, on one of the program's windows.
    now += 1000;
    QKeyEvent asked(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    asked.setTimestamp(now);
    EXPECT_FALSE(platform::NoteKeyPress(asked));
    bool upAfterRepeats = false, upAfterRelease = false;
    WhenShown([&](QMessageBox &box) {
      for (int i = 0; i < 3; ++i) {
        now += 40;
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : &box;
        if (c.releaseFirst) send(to, QEvent::KeyRelease, c.qtRepeat);
        send(to, QEvent::KeyPress, c.qtRepeat);
      }
      upAfterRepeats = box.isVisible();
      now += 40;
      send(&box, QEvent::KeyRelease, false);
      upAfterRelease = box.isVisible();
      now += 200;
      send(&box, QEvent::KeyPress, false);
      send(&box, QEvent::KeyRelease, false);
      // A box the fresh press left open fails the case instead of waiting.
      if (box.isVisible()) ButtonNamed(box, Q(u"否(&N)"))->click();
    });
    EXPECT_EQ(MessageBoxA(nullptr, "确认下单?", "确认", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_TRUE(upAfterRepeats);
    EXPECT_TRUE(upAfterRelease);
  }
}

// The keyboard moves while a held key repeats: Qt tells of no window having
// it for a moment (between one window's focus-out and the next one's
// focus-in), which may fall between the release and the press of one repeat
// on a busy machine. The press is still the second half of that repeat, no
// answer; the press after the key's release is.
TEST_F(QtMessageBox, AHeldKeyRepeatsThroughTheKeyboardsMove) {
  ulong now = 90000;
  const auto send = [&now](QMessageBox &box, QEvent::Type type, ulong at) {
    QWidget *focus = QApplication::focusWidget();
    QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, "\r");
    event.setTimestamp(at);
    QCoreApplication::sendEvent(focus && box.isAncestorOf(focus) ? focus : &box, &event);
  };
  const auto keyboardMoves = [] { Q_EMIT qGuiApp->focusWindowChanged(nullptr); };
  const struct Case {
    const char *name;
    bool beforeRelease, betweenHalves, afterPress;
  } cases[] = {
      {"the keyboard moves before the repeat", true, false, false},
      {"the keyboard moves between the repeat's release and press", false, true, false},
      {"the keyboard moves after the repeat", false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    now += 1000;
    QKeyEvent asked(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    asked.setTimestamp(now);
    EXPECT_FALSE(platform::NoteKeyPress(asked));
    bool upAfterRepeat = false, upAfterRelease = false;
    WhenShown([&](QMessageBox &box) {
      const ulong repeat = now += 40;
      if (c.beforeRelease) keyboardMoves();
      send(box, QEvent::KeyRelease, repeat);
      if (c.betweenHalves) keyboardMoves();
      send(box, QEvent::KeyPress, repeat);
      if (c.afterPress) keyboardMoves();
      upAfterRepeat = box.isVisible();
      send(box, QEvent::KeyRelease, now += 40);
      upAfterRelease = box.isVisible();
      send(box, QEvent::KeyPress, now += 200);
      send(box, QEvent::KeyRelease, now += 40);
      if (box.isVisible()) ButtonNamed(box, Q(u"否(&N)"))->click();
    });
    EXPECT_EQ(MessageBoxA(nullptr, "确认下单?", "确认", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_TRUE(upAfterRepeat);
    EXPECT_TRUE(upAfterRelease);
  }
}

// The box's keys are the program's: what goes down or up while it has the
// keyboard is down or up for GetKeyState too, also when the key went down in
// one of the program's windows.
TEST_F(QtMessageBox, KeysTakenInTheBoxMoveTheKeyStateTable) {
  testing_support::MessageTrace trace;
  HWND window = trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 200, 100});
  SetFocus(window);
  auto inWindow = [&](QEvent::Type type, int key) {
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(platform::WidgetFromHandle(window), &event);
    platform::ProcessPendingMessages();
  };
  // Sent where the box's own key events go first: its focused button, from
  // which they pass up to the box.
  auto inBox = [](QMessageBox &box, QEvent::Type type, int key) {
    QWidget *focus = QApplication::focusWidget();
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(focus && box.isAncestorOf(focus) ? focus : &box, &event);
  };
  const auto down = [](int vk) { return GetKeyState(vk) < 0; };

  // Ctrl held from the window, released in the box.
  inWindow(QEvent::KeyPress, Qt::Key_Control);
  ASSERT_TRUE(down(VK_CONTROL));
  // Shift pressed in the box and held past it.
  WhenShown([&](QMessageBox &box) {
    inBox(box, QEvent::KeyRelease, Qt::Key_Control);
    inBox(box, QEvent::KeyPress, Qt::Key_Shift);
    ButtonNamed(box, Q(u"确定"))->click();
  });
  EXPECT_EQ(MessageBoxA(window, "委托已发出", "提示", MB_OK), IDOK);
  EXPECT_FALSE(down(VK_CONTROL));
  EXPECT_TRUE(down(VK_SHIFT));
  inWindow(QEvent::KeyRelease, Qt::Key_Shift);
  EXPECT_FALSE(down(VK_SHIFT));

  // A key-down still queued was typed before the release the box took:
  // taking it later holds nothing down.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
  QApplication::sendEvent(platform::WidgetFromHandle(window), &press);
  platform::NoteUnqueuedKey(QKeyEvent(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier), false);
  platform::ProcessPendingMessages();
  EXPECT_FALSE(down(VK_CONTROL));
  inWindow(QEvent::KeyRelease, Qt::Key_Control);
  DestroyWindow(window);
}

// The X server's key events, fed where the program sees them come from the
// display, ahead of Qt, and Qt's events for them after: the display tells a
// repeat (a release and a press with one time stamp) from a fresh press.
class DisplayKeys {
 public:
  static constexpr quint32 kReturnCode = 36;  // Enter's key code on the display

  // What the display sends now, as the program reads it.
  void Display(QEvent::Type type, ulong at) {
    xcb_key_press_event_t event{};
    event.response_type = type == QEvent::KeyPress ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    event.detail = xcb_keycode_t(kReturnCode);
    event.time = xcb_timestamp_t(at);
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &event, &result);
  }
  // Qt's event for what the display sent at that time, where its events go
  // first (the focus widget inside to, else to).
  static void Deliver(QWidget *to, QEvent::Type type, ulong at, bool qtRepeat = false) {
    QWidget *focus = QApplication::focusWidget();
    QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, kReturnCode, 0, 0, "\r", qtRepeat);
    event.setTimestamp(at);
    QApplication::sendEvent(focus && to->isAncestorOf(focus) ? focus : to, &event);
  }
  // The key's events as they come: each read from the display and handed
  // on by Qt in turn, or all read first and then handed on (a program
  // that was stopped or starved while the display sent them).
  void Come(QWidget *to, const std::vector<std::pair<QEvent::Type, ulong>> &events, bool allAtOnce,
            bool qtPairs = false) {
    for (const auto &[type, at] : events) {
      Display(type, at);
      if (!allAtOnce) Deliver(to, type, at, qtPairs && IsRepeatHalf(events, at));
    }
    if (allAtOnce)
      for (const auto &[type, at] : events) Deliver(to, type, at, qtPairs && IsRepeatHalf(events, at));
  }
  // n repeats of the held key from the time after, 40 ms apart.
  static std::vector<std::pair<QEvent::Type, ulong>> Repeats(ulong &now, int n) {
    std::vector<std::pair<QEvent::Type, ulong>> out;
    for (int i = 0; i < n; ++i) {
      now += 40;
      out.emplace_back(QEvent::KeyRelease, now);
      out.emplace_back(QEvent::KeyPress, now);
    }
    return out;
  }

 private:
  static bool IsRepeatHalf(const std::vector<std::pair<QEvent::Type, ulong>> &events, ulong at) {
    return std::count_if(events.begin(), events.end(), [at](const auto &e) { return e.second == at; }) == 2;
  }
};

// The press that asked is held or was released while the box came up. A
// release the display sent (Qt dropped it: the window it went to is blocked
// by the box), or a key that went up in another program's window, makes the
// box's next press a fresh one, which answers; the repeats of a held key
// answer nothing, also when a stopped or starved program gets them all at
// once; after the box, the window's next press of a held key is a repeat.
TEST_F(QtMessageBox, TheDisplaySaysWhichPressAnswersTheBoxAndWhichRepeats) {
  constexpr quint32 kReturnCode = DisplayKeys::kReturnCode;
  bool displayHolds = false;
  const platform::DisplayKeymap before =
      platform::SetDisplayKeymapForTest([&displayHolds](unsigned char (&keys)[32]) {
        std::fill(std::begin(keys), std::end(keys), 0);
        if (displayHolds) keys[kReturnCode / 8] |= 1 << (kReturnCode % 8);
        return true;
      });
  testing_support::MessageTrace trace;
  HWND window = trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 200, 100});
  SetFocus(window);
  QWidget *windowWidget = platform::WidgetFromHandle(window);
  DisplayKeys keys;
  ulong now = 5000;
  using Events = std::vector<std::pair<QEvent::Type, ulong>>;
  enum Before { kReleasedThere, kReleasedElsewhere, kRepeats, kRepeatsAllAtOnce, kQtPairsAllAtOnce };
  const struct {
    const char *name;
    Before before;  // what the key did after the press that asked
    bool held;      // the display has it down while the box is up and after
  } cases[] = {
      {"released where the box blocks it", kReleasedThere, false},
      {"released in another program's window", kReleasedElsewhere, false},
      {"held, its repeats one by one", kRepeats, true},
      {"held while the program was stopped: its repeats all at once", kRepeatsAllAtOnce, true},
      {"held, its repeats all at once, paired up by Qt", kQtPairsAllAtOnce, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    displayHolds = c.held;
    // The press that asks, in the window.
    keys.Come(windowWidget, {{QEvent::KeyPress, now += 1000}}, false);
    platform::ProcessPendingMessages();
    bool answered = false;
    WhenShown([&](QMessageBox &box) {
      switch (c.before) {
        case kReleasedThere: keys.Display(QEvent::KeyRelease, now += 100); break;
        case kReleasedElsewhere: break;
        case kRepeats: keys.Come(&box, DisplayKeys::Repeats(now, 5), false); break;
        case kRepeatsAllAtOnce: keys.Come(&box, DisplayKeys::Repeats(now, 5), true); break;
        case kQtPairsAllAtOnce: keys.Come(&box, DisplayKeys::Repeats(now, 5), true, true); break;
      }
      // The box's next press: a fresh one, or the held key's next repeat.
      const Events next = c.held ? DisplayKeys::Repeats(now, 1) : Events{{QEvent::KeyPress, now += 200}};
      keys.Come(&box, next, false);
      answered = !box.isVisible();
      if (!answered) ButtonNamed(box, Q(u"否(&N)"))->click();
    });
    const int result = MessageBoxA(window, "确认下单?", "确认", MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(answered, !c.held);
    if (!c.held) EXPECT_EQ(result, IDYES);
    // The window's next press of the key.
    trace.Clear();
    keys.Come(windowWidget, c.held ? DisplayKeys::Repeats(now, 1) : Events{{QEvent::KeyPress, now += 200}}, false);
    platform::ProcessPendingMessages();
    const auto &messages = trace.Messages();
    const auto press = std::find_if(messages.begin(), messages.end(),
                                    [](const testing_support::TracedMessage &m) { return m.message == WM_KEYDOWN; });
    ASSERT_NE(press, messages.end());
    EXPECT_EQ((press->lParam >> 30 & 1) != 0, c.held) << "the press after the box taken as a repeat";
    displayHolds = false;
    keys.Come(windowWidget, {{QEvent::KeyRelease, now += 40}}, false);
    platform::ProcessPendingMessages();
    EXPECT_GE(GetKeyState(VK_RETURN), 0);
  }
  DestroyWindow(window);
  platform::SetDisplayKeymapForTest(before);
}

// A window gets the key's events all at once after the program was stopped
// or starved: each press keeps what the display said of it, a repeat of the
// held key or a fresh press between two releases (taps).
TEST_F(QtMessageBox, KeysThatComeAllAtOnceStayRepeatsOrFreshPresses) {
  testing_support::MessageTrace trace;
  HWND window = trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 200, 100});
  SetFocus(window);
  QWidget *windowWidget = platform::WidgetFromHandle(window);
  DisplayKeys keys;
  ulong now = 700000;
  using Events = std::vector<std::pair<QEvent::Type, ulong>>;
  const struct {
    const char *name;
    bool held;     // the key is held (its repeats), else tapped
    bool qtPairs;  // Qt marks a repeat's halves
  } cases[] = {
      {"held", true, false},
      {"held, the repeats paired up by Qt", true, true},
      {"tapped five times", false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Events events{{QEvent::KeyPress, now += 1000}};
    if (c.held) {
      const Events repeats = DisplayKeys::Repeats(now, 4);
      events.insert(events.end(), repeats.begin(), repeats.end());
    } else {
      for (int i = 0; i < 4; ++i) {
        events.emplace_back(QEvent::KeyRelease, now += 60);
        events.emplace_back(QEvent::KeyPress, now += 60);
      }
    }
    events.emplace_back(QEvent::KeyRelease, now += 40);
    trace.Clear();
    keys.Come(windowWidget, events, true, c.qtPairs);
    platform::ProcessPendingMessages();
    std::vector<bool> repeats;
    for (const testing_support::TracedMessage &m : trace.Messages())
      if (m.message == WM_KEYDOWN) repeats.push_back((m.lParam >> 30 & 1) != 0);
    ASSERT_EQ(repeats.size(), 5u);
    EXPECT_FALSE(repeats[0]);
    for (size_t i = 1; i < repeats.size(); ++i) EXPECT_EQ(repeats[i], c.held) << "press " << i + 1;
    EXPECT_GE(GetKeyState(VK_RETURN), 0);
  }
  DestroyWindow(window);
}

TEST_F(QtMessageBox, CallFromAWorkerThreadShowsOnTheGuiThread) {
  Qt::HANDLE shownOn = nullptr;
  WhenShown([&](QMessageBox &box) {
    shownOn = QThread::currentThreadId();
    ButtonNamed(box, Q(u"确定"))->click();
  });
  std::atomic<int> answer{-1};
  std::thread worker([&] { answer = MessageBoxA(nullptr, "调整时区成功", "提示", MB_OK); });
  while (answer == -1) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  worker.join();
  EXPECT_EQ(answer, IDOK);
  EXPECT_EQ(shownOn, QThread::currentThreadId());
}

TEST_F(QtMessageBox, UnknownButtonSetIsRefused) {
  SetLastError(0);
  EXPECT_EQ(MessageBoxA(nullptr, "x", "y", 0x0000000E), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

// Key presses and clicks still queued for the window a box covers were
// given before it came up (a slow program): none reaches the window
// beneath, before or after the answer, as no mouse button reaches a window
// beneath a box. A key's release, what code posted and what goes to a
// window the box does not cover still arrive.
TEST_F(QtMessageBox, PressesQueuedBeneathTheBoxPressNothingThere) {
  testing_support::MessageTrace trace;
  const HWND owner = trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 200, 100});
  const HWND other = trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{300, 0, 500, 100});
  const struct {
    const char *name;
    HWND to;
    UINT message;
    WPARAM wParam;
    bool fromUser, arrives;
  } cases[] = {
      {"a key press beneath", owner, WM_KEYDOWN, VK_RETURN, true, false},
      {"an Alt key press beneath", owner, WM_SYSKEYDOWN, 'N', true, false},
      {"a typed character beneath", owner, WM_CHAR, '1', true, false},
      {"a click beneath", owner, WM_LBUTTONDOWN, MK_LBUTTON, true, false},
      {"a click on the title beneath", owner, WM_NCLBUTTONDOWN, HTCAPTION, true, false},
      {"a key release beneath", owner, WM_KEYUP, VK_RETURN, true, true},
      {"a right button's release beneath", owner, WM_RBUTTONUP, 0, true, false},
      {"a key press code posted", owner, WM_KEYDOWN, VK_F5, false, true},
      {"a key press for a window it does not cover", other, WM_KEYDOWN, VK_RETURN, true, true},
  };
  for (const auto &c : cases)
    c.fromUser ? platform::PostInputMessage(c.to, c.message, c.wParam, 1) : PostMessageA(c.to, c.message, c.wParam, 1);
  WhenShown([](QMessageBox &box) { ButtonNamed(box, Q(u"否(&N)"))->click(); });
  EXPECT_EQ(MessageBoxA(owner, "确认下单?", "确认", MB_YESNO | MB_ICONQUESTION), IDNO);
  platform::ProcessPendingMessages();
  for (const auto &c : cases) {
    const auto &got = trace.Messages();
    const bool arrived = std::any_of(got.begin(), got.end(), [&](const testing_support::TracedMessage &m) {
      return m.hwnd == c.to && m.message == c.message && m.wParam == c.wParam;
    });
    EXPECT_EQ(arrived, c.arrives) << c.name;
  }
  DestroyWindow(other);
  DestroyWindow(owner);
}

// A box goes with its owner, as an owned window does: a message served
// while the box is up that destroys the owner closes the box, and the call
// returns as if the box had been closed (what Escape would choose, nothing
// for Yes and No). Answered with its owner there, it gives the answer.
TEST_F(QtMessageBox, AnOwnerDestroyedUnderItsBoxTakesTheBoxAlong) {
  constexpr UINT kDestroyOwner = WM_USER + 40;
  testing_support::MessageTrace trace;
  const struct {
    const char *name;
    UINT type;
    bool destroyed;
    int answer;
  } cases[] = {
      {"a question whose owner goes", MB_YESNO | MB_ICONQUESTION, true, 0},
      {"OK and Cancel whose owner goes", MB_OKCANCEL | MB_ICONWARNING, true, IDCANCEL},
      {"a question answered, its owner there", MB_YESNO | MB_ICONQUESTION, false, IDYES},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const HWND owner = trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 200, 100});
    const HWND other = trace.Create(WS_OVERLAPPED, nullptr, RECT{300, 0, 400, 100});
    trace.SetHandler(other, [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (message != kDestroyOwner) return DefWindowProcA(hwnd, message, wParam, lParam);
      DestroyWindow(reinterpret_cast<HWND>(lParam));
      return 0;
    });
    if (c.destroyed)
      PostMessageA(other, kDestroyOwner, 0, reinterpret_cast<LPARAM>(owner));
    else
      WhenShown([](QMessageBox &box) { ButtonNamed(box, Q(u"是(&Y)"))->click(); });
    EXPECT_EQ(MessageBoxA(owner, "确认下单?", "确认", c.type), c.answer);
    platform::ProcessPendingMessages();
    EXPECT_EQ(IsWindow(owner), !c.destroyed);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no box left up";
    if (IsWindow(owner)) DestroyWindow(owner);
    DestroyWindow(other);
    platform::ProcessPendingMessages();
  }
}

}  // namespace
