#include <QApplication>
#include <QEventLoop>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QAbstractButton>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/gdi.h"
#include "platform/kernel.h"
#include "platform/msgbox.h"
#include "platform/qtbridge.h"
#include "platform/qtwrap.h"
#include "platform/winuser.h"
#include "testing/beep_recorder.h"
#include "testing/fake_clock.h"
#include "testing/fake_display_clock.h"
#include "testing/message_trace.h"
#include "testing/pump.h"
#include "testing/settle.h"

using testing_support::MessageTrace;

namespace {

struct WindowTest : ::testing::Test {
  void TearDown() override {
    for (HWND hwnd : owned)
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    platform::ProcessPendingMessages();
  }
  HWND Keep(HWND hwnd) {
    owned.push_back(hwnd);
    return hwnd;
  }
  MessageTrace trace;
  std::vector<HWND> owned;
};

LRESULT RefuseCreate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return -1;
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(WindowTest, CreationAndDestructionFollowWindowsOrder) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED, nullptr, RECT{10, 20, 210, 120}));
  ASSERT_TRUE(top);
  EXPECT_EQ(trace.NumbersOf({WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_MOVE, WM_SIZE}, top),
            (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_MOVE, WM_SIZE}));
  HWND child = trace.Create(WS_CHILD | WS_VISIBLE, top, RECT{0, 0, 100, 200});
  ASSERT_TRUE(child);
  EXPECT_EQ(trace.Numbers(child).front(), UINT(WM_NCCREATE));  // children get no WM_GETMINMAXINFO
  auto size = std::find_if(trace.Messages().begin(), trace.Messages().end(),
                           [&](auto &m) { return m.hwnd == child && m.message == WM_SIZE; });
  ASSERT_NE(size, trace.Messages().end());
  EXPECT_EQ(LOWORD(size->lParam), 100);
  EXPECT_EQ(HIWORD(size->lParam), 200);

  trace.Clear();
  ASSERT_TRUE(DestroyWindow(top));
  std::vector<std::pair<HWND, UINT>> order;
  for (auto &m : trace.Messages())
    if (m.message == WM_DESTROY || m.message == WM_NCDESTROY) order.emplace_back(m.hwnd, m.message);
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                       {top, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {top, WM_NCDESTROY}}));
  EXPECT_EQ(trace.Messages().back().message, UINT(WM_NCDESTROY));
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowTest, RefusedCreationDestroysTheHalfMadeWindow) {
  size_t before = platform::LiveWindowCount();
  HWND parent = Keep(trace.Create(WS_OVERLAPPED));
  trace.SetHandler(nullptr, nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = RefuseCreate;
  wc.lpszClassName = "RefuseCreate";
  RegisterClassA(&wc);
  EXPECT_EQ(CreateWindowExA(0, "refusecreate", "", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(platform::LiveWindowCount(), before + 1);
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(WindowTest, MessagesToDestroyedWindowsFailAndHandlesAreNotReused) {
  HWND first = trace.Create(WS_OVERLAPPED);
  ASSERT_TRUE(PostMessageA(first, WM_USER + 1, 0, 0));
  DestroyWindow(first);
  EXPECT_FALSE(PostMessageA(first, WM_USER + 2, 0, 0));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(SendMessageA(first, WM_USER + 3, 0, 0), 0);
  HWND second = Keep(trace.Create(WS_OVERLAPPED));
  EXPECT_NE(first, second);
  trace.Clear();
  platform::ProcessPendingMessages();
  EXPECT_EQ(trace.Count(WM_USER + 1), 0u);  // posted before, never delivered after
}

TEST_F(WindowTest, PostedMessagesArriveInOrderThroughTheApplicationHook) {
  HWND hwnd = Keep(trace.Create(WS_OVERLAPPED));
  std::vector<UINT> seen;
  auto previous = platform::SetAppMessageHook([&](MSG &msg, bool &handled) {
    seen.push_back(msg.message);
    handled = msg.message == WM_USER + 2;  // swallowed before dispatch
  });
  for (UINT i = 1; i <= 3; ++i) PostMessageA(hwnd, WM_USER + i, i, 0);
  platform::ProcessPendingMessages();
  platform::SetAppMessageHook(previous);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3}));
  EXPECT_EQ(trace.NumbersOf({WM_USER + 1, WM_USER + 2, WM_USER + 3}),
            (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));
}

std::vector<UINT> g_hooked;
HHOOK g_hook;
LRESULT HookProc(int code, WPARAM wParam, LPARAM lParam) {
  g_hooked.push_back(reinterpret_cast<CWPSTRUCT *>(lParam)->message);
  return CallNextHookEx(g_hook, code, wParam, lParam);
}

TEST_F(WindowTest, CallWndProcHookSeesSentMessagesOnly) {
  HWND hwnd = Keep(trace.Create(WS_OVERLAPPED));
  g_hooked.clear();
  g_hook = SetWindowsHookExA(WH_CALLWNDPROC, HookProc, nullptr, GetCurrentThreadId());
  ASSERT_TRUE(g_hook);
  SendMessageA(hwnd, WM_USER + 7, 0, 0);
  PostMessageA(hwnd, WM_USER + 8, 0, 0);
  platform::ProcessPendingMessages();
  UnhookWindowsHookEx(g_hook);
  SendMessageA(hwnd, WM_USER + 9, 0, 0);
  EXPECT_EQ(g_hooked, std::vector<UINT>{WM_USER + 7});
  EXPECT_EQ(trace.Count(WM_USER + 8), 1u);
}

LRESULT Doubling(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER) return LRESULT(wParam * 2);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(WindowTest, SubclassingChainsThroughCallWindowProc) {
  HWND hwnd = Keep(trace.Create(WS_OVERLAPPED));
  trace.SetHandler(hwnd, Doubling);
  static WNDPROC original;
  original = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return CallWindowProcA(original, h, m, w + 1, l);
      })));
  EXPECT_EQ(SendMessageA(hwnd, WM_USER, 20, 0), 42);
  SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
  EXPECT_EQ(SendMessageA(hwnd, WM_USER, 20, 0), 40);
}

LRESULT Echo(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 50) return LRESULT(GetCurrentThreadId());
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST_F(WindowTest, WorkerSendCompletesWhileGuiThreadRunsAModalLoop) {
  HWND hwnd = Keep(trace.Create(WS_OVERLAPPED));
  trace.SetHandler(hwnd, Echo);
  std::atomic<LRESULT> answer{0};
  QEventLoop modal;
  std::thread worker([&] {
    answer = SendMessageA(hwnd, WM_USER + 50, 0, 0);
    QMetaObject::invokeMethod(&modal, [&] { modal.quit(); }, Qt::QueuedConnection);
  });
  QTimer::singleShot(5000, &modal, [&] { modal.quit(); });  // a hang fails, not blocks
  modal.exec();
  worker.join();
  EXPECT_EQ(DWORD(answer.load()), GetCurrentThreadId());
}

TEST_F(WindowTest, WorkerSendCompletesWhileGuiThreadWaits) {
  HWND hwnd = Keep(trace.Create(WS_OVERLAPPED));
  trace.SetHandler(hwnd, Echo);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<LRESULT> answer{0};
  std::thread worker([&] {
    answer = SendMessageA(hwnd, WM_USER + 50, 0, 0);
    SetEvent(done);
  });
  EXPECT_EQ(WaitForSingleObject(done, testing_support::kEventWaitMs), WAIT_OBJECT_0);
  worker.join();
  CloseHandle(done);
  EXPECT_EQ(DWORD(answer.load()), GetCurrentThreadId());
}

TEST_F(WindowTest, SendToAWindowDestroyedBeforeItIsServedReturnsZero) {
  HWND hwnd = trace.Create(WS_OVERLAPPED);
  trace.SetHandler(hwnd, Echo);
  std::atomic<pid_t> workerId{0};
  std::atomic<LRESULT> answer{-1};
  std::thread worker([&] {
    workerId = testing_support::ThreadId();
    answer = SendMessageA(hwnd, WM_USER + 50, 0, 0);
  });
  while (workerId == 0) std::this_thread::yield();
  // The worker has queued its send and waits for the answer; nothing here
  // serves it.
  EXPECT_TRUE(testing_support::WaitForThreadToBlock(workerId));
  DestroyWindow(hwnd);
  platform::ProcessPendingMessages();
  worker.join();
  EXPECT_EQ(answer.load(), 0);
}

TEST_F(WindowTest, TimersFollowThePlatformClockWithoutBacklog) {
  ScopedFakeClock clock;
  HWND hwnd = Keep(trace.Create(WS_OVERLAPPED));
  ASSERT_EQ(SetTimer(hwnd, 7, 20, nullptr), 7u);
  clock.Advance(19);
  platform::ProcessPendingMessages();
  EXPECT_EQ(trace.Count(WM_TIMER, hwnd), 0u);
  clock.Advance(131);  // the loop stalls for several periods
  platform::ProcessPendingMessages();
  EXPECT_EQ(trace.Count(WM_TIMER, hwnd), 1u);
  ASSERT_TRUE(KillTimer(hwnd, 7));
  EXPECT_FALSE(KillTimer(hwnd, 7));
  clock.Advance(40);
  platform::ProcessPendingMessages();
  EXPECT_EQ(trace.Count(WM_TIMER, hwnd), 1u);
}

TEST_F(WindowTest, ModalGetMessageLoopGetsTimersAndQuit) {
  ScopedFakeClock clock;
  HWND hwnd = Keep(trace.Create(WS_OVERLAPPED));
  SetTimer(hwnd, 1, 10, nullptr);
  MSG msg;
  int timers = 0;
  clock.Advance(10);
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    if (msg.message == WM_TIMER && ++timers == 3) PostQuitMessage(5);
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    clock.Advance(10);
  }
  EXPECT_EQ(msg.message, UINT(WM_QUIT));
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_EQ(trace.Count(WM_TIMER, hwnd), 3u);
  KillTimer(hwnd, 1);
}

// A box shown by an event that a message wait let Qt deliver (a posted
// box, in the program's own loop) runs its loop under the wait: it serves
// the queue, as a box shown by a handler does, or nothing the program
// gets (quotes, order returns, timers) is handled until it is answered.
// The control: an event the wait itself delivers leaves the queue to the
// wait, which takes the message rather than having it handled beneath it.
TEST_F(WindowTest, ABoxShownUnderAMessageWaitServesTheQueue) {
  HWND hwnd = Keep(trace.Create(WS_OVERLAPPED));
  struct Wait {
    const char *name;
    bool (*next)(MSG &);  // the next message, taken off the queue
  } waits[] = {
      {"GetMessage", [](MSG &msg) { return GetMessageA(&msg, nullptr, 0, 0) > 0; }},
      {"WaitMessage, then PeekMessage",
       [](MSG &msg) {
         while (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) WaitMessage();
         return msg.message != WM_QUIT;
       }},
  };
  constexpr UINT kOwn = WM_USER + 7, kUnderBox = WM_USER + 8, kAnswered = WM_USER + 9;
  for (const Wait &wait : waits) {
    SCOPED_TRACE(wait.name);
    trace.Clear();
    QMetaObject::invokeMethod(qApp, [hwnd] { PostMessageA(hwnd, kOwn, 0, 0); }, Qt::QueuedConnection);
    MSG msg{};
    while (wait.next(msg) && msg.message != kOwn) DispatchMessageA(&msg);
    EXPECT_EQ(msg.message, kOwn);
    EXPECT_EQ(trace.Count(kOwn), 0u);
    DispatchMessageA(&msg);

    // Once the box is up a message is posted; once it was handled the box
    // is answered. A box that holds the queue is answered after 5 s (a
    // hang fails, not blocks).
    bool posted = false, servedUnderBox = false;
    auto *watch = new QTimer;
    watch->setInterval(5);
    QObject::connect(watch, &QTimer::timeout, [&, watch] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      if (!posted) PostMessageA(hwnd, kUnderBox, 0, 0);
      posted = true;
      servedUnderBox = trace.Count(kUnderBox) > 0;
      if (!servedUnderBox) return;
      watch->stop();
      watch->deleteLater();
      box->buttons().front()->click();
    });
    watch->start();
    QTimer::singleShot(5000, watch, [watch] {
      if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) box->buttons().front()->click();
      watch->deleteLater();
    });
    PostMessageBoxA(nullptr, "写文件失败", "错误", MB_ICONWARNING,
                    [hwnd](int) { PostMessageA(hwnd, kAnswered, 0, 0); });
    while (wait.next(msg) && msg.message != kAnswered) DispatchMessageA(&msg);
    EXPECT_TRUE(posted);
    EXPECT_TRUE(servedUnderBox);
    platform::ProcessPendingMessages();
  }
}

TEST_F(WindowTest, WorkerThreadHasItsOwnQueue) {
  std::atomic<DWORD> workerId{0};
  std::vector<UINT> got;
  std::thread worker([&] {
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the queue exists from here on
    workerId = GetCurrentThreadId();
    while (GetMessageA(&msg, nullptr, 0, 0)) got.push_back(msg.message);
  });
  while (!workerId) std::this_thread::yield();
  EXPECT_TRUE(PostThreadMessageA(workerId, WM_USER + 1, 0, 0));
  EXPECT_TRUE(PostThreadMessageA(workerId, WM_QUIT, 0, 0));
  worker.join();
  EXPECT_EQ(got, std::vector<UINT>{WM_USER + 1});
  EXPECT_FALSE(PostThreadMessageA(workerId, WM_USER + 2, 0, 0));
}

TEST_F(WindowTest, SizeMoveFocusAndCapture) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200}));
  HWND a = trace.Create(WS_CHILD | WS_VISIBLE, top, RECT{0, 0, 50, 50});
  HWND b = trace.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, top, RECT{60, 0, 110, 50});
  trace.Clear();
  MoveWindow(a, 5, 6, 100, 200, TRUE);
  EXPECT_EQ(trace.NumbersOf({WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}, a),
            (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
  RECT client;
  GetClientRect(b, &client);
  EXPECT_EQ(client.right, 48);  // a one-pixel border on each side

  trace.Clear();
  SetFocus(a);
  SetFocus(b);
  EXPECT_EQ(GetFocus(), b);
  // The shown top-level window took the focus when it was activated.
  ASSERT_EQ(trace.NumbersOf({WM_SETFOCUS, WM_KILLFOCUS}),
            (std::vector<UINT>{WM_KILLFOCUS, WM_SETFOCUS, WM_KILLFOCUS, WM_SETFOCUS}));
  EXPECT_EQ(trace.Messages().back().wParam, reinterpret_cast<WPARAM>(a));

  SetCapture(a);
  EXPECT_EQ(GetCapture(), a);
  trace.Clear();
  SetCapture(b);
  ASSERT_EQ(trace.Count(WM_CAPTURECHANGED, a), 1u);
  ReleaseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(trace.Count(WM_CAPTURECHANGED, b), 1u);
}

// Overlapping children are drawn and hit in the order SetWindowPos gives
// them, not in the order they were made.
TEST_F(WindowTest, TheZOrderOfChildrenIsTheOrderOnScreen) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200}));
  HWND a = trace.Create(WS_CHILD | WS_VISIBLE, top, RECT{0, 0, 100, 100});
  HWND b = trace.Create(WS_CHILD | WS_VISIBLE, top, RECT{0, 0, 100, 100});
  HWND c = trace.Create(WS_CHILD | WS_VISIBLE, top, RECT{0, 0, 100, 100});
  // Bottom to top as Qt stacks them.
  const auto stacked = [&] {
    std::vector<HWND> order;
    for (QObject *o : platform::WidgetFromHandle(top)->children())
      for (HWND h : {a, b, c})
        if (o == platform::WidgetFromHandle(h)) order.push_back(h);
    return order;
  };
  struct Case {
    HWND window, after;
    UINT flags;
    std::vector<HWND> order;
  } cases[] = {
      {a, HWND_TOP, 0, {b, c, a}},
      {a, HWND_BOTTOM, 0, {a, b, c}},
      {c, a, 0, {c, a, b}},
      {b, HWND_TOP, SWP_NOZORDER, {c, a, b}},
      {a, HWND_TOP, 0, {c, b, a}},
      {c, a, 0, {b, c, a}},
  };
  for (const Case &k : cases) {
    SetWindowPos(k.window, k.after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | k.flags);
    EXPECT_EQ(stacked(), k.order) << (&k - cases);
  }
}

TEST_F(WindowTest, QtMouseInputBecomesWindowsMessages) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200}));
  QWidget *widget = platform::WidgetFromHandle(top);
  ASSERT_TRUE(widget);
  auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    QPointF local(30, 40);
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, mods);
    QApplication::sendEvent(widget, &event);
  };
  trace.Clear();
  send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  send(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  send(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::ShiftModifier);
  platform::ProcessPendingMessages();
  auto mouse = trace.NumbersOf({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN}, top);
  EXPECT_EQ(mouse, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN}));
  auto down = std::find_if(trace.Messages().begin(), trace.Messages().end(),
                           [](auto &m) { return m.message == WM_LBUTTONDOWN; });
  EXPECT_EQ(down->wParam, WPARAM(MK_LBUTTON | MK_CONTROL));
  EXPECT_EQ(GET_X_LPARAM(down->lParam), 30);
  EXPECT_EQ(GET_Y_LPARAM(down->lParam), 40);
}

// A mouse press taken more than a second after the user made it (the
// program held in a call that waits, or stopped) presses nothing: the
// screen it was made on has changed since. Its time is the display's (X
// server time), against the program's clock when it reads and takes it.
// What else the mouse did in the stall (the release, moves) still comes.
TEST_F(WindowTest, PressesTakenLongAfterTheyWereMadeAreDropped) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200}));
  QWidget *widget = platform::WidgetFromHandle(top);
  ASSERT_TRUE(widget);
  struct Case {
    const char *what;
    ulong displayTime;  // of the move that comes before the press, read at once
    uint64_t unread;    // how long the press waited to be read
    uint64_t queued;    // and then to be taken from the queue
    bool pressed;
  } cases[] = {
      {"read and taken at once", 5000000, 0, 0, true},
      {"read 900 ms late", 5000000, 900, 0, true},
      {"read 1100 ms late", 5000000, 1100, 0, false},
      {"read after a 30 s call", 5000000, 30000, 0, false},
      {"read at once, taken 2 s later", 5000000, 0, 2000, false},
      {"read 600 ms late, taken 600 ms later", 5000000, 600, 600, false},
      {"the display's clock wraps, read at once", 0xFFFFFFC0u, 0, 0, true},
      {"the display's clock wraps, read 2 s late", 0xFFFFFFC0u, 2000, 0, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ScopedFakeClock clock;  // each case learns the display's clock afresh
    BeepRecorder beeps;
    const QPointF local(30, 40);
    const auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, ulong at) {
      QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
      event.setTimestamp(at);
      QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, k.displayTime);
    platform::ProcessPendingMessages();
    trace.Clear();
    // A click and a wheel step 100 ms after the move, read as the case says.
    const ulong made = ulong(uint32_t(k.displayTime + 100));
    clock.Advance(100 + k.unread);
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, made);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, made + 80);
    send(QEvent::MouseButtonDblClick, Qt::RightButton, Qt::RightButton, made + 90);
    QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    wheel.setTimestamp(made + 95);
    QApplication::sendEvent(widget, &wheel);
    send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, made + 99);
    clock.Advance(k.queued);
    platform::ProcessPendingMessages();
    const size_t presses = k.pressed ? 1 : 0;
    EXPECT_EQ(trace.Count(WM_LBUTTONDOWN, top), presses);
    EXPECT_EQ(trace.Count(WM_RBUTTONDOWN, top) + trace.Count(WM_RBUTTONDBLCLK, top), presses);
    EXPECT_EQ(trace.Count(WM_MOUSEWHEEL, top), presses);
    EXPECT_EQ(trace.Count(WM_LBUTTONUP, top), 1u);
    EXPECT_EQ(trace.Count(WM_MOUSEMOVE, top), 1u);
    // Each button press dropped is heard (the wheel's step is not).
    EXPECT_EQ(beeps.Count(), 2 - 2 * presses);
  }
}

// The display's clock runs at its own rate (another machine's, drifting, or
// set): a press read as soon as it was made is taken however far that clock
// went from the program's since the last event, a press read late is not,
// and the estimate goes on from what the display said (a press read at
// once a second later is taken with the display silent).
TEST_F(WindowTest, PressesReadAtOnceAreTakenHoweverTheDisplaysClockDrifts) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200}));
  QWidget *widget = platform::WidgetFromHandle(top);
  ASSERT_TRUE(widget);
  constexpr uint64_t kThreeHours = 3 * 3600 * 1000;
  struct Case {
    const char *what;
    int ppm;          // how much slower the display's clock runs (negative: faster)
    uint64_t unread;  // how long the press waited to be read, three hours on
    uint64_t queued;  // and then to be taken from the queue
    bool pressed;
  } cases[] = {
      {"in step, read at once", 0, 0, 0, true},
      {"in step, read 1100 ms late", 0, 1100, 0, false},
      {"200 ppm slow, read at once", 200, 0, 0, true},
      {"200 ppm slow, read at once, taken 600 ms later", 200, 0, 600, true},
      {"200 ppm slow, read 1100 ms late", 200, 1100, 0, false},
      {"200 ppm slow, read 600 ms late, taken 600 ms later", 200, 600, 600, false},
      {"a tenth slow, read at once", 100000, 0, 0, true},
      {"200 ppm fast, read at once", -200, 0, 0, true},
      {"200 ppm fast, read 1100 ms late", -200, 1100, 0, false},
      {"a tenth fast, read 1100 ms late", -100000, 1100, 0, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ScopedFakeClock clock;
    ScopedDisplayClock display(5000000, k.ppm);
    const QPointF local(30, 40);
    const auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, uint32_t at) {
      QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
      event.setTimestamp(at);
      QApplication::sendEvent(widget, &event);
    };
    // The mouse moved onto the button, then a click and a wheel step, made
    // from now on and read as they are made, or once `unread` has passed.
    const auto click = [&](uint64_t unread) {
      const uint64_t start = clock.TickMs();
      const uint32_t made = display.Now();
      const auto read = [&](int64_t after) {
        clock.Advance(start + uint64_t(std::max<int64_t>(after, int64_t(unread))) - clock.TickMs());
        return made + uint32_t(after);
      };
      send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, read(-20));
      send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, read(0));
      send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, read(80));
      QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      wheel.setTimestamp(read(90));
      QApplication::sendEvent(widget, &wheel);
    };
    send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, display.Now());
    platform::ProcessPendingMessages();
    trace.Clear();
    clock.Advance(kThreeHours);
    click(k.unread);
    clock.Advance(k.queued);
    platform::ProcessPendingMessages();
    const size_t presses = k.pressed ? 1 : 0;
    EXPECT_EQ(trace.Count(WM_LBUTTONDOWN, top), presses);
    EXPECT_EQ(trace.Count(WM_MOUSEWHEEL, top), presses);
    EXPECT_EQ(trace.Count(WM_LBUTTONUP, top), 1u);

    display.answers = false;
    trace.Clear();
    clock.Advance(1000);
    click(0);
    platform::ProcessPendingMessages();
    EXPECT_EQ(trace.Count(WM_LBUTTONDOWN, top), 1u) << "a second on";
  }
}

// A display that cannot tell its clock (no answer in time, no connection
// yet) leaves a press to the estimate: what its clock may have drifted
// since the estimate was learned is no wait, so a press read at once is
// taken after 25 minutes of a clock 1% slow, and so is the next one read
// at once a second later; a press read late is still dropped.
TEST_F(WindowTest, APressReadAtOnceIsTakenWhenTheDisplayCannotTellItsClock) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200}));
  QWidget *widget = platform::WidgetFromHandle(top);
  ASSERT_TRUE(widget);
  constexpr uint64_t kMinute = 60000;
  struct Case {
    const char *what;
    bool answers;
    uint64_t quiet;    // since the display's clock was last seen
    int ppm;           // how much slower the display's clock runs
    uint64_t unread;   // how long the press waited to be read
    bool pressed;
  } cases[] = {
      {"silent, 25 minutes 1% slow, read at once", false, 25 * kMinute, 10000, 0, true},
      {"silent, a minute on, read after a 30 s call", false, kMinute, 0, 30000, false},
      {"silent, the estimate fresh, read 1100 ms late", false, 100, 0, 1100, false},
      {"answering, a minute on, read 1100 ms late", true, kMinute, 0, 1100, false},
      {"answering, 25 minutes 1% slow, read at once", true, 25 * kMinute, 10000, 0, true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ScopedFakeClock clock;
    ScopedDisplayClock display(5000000, k.ppm);
    const QPointF local(30, 40);
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons, uint32_t at) {
      const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
      event.setTimestamp(at);
      QApplication::sendEvent(widget, &event);
    };
    // A move onto the window, a click made from now on and read once `unread` passed.
    const auto click = [&](uint64_t unread) {
      const uint32_t made = display.Now();
      clock.Advance(unread);
      send(QEvent::MouseMove, Qt::NoButton, made);
      send(QEvent::MouseButtonPress, Qt::LeftButton, made + 20);
      send(QEvent::MouseButtonRelease, Qt::NoButton, made + 100);
    };
    send(QEvent::MouseMove, Qt::NoButton, display.Now());
    platform::ProcessPendingMessages();
    trace.Clear();
    display.answers = k.answers;
    clock.Advance(k.quiet);
    click(k.unread);
    platform::ProcessPendingMessages();
    EXPECT_EQ(trace.Count(WM_LBUTTONDOWN, top), k.pressed ? 1u : 0u);
    EXPECT_EQ(trace.Count(WM_LBUTTONUP, top), 1u);

    trace.Clear();
    clock.Advance(1000);
    click(0);
    platform::ProcessPendingMessages();
    EXPECT_EQ(trace.Count(WM_LBUTTONDOWN, top), 1u) << "a second on";
  }
}

// A double click whose first press was dropped as taken too late is
// dropped with it, though its second press was made within the second: a
// window would take it as a press, and its release click what the screen
// shows now. Each press dropped beeps.
TEST_F(WindowTest, TheSecondPressOfADoubleClickGoesWithItsDroppedFirst) {
  WNDCLASSA plain{};
  plain.lpfnWndProc = DefWindowProcA;
  plain.lpszClassName = "KivoNoDoubleClicks";
  RegisterClassA(&plain);
  HWND doubles = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200}));
  HWND singles = Keep(CreateWindowExA(0, "KivoNoDoubleClicks", "", WS_OVERLAPPED | WS_VISIBLE, 400, 0, 300, 200,
                                      nullptr, nullptr, nullptr, nullptr));
  trace.Attach(singles);
  struct Case {
    const char *what;
    HWND window;
    uint64_t unread;  // how long the first press waited to be read; the second was made 300 ms after it
    size_t downs, doubleClicks, beeps;
  } cases[] = {
      {"read at once", doubles, 0, 1, 1, 0},
      {"first read 900 ms late, second 600", doubles, 900, 1, 1, 0},
      {"first read 1100 ms late, second 800", doubles, 1100, 0, 0, 2},
      {"read at once, a window without double clicks", singles, 0, 2, 0, 0},
      {"first read 1100 ms late, second 800, a window without double clicks", singles, 1100, 0, 0, 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ScopedFakeClock clock;
    BeepRecorder beeps;
    QWidget *widget = platform::WidgetFromHandle(k.window);
    ASSERT_TRUE(widget);
    const QPointF local(30, 40);
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons, ulong at) {
      const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons, Qt::NoModifier);
      event.setTimestamp(at);
      QApplication::sendEvent(widget, &event);
    };
    // Each event read as it is made, or once the first press waited `unread`.
    const uint64_t start = clock.TickMs();
    const auto read = [&](uint64_t after) {
      clock.Advance(start + std::max(after, after ? 100 + k.unread : 0) - clock.TickMs());
      return ulong(5000000 + after);
    };
    send(QEvent::MouseMove, Qt::NoButton, read(0));
    platform::ProcessPendingMessages();
    trace.Clear();
    // As Qt gives a double click: the second press comes as the double click alone.
    send(QEvent::MouseButtonPress, Qt::LeftButton, read(100));
    send(QEvent::MouseButtonRelease, Qt::NoButton, read(180));
    send(QEvent::MouseButtonDblClick, Qt::LeftButton, read(400));
    send(QEvent::MouseButtonRelease, Qt::NoButton, read(480));
    platform::ProcessPendingMessages();
    EXPECT_EQ(trace.Count(WM_LBUTTONDOWN, k.window), k.downs);
    EXPECT_EQ(trace.Count(WM_LBUTTONDBLCLK, k.window), k.doubleClicks);
    EXPECT_EQ(trace.Count(WM_LBUTTONUP, k.window), 2u);
    EXPECT_EQ(beeps.Count(), k.beeps);
  }
}

// The same for a button of a box, which Qt draws and clicks itself.
TEST_F(WindowTest, ABoxsButtonPressedLongBeforeItIsReadIsNotClicked) {
  struct Case {
    const char *what;
    int ppm;               // how much slower the display's clock runs
    uint64_t before;       // since the display's clock was last seen
    uint64_t unread;       // how long the press waited to be read
    bool doubleClick;      // a second press 300 ms after the first, as a double click
    int clicks;
    size_t beeps;
  } cases[] = {
      {"read at once", 0, 100, 0, false, 1, 0},
      {"read 2 s late", 0, 100, 2000, false, 0, 1},
      {"200 ppm slow, three hours on, read at once", 200, 3 * 3600 * 1000, 0, false, 1, 0},
      {"a double click read at once", 0, 100, 0, true, 2, 0},
      {"a double click, first read 1100 ms late, second 800", 0, 100, 1100, true, 0, 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    ScopedFakeClock clock;
    ScopedDisplayClock display(7000000, k.ppm);
    BeepRecorder beeps;
    QPushButton button("是");
    button.resize(80, 24);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    const QPointF local(10, 10);
    const auto send = [&](QEvent::Type type, Qt::MouseButton pressed, ulong at) {
      const Qt::MouseButton changed = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
      QMouseEvent event(type, local, button.mapToGlobal(local), changed, pressed, Qt::NoModifier);
      event.setTimestamp(at);
      QApplication::sendEvent(&button, &event);
    };
    send(QEvent::MouseMove, Qt::NoButton, display.Now());
    clock.Advance(k.before);
    // Each event read as it is made, or once the first press waited `unread`.
    const uint64_t start = clock.TickMs();
    const ulong made = display.Now();
    const auto read = [&](uint64_t after) {
      clock.Advance(start + std::max(after, k.unread) - clock.TickMs());
      return made + after;
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton, read(0));
    send(QEvent::MouseButtonRelease, Qt::NoButton, read(80));
    if (k.doubleClick) {
      send(QEvent::MouseButtonDblClick, Qt::LeftButton, read(300));
      send(QEvent::MouseButtonRelease, Qt::NoButton, read(380));
    }
    EXPECT_EQ(clicks, k.clicks);
    EXPECT_EQ(beeps.Count(), k.beeps);
  }
}

TEST_F(WindowTest, WheelAndTrackedMouseLeave) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200}));
  HWND child = trace.Create(WS_CHILD | WS_VISIBLE, top, RECT{10, 10, 110, 110});
  QWidget *widget = platform::WidgetFromHandle(child);
  QPointF local(5, 6);
  QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ShiftModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
  TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, child, 0};
  ASSERT_TRUE(TrackMouseEvent(&track));
  trace.Clear();
  platform::ProcessPendingMessages();
  // The child passes the unhandled wheel on to its parent, as the default does.
  ASSERT_EQ(trace.Count(WM_MOUSEWHEEL, child), 1u);
  EXPECT_EQ(trace.Count(WM_MOUSEWHEEL, top), 1u);
  auto it = std::find_if(trace.Messages().begin(), trace.Messages().end(),
                         [&](auto &m) { return m.message == WM_MOUSEWHEEL; });
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(it->wParam), -120);
  EXPECT_EQ(LOWORD(it->wParam), MK_SHIFT);
  // The mouse is not over the child here, so tracking ends at once with one leave.
  EXPECT_EQ(trace.Count(WM_MOUSELEAVE, child), 1u);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(widget, &leave);
  platform::ProcessPendingMessages();
  EXPECT_EQ(trace.Count(WM_MOUSELEAVE, child), 1u);
}

// A window disabled under a modal dialog takes no mouse input, and neither
// do its children, nor can they have the keyboard; enabled again, both do.
TEST_F(WindowTest, ChildrenOfADisabledWindowTakeNoMouseInput) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200}));
  HWND child = trace.Create(WS_CHILD | WS_VISIBLE, top, RECT{10, 10, 200, 100});
  platform::ProcessPendingMessages();
  QWidget *widget = platform::WidgetFromHandle(child);
  ASSERT_TRUE(widget);
  auto click = [&] {
    trace.Clear();
    QPointF local(20, 20);
    QMouseEvent press(QEvent::MouseButtonPress, local, widget->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, widget->mapToGlobal(local), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    QWheelEvent wheel(local, widget->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    platform::ProcessPendingMessages();
    return trace.Count(WM_LBUTTONDOWN, child) + trace.Count(WM_MOUSEWHEEL, child);
  };
  SetFocus(top);
  EnableWindow(top, FALSE);
  EXPECT_EQ(click(), 0u);
  EXPECT_EQ(SetFocus(child), nullptr);
  EXPECT_EQ(GetFocus(), top);
  EnableWindow(top, TRUE);
  EXPECT_EQ(click(), 2u);
  EXPECT_EQ(SetFocus(child), top);
  EXPECT_EQ(GetFocus(), child);
}

// A synthesised press and release land where the cursor is, as the user's
// would: the window under it in client coordinates, the capturing window
// wherever the cursor is, nothing over a disabled window or over no window.
// WindowFromPoint names the window a press would reach.
TEST_F(WindowTest, SynthesisedButtonsGoWhereTheCursorIs) {
  // Undecorated: the desktop puts no frame of its own around it.
  HWND top = Keep(trace.Create(WS_POPUP | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200}));
  HWND child = trace.Create(WS_CHILD | WS_VISIBLE, top, RECT{10, 10, 200, 100});
  HWND other = trace.Create(WS_CHILD | WS_VISIBLE, top, RECT{210, 10, 290, 100});
  platform::ProcessPendingMessages();
  POINT inChild{7, 9}, inOther{5, 5};
  ClientToScreen(child, &inChild);
  ClientToScreen(other, &inOther);
  EXPECT_EQ(WindowFromPoint(inChild), child);
  EXPECT_EQ(WindowFromPoint(inOther), other);
  EXPECT_EQ(WindowFromPoint(POINT{5000, 5000}), nullptr);
  auto click = [&](POINT at) {
    ASSERT_TRUE(SetCursorPos(at.x, at.y));
    POINT now{};
    ASSERT_TRUE(GetCursorPos(&now));
    ASSERT_EQ(now.x, at.x);
    ASSERT_EQ(now.y, at.y);
    trace.Clear();
    mouse_event(MOUSEEVENTF_LEFTDOWN | MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    platform::ProcessPendingMessages();
  };
  click(inChild);
  ASSERT_EQ(trace.NumbersOf({WM_LBUTTONDOWN, WM_LBUTTONUP}, child), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  const auto &down = *std::find_if(trace.Messages().begin(), trace.Messages().end(),
                                   [](auto &m) { return m.message == WM_LBUTTONDOWN; });
  EXPECT_EQ(down.wParam & MK_LBUTTON, WPARAM(MK_LBUTTON));
  EXPECT_EQ(GET_X_LPARAM(down.lParam), 7);
  EXPECT_EQ(GET_Y_LPARAM(down.lParam), 9);
  const auto &up = *std::find_if(trace.Messages().begin(), trace.Messages().end(),
                                 [](auto &m) { return m.message == WM_LBUTTONUP; });
  EXPECT_EQ(up.wParam & MK_LBUTTON, 0u);

  SetCapture(child);
  click(inOther);
  EXPECT_EQ(trace.Count(WM_LBUTTONDOWN, child), 1u) << "the capture takes it";
  EXPECT_EQ(trace.Count(WM_LBUTTONDOWN, other), 0u);
  ReleaseCapture();
  click(inOther);
  EXPECT_EQ(trace.Count(WM_LBUTTONDOWN, other), 1u);

  EnableWindow(top, FALSE);
  click(inChild);
  EXPECT_EQ(trace.Count(WM_LBUTTONDOWN, child) + trace.Count(WM_LBUTTONUP, child), 0u);
  EnableWindow(top, TRUE);
  click(POINT{5000, 5000});
  EXPECT_EQ(trace.Count(WM_LBUTTONDOWN), 0u);
}

TEST_F(WindowTest, KeyPressesBecomeKeyDownThenCharacters) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200}));
  SetFocus(top);
  QWidget *widget = platform::WidgetFromHandle(top);
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
    WPARAM vk;
    std::vector<WPARAM> chars;
  };
  const Case cases[] = {
      {Qt::Key_A, Qt::NoModifier, "a", 'A', {'a'}},
      {Qt::Key_A, Qt::ShiftModifier, "A", 'A', {'A'}},
      {Qt::Key_A, Qt::ControlModifier, "", 'A', {1}},  // Ctrl+letter types a control character
      {Qt::Key_5, Qt::KeypadModifier, "5", VK_NUMPAD0 + 5, {'5'}},
      {Qt::Key_Return, Qt::NoModifier, "\r", VK_RETURN, {'\r'}},
      {Qt::Key_Up, Qt::NoModifier, "", VK_UP, {}},
      {Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)), VK_DELETE, {}},
      {Qt::Key_Tab, Qt::NoModifier, "\t", VK_TAB, {'\t'}},
  };
  for (const Case &c : cases) {
    trace.Clear();
    QKeyEvent press(QEvent::KeyPress, c.key, c.mods, c.text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, c.key, c.mods, c.text);
    QApplication::sendEvent(widget, &release);
    platform::ProcessPendingMessages();
    std::vector<WPARAM> chars;
    WPARAM vk = 0;
    for (auto &m : trace.Messages()) {
      if (m.message == WM_CHAR) chars.push_back(m.wParam);
      if (m.message == WM_KEYDOWN) vk = m.wParam;
    }
    EXPECT_EQ(vk, c.vk) << c.key;
    EXPECT_EQ(chars, c.chars) << c.key;
    EXPECT_EQ(trace.NumbersOf({WM_KEYDOWN, WM_CHAR, WM_KEYUP}).back(), UINT(WM_KEYUP));
  }
  // F10 is a system key, as on the desktop.
  trace.Clear();
  QKeyEvent f10(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
  QApplication::sendEvent(widget, &f10);
  QKeyEvent f10up(QEvent::KeyRelease, Qt::Key_F10, Qt::NoModifier);
  QApplication::sendEvent(widget, &f10up);
  platform::ProcessPendingMessages();
  EXPECT_EQ(trace.NumbersOf({WM_KEYDOWN, WM_SYSKEYDOWN, WM_KEYUP, WM_SYSKEYUP}),
            (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYUP}));
  // A Chinese character committed by an input method arrives as its two GBK bytes.
  trace.Clear();
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("\xE4\xB8\xAD"));  // 中 = D6 D0 in GBK
  QApplication::sendEvent(widget, &commit);
  platform::ProcessPendingMessages();
  std::vector<WPARAM> chars;
  for (auto &m : trace.Messages())
    if (m.message == WM_CHAR) chars.push_back(m.wParam);
  EXPECT_EQ(chars, (std::vector<WPARAM>{0xD6, 0xD0}));
}

// A held key: every key-down after the first carries the previous-key-state
// bit, from the keys the platform saw go down, however Qt delivers the
// keyboard's repeats: as presses it does not mark, as a release and a press
// with one time stamp (the X server's repeat), or as a pair it marks (no
// key-up then, as on the desktop). A release with its own time stamp ends
// the hold, and the next press is fresh.
TEST_F(WindowTest, AHeldKeysRepeatsCarryThePreviousKeyState) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200}));
  SetFocus(top);
  QWidget *widget = platform::WidgetFromHandle(top);
  ulong now = 5000;
  auto send = [&](QEvent::Type type, bool qtRepeat) {
    QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, "\r", qtRepeat);
    event.setTimestamp(now);
    QApplication::sendEvent(widget, &event);
  };
  const struct Case {
    const char *name;
    bool releaseFirst;  // each repeat is a release and a press
    bool qtRepeat;      // which Qt marks as a repeat
    std::vector<UINT> messages;
  } cases[] = {
      {"unmarked presses", false, false, {WM_KEYDOWN, WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP}},
      {"release-press pairs with one time stamp", true, false,
       {WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN, WM_KEYUP}},
      {"pairs Qt marks", true, true, {WM_KEYDOWN, WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    trace.Clear();
    now += 1000;
    send(QEvent::KeyPress, false);
    for (int i = 0; i < 2; ++i) {
      now += 40;
      if (c.releaseFirst) send(QEvent::KeyRelease, c.qtRepeat);
      send(QEvent::KeyPress, c.qtRepeat);
    }
    now += 40;
    send(QEvent::KeyRelease, false);
    platform::ProcessPendingMessages();
    EXPECT_EQ(trace.NumbersOf({WM_KEYDOWN, WM_KEYUP}, top), c.messages);
    std::vector<bool> repeats;
    for (auto &m : trace.Messages())
      if (m.message == WM_KEYDOWN) repeats.push_back((m.lParam >> 30) & 1);
    EXPECT_EQ(repeats, (std::vector<bool>{false, true, true}));
  }
}

// Only the keyboard moves the key-state table: a key-down or key-up that
// code posts (a report's double-click posts Ctrl and Enter) holds nothing
// down and releases nothing.
TEST_F(WindowTest, OnlyTheKeyboardChangesTheKeyState) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200}));
  SetFocus(top);
  QWidget *widget = platform::WidgetFromHandle(top);
  auto key = [&](QEvent::Type type, Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(type, Qt::Key_Control, modifiers);
    QApplication::sendEvent(widget, &event);
    platform::ProcessPendingMessages();
  };
  auto post = [&](UINT message) {
    PostMessageA(top, message, VK_CONTROL, 0);
    platform::ProcessPendingMessages();
  };
  post(WM_KEYDOWN);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0) << "a posted key-down";
  key(QEvent::KeyPress, Qt::ControlModifier);
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  post(WM_KEYUP);
  EXPECT_LT(GetKeyState(VK_CONTROL), 0) << "a posted key-up";
  key(QEvent::KeyRelease, Qt::NoModifier);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

// Keys held while the keyboard goes to a window the program does not see
// into (another program's, a Qt dialog) are released there unseen: when it
// comes back, none is held and the next press is a fresh one, even when Qt
// marks it as a repeat (Qt saw the held key's repeats, not its release).
TEST_F(WindowTest, KeysReleasedElsewhereAreNotHeldWhenTheKeyboardComesBack) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 200}));
  QWidget *widget = platform::WidgetFromHandle(top);
  QWidget elsewhere;
  elsewhere.setGeometry(400, 0, 100, 100);
  elsewhere.show();
  auto activate = [](QWidget *window) {
    window->activateWindow();
    platform::ProcessPendingMessages();
    ASSERT_EQ(QApplication::activeWindow(), window);
  };
  ulong now = 100;
  auto key = [&](QEvent::Type type, int code, Qt::KeyboardModifiers modifiers, bool qtRepeat = false) {
    QKeyEvent event(type, code, modifiers, code == Qt::Key_Return ? "\r" : "", qtRepeat);
    event.setTimestamp(now += 20);
    QApplication::sendEvent(widget, &event);
    platform::ProcessPendingMessages();
  };
  for (bool marked : {false, true}) {
    SCOPED_TRACE(marked ? "the fresh press marked by Qt" : "the fresh press unmarked");
    activate(widget);
    SetFocus(top);
    key(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    key(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    // The X server's repeat of the held Enter, a pair Qt marks.
    key(QEvent::KeyRelease, Qt::Key_Return, Qt::ControlModifier, true);
    key(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier, true);
    activate(&elsewhere);
    activate(widget);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    EXPECT_GE(GetKeyState(VK_RETURN), 0);
    trace.Clear();
    key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, marked);
    std::vector<bool> repeats;
    for (auto &m : trace.Messages())
      if (m.message == WM_KEYDOWN) repeats.push_back((m.lParam >> 30) & 1);
    EXPECT_EQ(repeats, std::vector<bool>{false});
    EXPECT_LT(GetKeyState(VK_RETURN), 0);
    key(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
  }
}

// Characters handed back to a wrapped editor: two GBK bytes make one
// character, and a character that is filtered out (a control character, a
// value past a byte) drops a half character waiting for its second byte.
TEST_F(WindowTest, ReplayedCharactersJoinDoubleBytesAndAFilteredOneDropsAHalf) {
  HWND host = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 200, 40}));
  auto *edit = new QLineEdit;
  platform::WrapQtWidget(host, edit);
  for (WPARAM c : {WPARAM('a'), WPARAM(0xD6), WPARAM(0xD0), WPARAM(0xB0), WPARAM('\r'), WPARAM('b'), WPARAM(0xB0),
                   WPARAM(0x141), WPARAM('c')})
    platform::ReplayChar(host, c);
  EXPECT_EQ(edit->text(), QString::fromUtf8("a\xE4\xB8\xAD" "bc"));  // a中bc
}

// An edit hands a navigation key that reaches its default handling back
// to its line editor; one the line editor has no use for (Down in a single
// line) ends there, and does not come back as a new key-down (which the edit
// would hand back again, and so on without end).
TEST_F(WindowTest, AKeyHandedBackToAnEditorThatIgnoresItEndsThere) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 100}));
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 10, 10, 200, 24, top, nullptr, nullptr, nullptr);
  ASSERT_TRUE(edit);
  SetFocus(edit);
  platform::ProcessPendingMessages();
  static int keyDowns;
  static WNDPROC original;
  keyDowns = 0;
  original = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_KEYDOWN) ++keyDowns;
        return CallWindowProcA(original, h, m, w, l);
      })));
  for (WPARAM key : {WPARAM(VK_DOWN), WPARAM(VK_UP), WPARAM(VK_PRIOR), WPARAM(VK_NEXT)}) {
    keyDowns = 0;
    SendMessageA(edit, WM_KEYDOWN, key, 1);
    // A bounded pump: the loop, if it were there, never lets the queue empty.
    for (int i = 0; i < 20; ++i) {
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
        if (keyDowns > 5) break;
      }
      if (keyDowns > 5) break;
    }
    EXPECT_EQ(keyDowns, 1) << "key " << key;
  }
  // A key the editor takes still works.
  SetWindowTextA(edit, "abc");
  SendMessageA(edit, WM_KEYDOWN, VK_HOME, 1);
  SendMessageA(edit, WM_CHAR, 'x', 1);
  char text[16] = {};
  GetWindowTextA(edit, text, sizeof text);
  EXPECT_STREQ(text, "xabc");
  SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
}

// A double click in an edit selects the run of text between blanks that it
// falls in, as the system's edit does: a price with its decimals, a date
// with its dashes; right of the text, the last run; on blanks, the blanks.
TEST_F(WindowTest, ADoubleClickInAnEditSelectsTheRunBetweenBlanks) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 300, 100}));
  HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 10, 10, 260, 24, top, nullptr, nullptr, nullptr);
  auto *line = qobject_cast<QLineEdit *>(platform::WrappedWidget(edit));
  ASSERT_TRUE(line);
  const struct {
    const char *text;
    int at;  // the character clicked; -1 right of the text
    const char *selected;
  } cases[] = {
      {"514.56", 4, "514.56"},    {"514.56", 1, "514.56"},   {"514.56", -1, "514.56"},
      {"3490 -0.5", 7, "-0.5"},   {"3490 -0.5", 2, "3490"},  {"2024-01-15 10:20", 6, "2024-01-15"},
      {"a  b", 2, "  "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.at));
    SetWindowTextA(edit, c.text);
    platform::ProcessPendingMessages();
    // Inside the character: left of its middle, where the editor puts the
    // cursor before it.
    int x = line->width() - 2;
    if (c.at >= 0)
      for (x = 0; x < line->width() && line->cursorPositionAt(QPoint(x, line->height() / 2)) <= c.at; ++x) {
      }
    const QPointF at(x - 1, line->height() / 2);
    // As Qt gives a double click: the second press comes as the double click alone.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
      const bool down = type != QEvent::MouseButtonRelease;
      QMouseEvent event(type, at, line->mapToGlobal(at), Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QApplication::sendEvent(line, &event);
    }
    platform::ProcessPendingMessages();
    EXPECT_EQ(line->selectedText().toStdString(), c.selected);
  }
}

TEST_F(WindowTest, PaintingValidatesAndDrawsIntoThePersistentImage) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 64, 32}));
  platform::ProcessPendingMessages();
  EXPECT_EQ(trace.Count(WM_PAINT, top), 1u);
  RECT update;
  EXPECT_FALSE(GetUpdateRect(top, &update, FALSE));
  InvalidateRect(top, nullptr, TRUE);
  InvalidateRect(top, nullptr, TRUE);  // merged into one paint
  EXPECT_TRUE(GetUpdateRect(top, &update, FALSE));
  EXPECT_EQ(update.right, 64);
  platform::ProcessPendingMessages();
  EXPECT_EQ(trace.Count(WM_PAINT, top), 2u);
  EXPECT_EQ(trace.Count(WM_ERASEBKGND, top), 2u);
}

TEST_F(WindowTest, ABorderIsPaintedFirstWhenItIsNew) {
  HWND top = Keep(trace.Create(WS_OVERLAPPED | WS_VISIBLE, nullptr, RECT{0, 0, 200, 100}));
  HWND edged = Keep(trace.Create(WS_CHILD | WS_VISIBLE, top, RECT{10, 10, 70, 40}, WS_EX_STATICEDGE));
  HWND plain = Keep(trace.Create(WS_CHILD | WS_VISIBLE, top, RECT{80, 10, 140, 40}));
  platform::ProcessPendingMessages();
  EXPECT_EQ(trace.Count(WM_NCPAINT, edged), 1u);
  EXPECT_EQ(trace.Count(WM_NCPAINT, plain), 0u);
  EXPECT_EQ(trace.Count(WM_NCPAINT, top), 0u);
  // A plain repaint of the client area leaves the border as it is.
  InvalidateRect(edged, nullptr, TRUE);
  platform::ProcessPendingMessages();
  EXPECT_EQ(trace.Count(WM_NCPAINT, edged), 1u);
  // A new size, a changed frame: painted again.
  SetWindowPos(edged, nullptr, 0, 0, 50, 20, SWP_NOMOVE | SWP_NOZORDER);
  platform::ProcessPendingMessages();
  EXPECT_EQ(trace.Count(WM_NCPAINT, edged), 2u);
  RedrawWindow(edged, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(trace.Count(WM_NCPAINT, edged), 3u);
  EXPECT_EQ(trace.Count(WM_NCPAINT, plain), 0u);
}

TEST_F(WindowTest, WindowLongsAndTextKeepTheirValues) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.cbWndExtra = 16;
  wc.lpszClassName = "WithExtra";
  RegisterClassA(&wc);
  HWND hwnd = Keep(CreateWindowExA(0, "WithExtra", "标题", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(hwnd);
  EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 1234);
  SetWindowLongA(hwnd, 12, 77);
  EXPECT_EQ(GetWindowLongA(hwnd, 12), 77);
  EXPECT_EQ(GetWindowLongA(hwnd, 13), 0);  // would read past the extra bytes
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  char text[3];
  EXPECT_EQ(GetWindowTextA(hwnd, text, sizeof text), 2);  // truncated to the buffer
  EXPECT_EQ(GetWindowTextLengthA(hwnd), 4);
  char name[32];
  EXPECT_EQ(GetClassNameA(hwnd, name, sizeof name), 9);
  EXPECT_STREQ(name, "WithExtra");
}

}  // namespace
