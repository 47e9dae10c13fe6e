/*
 * Drives the ws:: socket calls over real loopback connections and checks the Windows behaviour
 * their callers rely on: notices by window message, error codes, timeouts and select. The Loopback
 * fixture opens a listener and a window whose trace records what arrives; Connect adds a client
 * and server pair. A test asks for notices with WSAAsyncSelect, pumps messages until the expected
 * ones are in the trace and reads them back through Events. The name lookup and select tests stand
 * outside the fixture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/messages.h"
#include "platform/winsock.h"
#include "platform/winuser.h"
#include "testing/message_trace.h"
#include "testing/pump.h"

using testing_support::MessageTrace;
using testing_support::PumpUntil;

namespace {


// INVALID_SOCKET marks a member as not open. A test that closes one of the three itself must set
// it back, or TearDown closes it a second time.
struct Loopback : ::testing::Test {
  void SetUp() override {
    WSADATA data;
    ws::WSAStartup(MAKEWORD(2, 2), &data);
    listener = ws::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(listener, INVALID_SOCKET);
    // The port stays zero, so bind picks a free one and getsockname has to tell which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    ASSERT_EQ(ws::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(ws::listen(listener, 4), 0);
    int length = sizeof address;
    ws::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    window = trace.Create(WS_POPUP);
  }
  void TearDown() override {
    // The sockets go before the window, as a selected one may still have notices to post to it.
    for (SOCKET s : {client, server, listener})
      if (s != INVALID_SOCKET) ws::closesocket(s);
    DestroyWindow(window);
    ws::WSACleanup();
  }
  // One thread can play both ends: the handshake completes in the listener's backlog, so connect
  // returns before accept is called. The assertions here leave only Connect, not the test that
  // called it.
  void Connect() {
    client = ws::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    address.sin_port = htons(port);
    ASSERT_EQ(ws::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    server = ws::accept(listener, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);
  }
  // The notices for one socket in order of arrival. The error half of lParam is dropped, so a test
  // that needs it reads the trace itself.
  std::vector<WORD> Events(SOCKET s) const {
    std::vector<WORD> events;
    for (auto &m : trace.Messages())
      if (m.message == WM_SOCKET_NOTIFY && SOCKET(m.wParam) == s) events.push_back(WSAGETSELECTEVENT(m.lParam));
    return events;
  }
  MessageTrace trace;
  HWND window = nullptr;
  SOCKET listener = INVALID_SOCKET, client = INVALID_SOCKET, server = INVALID_SOCKET;
  uint16_t port = 0;
};

TEST_F(Loopback, ReadNoticeComesOnceUntilRecvAndCloseFollowsTheData) {
  Connect();
  ASSERT_EQ(ws::WSAAsyncSelect(server, window, WM_SOCKET_NOTIFY, FD_READ | FD_WRITE | FD_CLOSE), 0);
  // A fresh connection is writable at once. Waiting for that notice first gives the later counts a
  // known start of one.
  ASSERT_TRUE(PumpUntil([&] { return Events(server) == std::vector<WORD>{FD_WRITE}; }));

  ws::send(client, "abc", 3, 0);
  ws::send(client, "def", 3, 0);
  ASSERT_TRUE(PumpUntil([&] { return Events(server).size() == 2; }));
  // The condition never holds, so this pumps for the whole span and gives an unwanted second
  // FD_READ time to show up.
  PumpUntil([] { return false; }, 30);
  EXPECT_EQ(Events(server), (std::vector<WORD>{FD_WRITE, FD_READ}));  // one notice, not one per send

  char buffer[16];
  EXPECT_EQ(ws::recv(server, buffer, 2, 0), 2);  // data remains: another notice
  ASSERT_TRUE(PumpUntil([&] { return Events(server).size() == 3; }));
  EXPECT_EQ(Events(server).back(), FD_READ);

  // Six bytes came and two were read. The close notice must wait for the other four, so the count
  // stays at three here and reaches four only after the next recv.
  ws::shutdown(client, SD_SEND);  // an orderly end while four bytes wait
  PumpUntil([] { return false; }, 30);
  EXPECT_EQ(Events(server).size(), 3u);
  EXPECT_EQ(ws::recv(server, buffer, sizeof buffer, 0), 4);
  ASSERT_TRUE(PumpUntil([&] { return Events(server).size() == 4; }));
  EXPECT_EQ(Events(server).back(), FD_CLOSE);
  auto last = trace.Messages().back();
  EXPECT_EQ(WSAGETSELECTERROR(last.lParam), 0);
  // Zero bytes is how recv reports the orderly end, once the data is used up.
  EXPECT_EQ(ws::recv(server, buffer, sizeof buffer, 0), 0);
}

TEST_F(Loopback, WouldBlockReenablesTheWriteNotice) {
  Connect();
  // A small send buffer fills after few blocks. WSAAsyncSelect has made the socket non-blocking,
  // so the send loop ends with an error instead of hanging.
  int small = 4096;
  ws::setsockopt(server, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char *>(&small), sizeof small);
  ws::WSAAsyncSelect(server, window, WM_SOCKET_NOTIFY, FD_WRITE);
  ASSERT_TRUE(PumpUntil([&] { return Events(server).size() == 1; }));
  std::string block(65536, 'x');
  int sent = 0;
  while (ws::send(server, block.data(), int(block.size()), 0) > 0) ++sent;
  EXPECT_EQ(ws::WSAGetLastError(), WSAEWOULDBLOCK);
  char sink[65536];
  unsigned long off = 0;
  ws::ioctlsocket(client, FIONBIO, &off);
  // Draining the peer frees room; the write notice comes back once.
  ASSERT_TRUE(PumpUntil([&] {
    // The client is in blocking mode, so each recv needs MSG_DONTWAIT; without it an empty moment
    // would stall the pump that has to deliver the notice.
    ws::recv(client, sink, sizeof sink, MSG_DONTWAIT);
    return Events(server).size() == 2;
  }));
  EXPECT_EQ(Events(server).back(), FD_WRITE);
}

TEST_F(Loopback, NonBlockingConnectReportsFdConnect) {
  SOCKET s = ws::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(ws::WSAAsyncSelect(s, window, WM_SOCKET_NOTIFY, FD_CONNECT), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  address.sin_port = htons(port);
  int r = ws::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
  // Loopback may finish the connection within the call. Both outcomes pass, and the notice is
  // awaited only when the connection was left pending.
  EXPECT_TRUE(r == 0 || ws::WSAGetLastError() == WSAEWOULDBLOCK);
  if (r != 0) {
    ASSERT_TRUE(PumpUntil([&] { return !Events(s).empty(); }));
    EXPECT_EQ(Events(s).front(), FD_CONNECT);
  }
  ws::closesocket(s);
}

// A datagram port belongs to one socket: a second one (another terminal's
// link, say) is refused and takes none of its datagrams. A listener's port
// left waiting by a connection the server closed is taken again at once.
TEST_F(Loopback, ADatagramPortIsNotSharedAndAListenersPortIsTakenAgain) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  SOCKET first = ws::socket(AF_INET, SOCK_DGRAM, 0), second = ws::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_EQ(ws::bind(first, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  int length = sizeof address;
  // Writes the chosen port into address, so the second bind asks for exactly the port the first
  // one holds.
  ws::getsockname(first, reinterpret_cast<sockaddr *>(&address), &length);
  EXPECT_EQ(ws::bind(second, reinterpret_cast<sockaddr *>(&address), sizeof address), SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), WSAEADDRINUSE);
  // The refused socket can still send; its byte must arrive at the first one, the port's sole
  // holder.
  ws::sendto(second, "x", 1, 0, reinterpret_cast<sockaddr *>(&address), sizeof address);
  char byte = 0;
  EXPECT_EQ(ws::recvfrom(first, &byte, 1, MSG_DONTWAIT, nullptr, nullptr), 1);
  for (SOCKET s : {first, second}) ws::closesocket(s);

  Connect();
  // The server end closes while the client is still open, so the old connection lingers on the
  // port when the new listener binds it.
  for (SOCKET *s : {&server, &listener}) {
    ws::closesocket(*s);
    *s = INVALID_SOCKET;
  }
  address.sin_port = htons(port);
  listener = ws::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(ws::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  EXPECT_EQ(ws::listen(listener, 1), 0);
}

TEST_F(Loopback, ErrorsAreWindowsSocketCodes) {
  SOCKET s = ws::socket(AF_INET, SOCK_STREAM, 0);
  // With the listener gone nobody holds the port, so the connect below is refused rather than left
  // waiting.
  ws::closesocket(listener);
  listener = INVALID_SOCKET;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  address.sin_port = htons(port);
  EXPECT_EQ(ws::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address), SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), WSAECONNREFUSED);
  ws::closesocket(s);
  char byte;
  EXPECT_EQ(ws::recv(s, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), WSAENOTSOCK);
  SOCKET again = ws::socket(AF_INET, SOCK_STREAM, 0);
  // With a reused number, a stale handle would reach a stranger's socket instead of failing with
  // WSAENOTSOCK.
  EXPECT_NE(again, s);  // numbers are never given out twice
  ws::closesocket(again);
}

TEST_F(Loopback, BlockingReceiveTimesOut) {
  Connect();
  // Windows takes this timeout as a DWORD of milliseconds, not as a timeval.
  DWORD ms = 50;
  ws::setsockopt(server, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char *>(&ms), sizeof ms);
  char byte;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ws::recv(server, &byte, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(ws::WSAGetLastError(), WSAETIMEDOUT);
  // Ten milliseconds of slack allow for coarse timers. There is no upper bound, so a slow machine
  // still passes.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
}

TEST(NameLookup, NumericLocalAndInvalidNames) {
  hostent *numeric = ws::gethostbyname("127.0.0.1");
  ASSERT_TRUE(numeric);
  EXPECT_EQ(reinterpret_cast<in_addr *>(numeric->h_addr_list[0])->s_addr, inet_addr("127.0.0.1"));
  // The .invalid domain is reserved and never resolves, whatever network the test runs on.
  EXPECT_EQ(ws::gethostbyname("no-such-host.invalid"), nullptr);
  EXPECT_EQ(ws::WSAGetLastError(), WSAHOST_NOT_FOUND);
}

TEST(Select, ReportsReadableSockets) {
  WSADATA data;
  ws::WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET a = ws::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = inet_addr("127.0.0.1");
  ws::bind(a, reinterpret_cast<sockaddr *>(&address), sizeof address);
  int length = sizeof address;
  ws::getsockname(a, reinterpret_cast<sockaddr *>(&address), &length);
  WSAFDSET read;
  WSA_FD_ZERO(&read);
  WSA_FD_SET(a, &read);
  // 20000 microseconds, so the empty wait below costs 20 ms.
  timeval brief{0, 20000};
  EXPECT_EQ(ws::select(0, &read, nullptr, nullptr, &brief), 0);
  EXPECT_EQ(read.fd_count, 0u);
  // The socket sends to its own address, which makes it readable without a second one.
  ws::sendto(a, "x", 1, 0, reinterpret_cast<sockaddr *>(&address), sizeof address);
  // select took the idle socket out of the set, so it must be added again before the next call.
  WSA_FD_SET(a, &read);
  EXPECT_EQ(ws::select(0, &read, nullptr, nullptr, &brief), 1);
  EXPECT_TRUE(WSA_FD_ISSET(a, &read));
  ws::closesocket(a);
  ws::WSACleanup();
}

}  // namespace
