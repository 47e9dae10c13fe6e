// A box runs a loop of its own, and the thread's queue keeps flowing under
// it whatever loop it came up from: timer ticks, messages other threads
// post and sockets' answers are handled while it is up.
#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/msgbox.h"
#include "platform/winsock.h"
#include "platform/winuser.h"
#include "testing/fake_clock.h"
#include "testing/loopback_listener.h"
#include "testing/message_trace.h"
#include "testing/settle.h"

using testing_support::MessageTrace;

namespace {

constexpr UINT kShow = WM_USER + 30;      // its handler shows the box
constexpr UINT kQueued = WM_USER + 31;    // waits in the queue as the box comes up
constexpr UINT kPosted = WM_USER + 32;    // another thread posts it under the box
constexpr UINT kSocket = WM_USER + 33;    // a socket's notice
constexpr UINT kAnswered = WM_USER + 34;  // the box was answered
constexpr UINT_PTR kTick = 9;
constexpr UINT kTickMs = 60000;

// A connected pair of sockets on 127.0.0.1: what the peer sends is noticed
// on the window.
struct SocketPair {
  SocketPair() {
    peer = ws::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in &address = listener.Address();
    connected = ws::connect(peer, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    own = ws::accept(listener.Socket(), nullptr, nullptr);
  }
  ~SocketPair() {
    for (SOCKET s : {peer, own})
      if (s != INVALID_SOCKET) ws::closesocket(s);
  }
  testing_support::LoopbackListener listener;
  SOCKET peer = INVALID_SOCKET, own = INVALID_SOCKET;
  bool connected = false;
};

struct BoxQueueTest : ::testing::Test {
  void SetUp() override {
    self = this;
    window = trace.Create(WS_OVERLAPPED);
    other = trace.Create(WS_OVERLAPPED);
    trace.SetHandler(window, &WindowProc);
    trace.SetHandler(other, &OtherProc);
    ASSERT_TRUE(sockets.connected);
    ASSERT_EQ(ws::WSAAsyncSelect(sockets.own, window, kSocket, FD_READ), 0);
  }
  void TearDown() override {
    ws::WSAAsyncSelect(sockets.own, window, 0, 0);
    DestroyWindow(window);
    DestroyWindow(other);
    platform::ProcessPendingMessages();
    self = nullptr;
  }

  static LRESULT WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kShow) {
      MessageBoxA(nullptr, "写文件失败", "错误", MB_ICONWARNING);
      self->Answered();
      return 0;
    }
    if (message == kSocket) {
      char byte;
      ws::recv(self->sockets.own, &byte, 1, 0);
      return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  static LRESULT OtherProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kAnswered) {
      self->answered = true;
      if (self->qtLoop) self->qtLoop->quit();
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
  }
  void Answered() { PostMessageA(other, kAnswered, 0, 0); }
  void PostBox() {
    PostMessageBoxA(nullptr, "写文件失败", "错误", MB_ICONWARNING, [this](int) { Answered(); });
  }

  static inline BoxQueueTest *self = nullptr;
  ScopedFakeClock clock;
  MessageTrace trace;
  SocketPair sockets;
  HWND window = nullptr, other = nullptr;
  bool answered = false;
  QEventLoop *qtLoop = nullptr;
};

// What comes while a box is up, and the message it brings.
struct Arrival {
  const char *name;
  UINT message;
  void (*make)(BoxQueueTest &);
};

const Arrival kArrivals[] = {
    {"a timer's tick", WM_TIMER, [](BoxQueueTest &t) { t.clock.Advance(kTickMs); }},
    {"a message another thread posts", kPosted,
     [](BoxQueueTest &t) { std::thread([&t] { PostMessageA(t.window, kPosted, 0, 0); }).join(); }},
    {"a socket's answer", kSocket, [](BoxQueueTest &t) { ws::send(t.sockets.peer, "x", 1, 0); }},
};

// Each loop a box comes up under, in the state in which it comes up there:
// the program's loop (a PeekMessage, else a wait), Qt's own loop serving
// the queue, a GetMessage wait for one window's messages, plain GetMessage
// and WaitMessage waits. The box is posted (shown by the events the loop
// lets Qt deliver) or shown by the handler of a message the loop took.
// Where the loop has a message waiting behind the one it took, or a timer
// tick due, its look at the queue took the wake-up those brought: nothing
// wakes the box's loop for them but the box's loop itself. Every arrival is
// handled while the box is up, once; so is what waited; the box comes once.
TEST_F(BoxQueueTest, EveryBoxServesTheQueueWhateverLoopItCameUnder) {
  enum class Loop { Program, Qt, GetForOneWindow, Get, Wait };
  struct Entry {
    const char *name;
    Loop loop;
    bool byHandler;    // else posted
    bool waitingMore;  // a message and a tick wait as the loop looks
  } entries[] = {
      {"the program's loop, a posted box its PeekMessage shows", Loop::Program, false, true},
      {"the program's loop, a box a handler shows", Loop::Program, true, true},
      {"Qt's own loop, a box a handler shows", Loop::Qt, true, true},
      {"Qt's own loop, a posted box", Loop::Qt, false, true},
      {"a GetMessage wait for one window, a posted box", Loop::GetForOneWindow, false, true},
      {"a GetMessage loop, a box a handler shows", Loop::Get, true, true},
      {"a GetMessage wait, a posted box", Loop::Get, false, false},
      {"a WaitMessage wait, a posted box", Loop::Wait, false, false},
  };
  // Loop turns after the arrival was queued and every other thread had done
  // what it could: the box's loop serves it within a turn or two.
  constexpr int kTurns = 200;
  for (const Entry &entry : entries) {
    for (const Arrival &arrival : kArrivals) {
      SCOPED_TRACE(std::string(entry.name) + ", " + arrival.name);
      trace.Clear();
      answered = false;
      SetTimer(window, kTick, kTickMs, nullptr);
      if (entry.waitingMore) clock.Advance(kTickMs);
      if (entry.byHandler) PostMessageA(window, kShow, 0, 0);
      if (entry.waitingMore) PostMessageA(window, kQueued, 0, 0);
      if (!entry.byHandler) PostBox();

      // Once the box is up the arrival comes; once it was handled, or the
      // box's loop turned kTurns times without, the box is answered.
      std::vector<QMessageBox *> boxes;
      bool arrived = false, servedUnderBox = false;
      size_t before = 0;
      int turns = 0;
      QTimer watch;
      watch.setInterval(0);
      QObject::connect(&watch, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        if (std::find(boxes.begin(), boxes.end(), box) == boxes.end()) boxes.push_back(box);
        if (!arrived) {
          before = trace.Count(arrival.message, window);
          arrival.make(*this);
          ASSERT_TRUE(testing_support::WaitForOtherThreadsToBlock());
          arrived = true;
          return;
        }
        servedUnderBox = trace.Count(arrival.message, window) > before &&
                         trace.Count(kQueued, window) == (entry.waitingMore ? 1u : 0u);
        if (!servedUnderBox && ++turns < kTurns) return;
        watch.stop();
        box->buttons().front()->click();
      });
      watch.start();

      MSG msg{};
      switch (entry.loop) {
        case Loop::Program:
          while (!answered) {
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
              platform::RunTakenMessage(msg);
            else
              WaitMessage();
          }
          break;
        case Loop::Qt: {
          QEventLoop loop;
          qtLoop = &loop;
          loop.exec();
          qtLoop = nullptr;
          break;
        }
        case Loop::GetForOneWindow:
          while (!answered && GetMessageA(&msg, other, 0, 0) > 0) DispatchMessageA(&msg);
          break;
        case Loop::Get:
          while (!answered && GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
          break;
        case Loop::Wait:
          WaitMessage();
          break;
      }
      watch.stop();
      platform::ProcessPendingMessages();
      KillTimer(window, kTick);

      EXPECT_TRUE(arrived);
      EXPECT_TRUE(servedUnderBox);
      EXPECT_EQ(boxes.size(), 1u);
      EXPECT_EQ(trace.Count(kAnswered, other), 1u);
      EXPECT_EQ(trace.Count(kShow, window), entry.byHandler ? 1u : 0u);
      EXPECT_EQ(trace.Count(kQueued, window), entry.waitingMore ? 1u : 0u);
      if (arrival.message != WM_TIMER) EXPECT_EQ(trace.Count(arrival.message, window), 1u);
    }
  }
}

// The control: with no box up, a GetMessage wait for one window leaves
// what waits for the others, and what arrives for them, where it is until
// a loop takes them; once taken, each is handled once.
TEST_F(BoxQueueTest, AWaitForOneWindowWithNoBoxLeavesTheOthersQueued) {
  for (const Arrival &arrival : kArrivals) {
    SCOPED_TRACE(arrival.name);
    trace.Clear();
    SetTimer(window, kTick, kTickMs, nullptr);
    PostMessageA(window, kQueued, 0, 0);
    // It comes while the wait waits, and then the wait's own message.
    QMetaObject::invokeMethod(
        qApp,
        [this, &arrival] {
          arrival.make(*this);
          testing_support::WaitForOtherThreadsToBlock();
          std::thread([this] { PostMessageA(other, kAnswered, 0, 0); }).join();
        },
        Qt::QueuedConnection);
    MSG msg{};
    ASSERT_GT(GetMessageA(&msg, other, 0, 0), 0);
    EXPECT_EQ(msg.message, kAnswered);
    EXPECT_EQ(trace.Count(kQueued, window), 0u);
    EXPECT_EQ(trace.Count(arrival.message, window), 0u);
    DispatchMessageA(&msg);
    platform::ProcessPendingMessages();
    KillTimer(window, kTick);
    EXPECT_EQ(trace.Count(kQueued, window), 1u);
    EXPECT_EQ(trace.Count(arrival.message, window), 1u);
  }
}

}  // namespace
