/*
 * Drives ESock objects through the Windows message loop and checks which handlers run, in which
 * order and with which error. Recording logs each handler call as an (event, error) pair, and
 * Notify posts socket notifications by hand. Nothing posted reaches a handler until messages are
 * pumped, so the tests create a socket, post, pump and then compare the log. The remaining tests
 * cover the limit on open sockets and a failing name lookup.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/esock.h"
#include "platform/winuser.h"
#include "testing/fake_clock.h"
#include "testing/loopback_listener.h"
#include "testing/pump.h"

using testing_support::PumpUntil;

namespace {

struct Recording : ESock {
  std::vector<std::pair<int, int>> events;  // (event, error)
  // depth counts the OnReceive calls now on the stack and deepest keeps its maximum, so a value
  // above 1 means the read handler was re-entered.
  int depth = 0;
  int deepest = 0;
  std::function<void()> duringReceive;
  void OnReceive(int error) override {
    ++depth;
    deepest = std::max(deepest, depth);
    events.emplace_back(FD_READ, error);
    // Runs after the event is logged and while depth is still raised, so a nested loop started
    // here sees both.
    if (duringReceive) duringReceive();
    --depth;
  }
  void OnSend(int error) override { events.emplace_back(FD_WRITE, error); }
  void OnClose(int error) override { events.emplace_back(FD_CLOSE, error); }
};

void Notify(SOCKET s, WORD event, WORD error = 0) {
  // The low word of lParam carries the event and the high word the error. Posting instead of
  // sending delays the handler until the next pump.
  PostMessageA(ESock::Window()->m_hWnd, WM_SOCKET_NOTIFY, WPARAM(s), WSAMAKESELECTREPLY(event, error));
}

TEST(ESock, EventsReachTheirHandlersWithTheirErrors) {
  Recording sock;
  ASSERT_TRUE(sock.Create(SOCK_STREAM, 0, AF_INET));
  Notify(sock.m_socket, FD_READ);  // nothing to read: no handler
  Notify(sock.m_socket, FD_CLOSE, WSAECONNABORTED);
  Notify(sock.m_socket, FD_WRITE);
  Notify(0, 0);
  platform::ProcessPendingMessages();
  EXPECT_EQ(sock.events, (std::vector<std::pair<int, int>>{{FD_CLOSE, WSAECONNABORTED}, {FD_WRITE, 0}}));
}

TEST(ESock, EventForASocketClosedMeanwhileIsIgnored) {
  Recording sock;
  ASSERT_TRUE(sock.Create(SOCK_STREAM, 0, AF_INET));
  SOCKET old = sock.m_socket;
  Notify(old, FD_CLOSE);
  sock.Close();
  ASSERT_TRUE(sock.Create(SOCK_STREAM, 0, AF_INET));  // a new socket, a new number
  platform::ProcessPendingMessages();
  EXPECT_TRUE(sock.events.empty());
}

TEST(ESock, SocketTableHoldsSixtyFour) {
  std::vector<std::unique_ptr<Recording>> socks;
  for (int i = 0; i < ESock::kMaxSockets; ++i) {
    socks.push_back(std::make_unique<Recording>());
    ASSERT_TRUE(socks.back()->Create(SOCK_STREAM, 0, AF_INET)) << i;
  }
  Recording extra;
  EXPECT_FALSE(extra.Create(SOCK_STREAM, 0, AF_INET));
  // Closing a socket in the middle of the table must free its entry for the next Create.
  socks[10]->Close();
  EXPECT_TRUE(extra.Create(SOCK_STREAM, 0, AF_INET));
}

TEST(ESock, UnresolvableNameFailsAfterTwoPauses) {
  ScopedFakeClock clock;
  Recording sock;
  ASSERT_TRUE(sock.Create(SOCK_STREAM, 0, AF_INET));
  DWORD start = GetTickCount();
  EXPECT_FALSE(sock.Connect("quotes.invalid", 80));
  EXPECT_EQ(GetTickCount() - start, 1000u);
  EXPECT_EQ(sock.GetLastError(), WSAEINVAL);
}

TEST(ESock, EachEventIsDispatchedOnceAndAHandlerIsNotReentered) {
  Recording sock;
  ASSERT_TRUE(sock.Create(SOCK_STREAM, 0, AF_INET));
  Recording other;
  ASSERT_TRUE(other.Create(SOCK_STREAM, 0, AF_INET));
  // The read handler runs a nested loop (as a message box would) while more
  // events for both sockets arrive.
  bool nested = false;
  sock.duringReceive = [&] {
    if (nested) return;
    nested = true;
    Notify(sock.m_socket, FD_WRITE);
    Notify(other.m_socket, FD_WRITE);
    platform::ProcessPendingMessages();
    EXPECT_EQ(other.events.size(), 1u);  // other sockets go on
    EXPECT_EQ(sock.events.size(), 1u);   // this one waits for its handler
  };
  // Make FIONREAD non-zero: a real peer sends a byte.
  testing_support::LoopbackListener listener;
  ASSERT_TRUE(sock.Connect("127.0.0.1", listener.Port()));
  SOCKET peer = ws::accept(listener.Socket(), nullptr, nullptr);
  ws::send(peer, "x", 1, 0);
  // FD_WRITE is left out here, so the one expected in the log is the one the handler posts.
  ASSERT_TRUE(sock.AsyncSelect(FD_READ | FD_CLOSE));
  ASSERT_TRUE(PumpUntil([&] { return sock.events.size() == 2; }));
  // The condition never holds, so this keeps pumping until the limit and gives a duplicate
  // dispatch time to show up.
  PumpUntil([] { return false; }, 30);
  EXPECT_EQ(sock.events, (std::vector<std::pair<int, int>>{{FD_READ, 0}, {FD_WRITE, 0}}));
  EXPECT_EQ(other.events.size(), 1u);
  EXPECT_EQ(sock.deepest, 1);
  ws::closesocket(peer);
}

}  // namespace
