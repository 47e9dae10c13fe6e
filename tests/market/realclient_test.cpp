/*
 * Drives TRealDataClnt against a push server double and checks the bytes it sends, the table
 * entries it changes and the messages the main window gets. SetUp fills the globals a client
 * needs: market table, rights, session number, hooks and SERVER.INI. Tests feed input at three
 * depths: DispatchPush takes item bodies, TakeReceived takes raw frames, and the loopback
 * connection runs the whole path. While a test records, MainProc copies the watched messages into
 * events_, so a test typically pushes, pumps until the wanted event has come, then reads the
 * shared table.
 */
#include "market/realclient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "market/calendar.h"
#include "market/dataio5.h"
#include "market/newsindex.h"
#include "market/rights.h"
#include "market/utildata.h"
#include "platform/memory.h"
#include "platform/profile.h"
#include "platform/winuser.h"
#include "testing/closed_port.h"
#include "testing/fake_clock.h"
#include "testing/market_fixture.h"
#include "testing/market_fixture_min.h"
#include "testing/proxy_doubles.h"
#include "testing/pump.h"
#include "testing/quote_double.h"
#include "testing/quote_double_push.h"

using market_fixture::DataSetDesc;
using testing_support::PumpUntil;
using Item = QuotePushDouble::Item;
using Compression = QuotePushDouble::Compression;

// Present in sanitized builds only.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *))
    __attribute__((weak));

namespace {

// Four different bytes, so a wrong byte order shows: the login frame must carry them as DE C0 17
// 5A.
constexpr uint32_t kSession = 0x5A17C0DEu;
// Indexes into the market table. Some tests further down write the literal 3 for kQH.
constexpr int kSH = 0, kWH = 2, kQH = 3;

// Seconds are dropped, because a packed time ends at the minute.
PackedDateTime UtcNow() {
  SYSTEMTIME t;
  GetSystemTime(&t);
  return MakePackedDateTime(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
}

// What the main window got, copied while the message was handled: slots
// and news records live only during their send.
struct MainEvent {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  MFEVENTSLOT slot{};
  NEWSREC news{};
  std::string text;  // of a session-end block, which the receiver frees
};
// Points at the running fixture's events_. Null switches MainProc from recording to counting.
std::vector<MainEvent> *g_events = nullptr;
size_t g_eventBytes = 0;  // counts without storing, for the allocation check

// Runs inside the client's send, so whatever lParam points at has to be read before returning.
LRESULT MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_MF_EVENT || message == WM_NEWS_ARRIVED || message == WM_QUOTE_EVENT || message == WM_STOCK_DATA) {
    if (!g_events) {
      // Adds up the flags of the slots, which forces a read of the slot without allocating; a sum
      // above zero proves that slots with changes arrived.
      if (message == WM_MF_EVENT && lParam) g_eventBytes += reinterpret_cast<const MFEVENTSLOT *>(lParam)->flags;
      return 0;
    }
    MainEvent e;
    e.message = message;
    e.wParam = wParam;
    e.lParam = lParam;
    // With these two wParam values lParam points at a slot. For kMfClockMinute it is the minute
    // itself, such as 120, and following it as a pointer would crash.
    if (message == WM_MF_EVENT && (wParam == kMfQuote || wParam == kMfPriceHead))
      e.slot = *reinterpret_cast<const MFEVENTSLOT *>(lParam);
    if (message == WM_NEWS_ARRIVED) e.news = *reinterpret_cast<const NEWSREC *>(lParam);
    // The session-end block belongs to this window once delivered. Its text is copied out first,
    // since the HeapFree below makes the pointer useless.
    if (message == WM_QUOTE_EVENT && wParam == kQuoteEventSessionEnd && lParam) {
      const char *block = reinterpret_cast<const char *>(lParam);
      e.text = block + kSessionMessageText;
      HeapFree(GetProcessHeap(), 0, reinterpret_cast<void *>(lParam));
    }
    g_events->push_back(e);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A window is made for each test but the class name is registered per process, and registering it
// twice would fail, hence the static flag.
HWND MakeMainWindow() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &MainProc;
    wc.lpszClassName = "KivoPushMain";
    RegisterClassA(&wc);
    registered = true;
  }
  return CreateWindowExA(0, "KivoPushMain", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// A quote with a five-level book around 1000 and some volume.
REALQUOTE BookQuote() {
  // Bids run 999 down to 995 and asks 1001 up to 1005, ten lots each, so the last price of 1000
  // lies inside the spread. Tests move single fields from here and know which side a new price
  // touches: 1001 is the ask, 999 the bid.
  REALQUOTE q{};
  q.prevClose = q.refPrice = 990;
  q.high = 1010;
  q.low = 985;
  q.last = 1000;
  q.volume = 5000;
  q.amount = 5e6f;
  q.lastVolume = 5;
  for (int level = 0; level < 5; ++level) {
    q.bid[level] = QUOTELEVEL{uint32_t(999 - level), 10};
    q.ask[level] = QUOTELEVEL{uint32_t(1001 + level), 10};
  }
  // An arbitrary nonzero value, so that a test can tell whether this field was copied along.
  q.barSettlement = 7;
  return q;
}

// Each test runs in a market sandbox holding the standard data set (built
// into the market table offline) at 2024-01-15 02:00 UTC on the fake
// clock, with a push double named by ".\SERVER.INI" and a main window that
// records what the push client tells it.
class RealClientTest : public ::testing::Test {
 protected:
  // The order matters. The data files must exist before TDataIO loads the market table from them,
  // the hook structs are emptied before single hooks are set, and the window must exist before its
  // handle is stored.
  void SetUp() override {
    market_fixture::WriteDataSet(desc_, box_.Root());
    UpdateCurrentUtcTime();
    LoadHolidayLists();
    io_ = std::make_unique<TDataIO>(nullptr);
    ASSERT_EQ(MarketTable.loadState, 0);
    WSADATA data;
    ws::WSAStartup(MAKEWORD(2, 2), &data);
    // The push state is global and outlives a client, so the compression mode of an earlier test
    // would otherwise carry over.
    ResetPushState();
    QuoteClientHooks() = TQuoteClientHooks{};
    PushClientHooks() = TPushClientHooks{};
    // The lambda holds the fixture's address, so TearDown has to empty the hooks before the
    // fixture goes away.
    PushClientHooks().requestRealtimeMessage = [this](uint32_t value) { requests_.push_back(value); };
    TakeOverRights(QuoteDouble::DefaultGrant());
    LoginSessionValue = kSession;
    g_events = &events_;
    main_ = MakeMainWindow();
    // Comes after the hooks were reset above; set earlier, the handle would be wiped and the
    // client would have no window to tell.
    QuoteClientHooks().mainWindow = main_;
    ASSERT_TRUE(push_.Running());
    push_.SetDataSet(desc_);
    WritePrivateProfileStringA("Server", "dsAddr", "127.0.0.1", ".\\SERVER.INI");
    // The double's port is known only at run time, so the client has to learn it from the settings
    // file as it would a real server's.
    WritePrivateProfileStringA("Server", "Port2", std::to_string(push_.Port()).c_str(), ".\\SERVER.INI");
  }
  // The client goes first, and its last messages are pumped while the window and events_ still
  // exist. Afterwards g_events is cleared, because the vector it points at dies with the fixture.
  void TearDown() override {
    client_.reset();
    platform::ProcessPendingMessages();
    DestroyWindow(main_);
    g_events = nullptr;
    NewsIndex = nullptr;
    QuoteClientHooks() = TQuoteClientHooks{};
    PushClientHooks() = TPushClientHooks{};
    ClearRights();
    LoginSessionValue = 0;
    ws::WSACleanup();
  }

  // A logged-in client, as the main window makes it.
  void Connect() {
    // The double keeps its logins across clients, so the wait is for one more than before and not
    // for a fixed number.
    const size_t before = push_.Logins().size();
    // The new client is built before the assignment destroys the one held until now, so both exist
    // for a moment.
    client_ = std::make_unique<TRealDataClnt>();
    ASSERT_EQ(client_->ConnectAndLogin("alice"), 1) << client_->Text();
    ASSERT_TRUE(PumpUntil([&] { return push_.Logins().size() == before + 1; }));
  }
  void Subscribe(std::initializer_list<STKMS> entries) {
    // The client takes over this list and frees it, also when it refuses the subscription, so it
    // must come from new and must not be deleted here.
    auto *list = new EArray<STKMS>;
    for (const STKMS &e : entries) list->Add(e);
    ASSERT_EQ(client_->Subscribe(list, uint16_t(entries.size()), 1), 0);
    // Sending only queues the frame. Without this wait a test could push before the double knows
    // who watches what.
    ASSERT_TRUE(PumpUntil([&] { return push_.Subscription().size() == entries.size(); }));
  }

  int Stock(int market, const char *code) const { return MarketAt(market)->FindStockIndex(code); }
  REALQUOTE &Quote(int market, const char *code) { return MarketAt(market)->m_quotes[Stock(market, code)]; }
  // The packed form of market and stock index, as event slots carry it, so it can be compared with
  // slot.stock directly.
  uint32_t Word(int market, const char *code) const { return STKPTR(market, 0, Stock(market, code)).Word(); }

  // Returns copies in order of arrival, so a result stays usable while further pumping makes
  // events_ grow.
  std::vector<MainEvent> Events(UINT message, WPARAM wParam) const {
    std::vector<MainEvent> out;
    for (const MainEvent &e : events_)
      if (e.message == message && e.wParam == wParam) out.push_back(e);
    return out;
  }
  bool WaitForEvents(UINT message, WPARAM wParam, size_t count) {
    // Satisfied by more events than asked for. A test that needs an exact number has to check the
    // size afterwards.
    return PumpUntil([&] { return Events(message, wParam).size() >= count; });
  }
  // Hands a command-8 body to the client as the socket path does.
  int Dispatch(TRealDataClnt &client, const std::vector<Item> &items) {
    const std::vector<uint8_t> body = QuotePushDouble::ItemsBody(items);
    return client.DispatchPush(FRAME_PUSH_QUOTES, body.data(), int(body.size()));
  }

  // Members are built in the order declared: the fake clock has to be running before desc_ below
  // asks UtcNow() for the date of its data set.
  ScopedFakeClock clock_;
  market_fixture::MarketSandbox box_;
  DataSetDesc desc_ = market_fixture::StandardDataSet(UtcNow());
  std::unique_ptr<TDataIO> io_;
  QuotePushDouble push_;
  std::unique_ptr<TRealDataClnt> client_;
  std::vector<MainEvent> events_;
  // Values passed to requestRealtimeMessage, in call order.
  std::vector<uint32_t> requests_;
  HWND main_ = nullptr;
};

// ---- the wire ----

TEST_F(RealClientTest, LoginSubscriptionAndKeepAliveGoOutByteForByte) {
  Connect();
  auto logins = push_.Frames(FRAME_PUSH_LOGIN);
  ASSERT_EQ(logins.size(), 1u);
  // Ten bytes of head: mark, command 103, part count 1, part index 0, body length 86, compression
  // flag and a zero. The body starts with 8 as two bytes and then the session, low byte first.
  std::vector<uint8_t> login = {0x40, 103, 1, 0, 0, 0, 86, 0, 0, 0, 8, 0, 0xDE, 0xC0, 0x17, 0x5A};
  // 10 + 86 bytes. The zeros filled in here also demand that the client clears the room behind the
  // name.
  login.resize(96, 0);
  std::memcpy(login.data() + 16, "alice", 5);
  EXPECT_EQ(logins[0].raw, login);
  EXPECT_EQ(push_.Logins()[0].session, kSession);

  // More than 256 entries: the first 256 go out.
  auto *list = new EArray<STKMS>;
  // Market and index differ from entry to entry, so a shifted or reordered copy cannot match.
  for (int i = 0; i < 300; ++i) list->Add(STKMS{uint8_t(i % 4), uint16_t(i)});
  ASSERT_EQ(client_->Subscribe(list, 2, 7), 0);
  // The client keeps this very pointer, which is why the list may still be read for the comparison
  // below.
  EXPECT_EQ(client_->Subscription(), list);
  ASSERT_TRUE(PumpUntil([&] { return push_.Frames(FRAME_SUBSCRIBE).size() == 1; }));
  const std::vector<uint8_t> frame = push_.Frames(FRAME_SUBSCRIBE)[0].raw;
  // 10 bytes of head, 256 entries of 3 bytes and 6 bytes of tail: 10 + 768 + 6 = 784. The length
  // field holds the 774 after the head, 0x0306, as 06 03.
  ASSERT_EQ(frame.size(), 784u);
  EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 10),
            (std::vector<uint8_t>{0x40, 100, 1, 0, 0, 0, 0x06, 0x03, 0, 0}));
  // The tail is three 16-bit values: the entry count cut to 256 (00 01), the second argument 2,
  // and the third argument 7 sent as 1.
  EXPECT_EQ(std::vector<uint8_t>(frame.begin() + 778, frame.end()), (std::vector<uint8_t>{0, 1, 2, 0, 1, 0}));
  EXPECT_EQ(std::memcmp(frame.data() + 10, list->GetData(), 768), 0);

  // A shorter list leaves the rest of the entries zero.
  Subscribe({{0, 3}, {3, 4}});
  const std::vector<uint8_t> second = push_.Frames(FRAME_SUBSCRIBE)[1].raw;
  // An entry is the market byte and the stock index in two bytes, low byte first, with no padding:
  // {3, 4} becomes 3, 4, 0.
  EXPECT_EQ(std::vector<uint8_t>(second.begin() + 10, second.begin() + 16), (std::vector<uint8_t>{0, 3, 0, 3, 4, 0}));
  // The frame keeps its full size for a short list: 254 unused entries, 762 bytes, must not hold
  // leftovers of the 256 sent before.
  EXPECT_TRUE(std::all_of(second.begin() + 16, second.begin() + 778, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(second[778], 2);
  EXPECT_EQ(second[782], 1);

  // Moves the tick count on, so the check below holds only if sending the keep-alive renewed the
  // time of last activity.
  clock_.Advance(12000);
  ASSERT_EQ(client_->SendKeepAlive(), 1);
  EXPECT_EQ(client_->LastActivity(), GetTickCount());
  ASSERT_TRUE(PumpUntil([&] { return push_.Frames(FRAME_KEEPALIVE).size() == 1; }));
  EXPECT_EQ(push_.Frames(FRAME_KEEPALIVE)[0].raw, std::vector<uint8_t>(kKeepAliveFrame, kKeepAliveFrame + 10));
}

TEST_F(RealClientTest, ClosedClientRefusesSendsAndFreesTheList) {
  TRealDataClnt client;
  EXPECT_EQ(client.SendKeepAlive(), 0);
  EXPECT_EQ(client.Subscribe(new EArray<STKMS>, 0, 0), -1);  // the leak check sees the list freed
  EXPECT_EQ(client.Subscription(), nullptr);
  // Something posted by mistake would still be in the queue, so it is delivered before events_ is
  // checked for being empty.
  platform::ProcessPendingMessages();
  EXPECT_TRUE(events_.empty());

  // Nobody listens on the port: no login, nothing posted.
  testing_support::ClosedTcpPort closed;
  // Replaces the port of the double that SetUp wrote.
  WritePrivateProfileStringA("Server", "Port2", std::to_string(closed.Port()).c_str(), ".\\SERVER.INI");
  EXPECT_EQ(client.ConnectAndLogin("alice"), 0);
  EXPECT_EQ(client.m_socket, INVALID_SOCKET);
  platform::ProcessPendingMessages();
  EXPECT_TRUE(events_.empty());
}

// The request client's connect path serves the push client too.
TEST_F(RealClientTest, ConnectsThroughTheProxiesAndTheRelayOfTheRequestClient) {
  struct Case {
    const char *name;
    ProxyKind kind;
    int useProxy;  // [ProxyServer] UseProxy; the relay has GreenWay instead
    bool refuse;
    const char *text;
  };
  const Case cases[] = {
      {"SOCKS5", ProxyKind::kSocks5, 1, false, ""},
      {"SOCKS4", ProxyKind::kSocks4, 2, false, ""},
      {"HTTP CONNECT", ProxyKind::kHttpConnect, 3, false, ""},
      {"relay", ProxyKind::kRelay, 0, false, ""},
      {"SOCKS5 refusing every method", ProxyKind::kSocks5, 1, true, "代理服务器认证失败。"},
  };
  // Two settings files take part: the proxy choice and GreenWay live in the user's file, the relay
  // address in the one of the working directory.
  const std::string userIni = std::string(UserDataPath) + "SERVER.INI";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ProxyDouble proxy(c.kind);
    ASSERT_TRUE(proxy.Running());
    proxy.SetTargetPort(push_.Port());
    // In SOCKS5 the answer 05 FF means that none of the offered login methods is accepted, after
    // which the connection is closed.
    if (c.refuse) proxy.SetAnswer(0, std::string("\x05\xFF", 2), ProxyDouble::After::kClose);
    const bool relay = c.kind == ProxyKind::kRelay;
    // The case writes its keys even where they are off. Otherwise the relay would run with
    // UseProxy 3 of the case before it, and the last case with the relay still on.
    WritePrivateProfileStringA("ProxyServer", "UseProxy", std::to_string(c.useProxy).c_str(), userIni.c_str());
    WritePrivateProfileStringA("ProxyServer", "Address", proxy.Host(), userIni.c_str());
    WritePrivateProfileStringA("ProxyServer", "Port", std::to_string(proxy.Port()).c_str(), userIni.c_str());
    WritePrivateProfileStringA("ProxyServer", "GreenWay", relay ? "1" : "0", userIni.c_str());
    WritePrivateProfileStringA("Server", "GC", relay ? proxy.Host() : "", ".\\SERVER.INI");
    WritePrivateProfileStringA("Server", "GCPort", relay ? std::to_string(proxy.Port()).c_str() : "0",
                               ".\\SERVER.INI");
    const size_t logins = push_.Logins().size();
    // Local to the loop, so a logged-in client is destroyed with its case and posts its link
    // event, which is counted at the end.
    TRealDataClnt client;
    if (c.refuse) {
      // A failed login leaves a text for the user and a closed socket. It posts no link event
      // either: the final count is 4 for five cases.
      EXPECT_EQ(client.ConnectAndLogin("alice"), 0);
      EXPECT_STREQ(client.Text(), c.text);
      EXPECT_EQ(client.m_socket, INVALID_SOCKET);
      continue;
    }
    ASSERT_EQ(client.ConnectAndLogin("alice"), 1) << client.Text();
    ASSERT_TRUE(PumpUntil([&] { return push_.Logins().size() == logins + 1; }));
    // SOCKS and HTTP CONNECT requests name the target, so the proxy must have been asked for the
    // push double's port and not its own.
    if (!relay) EXPECT_EQ(proxy.RequestedPort(), push_.Port());
  }
  platform::ProcessPendingMessages();
  EXPECT_EQ(Events(WM_QUOTE_EVENT, 0).size(), 4u);  // the four clients that logged in, as they went
}

// ---- every item kind, end to end ----

TEST_F(RealClientTest, EveryItemKindReachesTheMarketTableAndTheMainWindow) {
  TNewsIndex news;
  news.Load();
  NewsIndex = &news;
  Connect();
  Subscribe({{kSH, uint16_t(Stock(kSH, "600000"))}, {kQH, uint16_t(Stock(kQH, "CU05"))}});
  // Item kinds that are not plain quotes or advice are numbered from the market count upward, so
  // their builders need it.
  const int M = MarketTable.marketCount;

  // 02:00 UTC is 10:00 in SH; the quote comes 75 s after the clock item.
  ASSERT_TRUE(push_.Push({QuotePushDouble::ClockItem(120)}));
  // Waited for before the clock moves, so the 75 seconds start after the client took the minute.
  ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfClockMinute, 1));
  clock_.Advance(75000);

  REALQUOTE q = BookQuote();
  // Against the BookQuote() put into the table below, 1001 is the best ask and the volume grows by
  // 10, which makes this a trade.
  q.last = 1001;
  q.volume = 5010;
  REALQUOTE head{};
  // refPrice stays 0 on purpose, to see it filled from prevClose.
  head.prevClose = 1200;
  head.open = 1210;
  head.limitUp = 1320;
  head.limitDown = 1080;
  REALQUOTE shortQuote = BookQuote();
  shortQuote.last = 68650;
  shortQuote.volume = 123456;
  shortQuote.indexCounters[0] = 11;
  shortQuote.indexCounters[2] = 33;
  ADVICEREC advice{};
  advice.key = 77;
  std::memcpy(advice.body, "advice text", 11);
  const uint32_t newsId = 123456;
  // A copy, not a reference: the table entry is about to change, and its book is compared with
  // this one afterwards.
  const REALQUOTE cuBefore = Quote(kQH, "CU05");
  // Written straight into the table to give the pushed quote a known predecessor.
  Quote(kSH, "600000") = BookQuote();

  ASSERT_TRUE(push_.Push({
      QuotePushDouble::QuoteItem(kSH, Stock(kSH, "600000"), "600000", q),
      QuotePushDouble::PriceHeadItem(M, kSH, "600010", head),
      QuotePushDouble::ShortQuoteItem(M, kQH, "CU05", shortQuote),
      QuotePushDouble::AdviceItem(kSH, Stock(kSH, "600000"), advice),
      QuotePushDouble::NewsItem(M, 2, newsId, QuotePushDouble::NewsDateTime(MakePackedDateTime(2024, 1, 15, 10, 1)),
                                "铜价走强"),
      QuotePushDouble::MessageItem(M),
      QuotePushDouble::QuoteItem(kSH, 0, "NOSUCH", q),  // not in the table: skipped
  }));
  // Quotes, head and advice come from one frame and are applied in item order, so the advice
  // message and two quote events show that the items before them are done.
  ASSERT_TRUE(WaitForEvents(WM_STOCK_DATA, WPARAM(33) << 16, 1));
  ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfQuote, 2));

  // The clock: the shared clock and each market's clock.
  EXPECT_EQ(PackedHour(CurrentUtcTime) * 60 + PackedMinute(CurrentUtcTime), 120u);
  // SH is 8 hours ahead of UTC, 120 + 480 = 600. QH is 11 hours ahead, which gives 13:00.
  EXPECT_EQ(MarketAt(kSH)->m_currentMinute, 600);
  EXPECT_EQ(MarketAt(kQH)->m_currentMinute, 13 * 60);
  EXPECT_EQ(Events(WM_MF_EVENT, kMfClockMinute)[0].lParam, 120);

  // The quote: its bytes, its change time (10:01:15) and its event.
  const REALQUOTE &sh = Quote(kSH, "600000");
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t *>(&sh) + 38, reinterpret_cast<const uint8_t *>(&q) + 38, 24), 0);
  // Ten levels of 8 bytes, so the comparison runs through the bids into the asks that follow them.
  EXPECT_EQ(std::memcmp(sh.bid, q.bid, 80), 0);
  // The unary plus, here and below, makes a plain value of the field, so the macro binds to a
  // temporary and not to the field in the record.
  EXPECT_EQ(+sh.barSettlement, 7u);
  // The low 17 bits hold hour, minute and second: 10 << 12, 1 << 6 and 15. The minute is 1 because
  // 75 seconds after 10:00 is 10:01:15.
  EXPECT_EQ(sh.time & 0x1FFFF, (10u << 12) | (1u << 6) | 15u);
  const auto quotes = Events(WM_MF_EVENT, kMfQuote);
  EXPECT_EQ(+quotes[0].slot.stock, Word(kSH, "600000"));
  EXPECT_NE(+quotes[0].slot.flags & kQuoteTrade, 0u);

  // The price head: the head bytes; the reference price taken from the
  // previous close when it came as 0.
  const REALQUOTE &h = Quote(kSH, "600010");
  EXPECT_EQ(+h.prevClose, 1200u);
  EXPECT_EQ(+h.refPrice, 1200u);
  EXPECT_EQ(+h.limitUp, 1320u);
  const auto heads = Events(WM_MF_EVENT, kMfPriceHead);
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(+heads[0].slot.stock, Word(kSH, "600010"));
  EXPECT_EQ(+heads[0].slot.flags, uint32_t(kQuotePriceHead));

  // The short quote: prices and counters only; the book stays.
  const REALQUOTE &cu = Quote(kQH, "CU05");
  // Quote() has to look the entry up by code here, while the item named it by code too; the other
  // fields are checked against what was pushed.
  EXPECT_EQ(+cu.last, 68650u);
  EXPECT_EQ(+cu.volume, 123456.0f);
  EXPECT_EQ(+cu.indexCounters[0], 11);
  EXPECT_EQ(+cu.indexCounters[2], 33);
  EXPECT_EQ(std::memcmp(cu.bid, cuBefore.bid, 80), 0);
  // The second event belongs to CU05, since events keep the order of the items.
  EXPECT_EQ(+quotes[1].slot.stock, Word(kQH, "CU05"));
  // What is left after masking must be zero: a short quote carries no book, so neither a book flag
  // nor a trade direction may be set.
  EXPECT_EQ(+quotes[1].slot.flags & ~uint32_t(kQuoteLastChanged | kQuoteLastVolumeChanged | kQuoteVolumeChanged |
                                              kQuoteTrade),
            0u);

  // The advice record is merged into the instrument's advice file.
  EXPECT_EQ(Events(WM_STOCK_DATA, WPARAM(33) << 16)[0].lParam, LPARAM(Word(kSH, "600000")));
  // The file holds exactly one record of 108 bytes, the one pushed.
  EXPECT_EQ(box_.Read("data/SH/advice/600000.adv"), std::string(reinterpret_cast<const char *>(&advice), 108));

  // The headline goes into the index and to the main window.
  ASSERT_TRUE(WaitForEvents(WM_NEWS_ARRIVED, 0, 1));
  const NEWSREC sent = Events(WM_NEWS_ARRIVED, 0)[0].news;
  EXPECT_EQ(+sent.id, newsId);
  EXPECT_EQ(NewsTypeOf(sent), 2u);
  EXPECT_STREQ(sent.title, "铜价走强");
  // The index now gives the pushed id as the newest of type 2, so later requests continue from it.
  EXPECT_EQ(news.GetBoundaryId(false, 2), newsId);

  // The waiting message is asked for at once.
  EXPECT_EQ(requests_, std::vector<uint32_t>{0xFFFFFFFFu});
  EXPECT_EQ(quotes.size(), 2u);
}

// ---- applying quotes ----

TEST_F(RealClientTest, QuoteItemsSetTheChangeFlagsTheViewsRelyOn) {
  // A case gives the quote in the table and the change made to it; the pushed quote is the changed
  // copy. The expected flags are compared for equality, so a flag too many fails as well.
  struct Case {
    const char *name;
    int market;
    const char *code;
    std::function<void(REALQUOTE &)> before;
    std::function<void(REALQUOTE &)> after;  // applied to a copy of before
    uint32_t flags;
  };
  // NaN is neither above nor below another number. The expectation is therefore a changed volume
  // but no trade.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"trade at the ask", kSH, "600000", [](REALQUOTE &) {},
       [](REALQUOTE &q) {
         // The last price goes from 1000 to the ask of 1001 while the volume grows, so the trade
         // counts as upward. A lastVolume of 5 becoming 10 adds its own flag.
         q.last = 1001;
         q.volume = 5010;
         q.lastVolume = 10;
       },
       kQuoteLastChanged | kQuoteLastVolumeChanged | kQuoteVolumeChanged | kQuoteTrade | kQuoteTradeUp},
      {"trade at the bid", kSH, "600000", [](REALQUOTE &) {},
       [](REALQUOTE &q) {
         // 999 is the best bid, hence a downward trade. lastVolume stays 5 and its flag stays off.
         q.last = 999;
         q.volume = 5010;
       },
       kQuoteLastChanged | kQuoteVolumeChanged | kQuoteTrade | kQuoteTradeDown},
      {"trade inside the spread", kSH, "600000", [](REALQUOTE &q) { q.ask[0].price = 1002; },
       [](REALQUOTE &q) { q.volume = 5010; }, kQuoteVolumeChanged | kQuoteTrade},
      {"a fraction of a lot", kSH, "600000", [](REALQUOTE &q) { q.volume = 5000.25f; },
       [](REALQUOTE &q) { q.volume = 5000.75f; }, kQuoteTrade},
      {"first trade, judged by the new book", kSH, "600000",
       [](REALQUOTE &q) {
         // An empty predecessor has no book to judge the trade by, so the ask of 1001 in the new
         // quote decides the direction.
         q = REALQUOTE{};
       },
       [](REALQUOTE &q) {
         q = BookQuote();
         q.last = 1001;
         q.volume = 10;
         // Volume and lastVolume go from 0 to 10 here, yet neither volume flag is expected with a
         // first quote.
         q.lastVolume = 10;
       },
       kQuoteLastChanged | kQuoteBidChanged | kQuoteAskChanged | kQuoteTrade | kQuoteTradeUp | kQuoteDepthBidChanged |
           kQuoteDepthAskChanged},
      {"price without volume", kSH, "600000", [](REALQUOTE &) {}, [](REALQUOTE &q) { q.last = 1001; },
       kQuoteLastChanged},
      {"price without volume where none is kept", kWH, "EURUSD", [](REALQUOTE &) {},
       [](REALQUOTE &q) { q.last = 1001; }, kQuoteLastChanged | kQuoteTrade | kQuoteTradeUp},
      {"the book moves", kSH, "600000", [](REALQUOTE &) {},
       [](REALQUOTE &q) {
         // Price and volume of both best levels differ from 999/10 and 1001/10, which gives four
         // flags for the top of the book.
         q.bid[0] = QUOTELEVEL{998, 20};
         q.ask[0] = QUOTELEVEL{1002, 30.5f};
         // Levels below the best have flags of their own: 996 to 990 is a depth price change, and
         // the 10 to 11 in the next line a depth volume change.
         q.bid[3].price = 990;
         q.ask[4].volume = 11;
         q.ask[1].volume = 10.5f;  // same whole lots
       },
       kQuoteBidChanged | kQuoteAskChanged | kQuoteBidVolumeChanged | kQuoteAskVolumeChanged | kQuoteDepthBidChanged |
           kQuoteDepthAskVolumeChanged},
      {"an index has no book", kSH, "000001", [](REALQUOTE &) {},
       [](REALQUOTE &q) {
         // For an index no flag may be raised, but the event is still sent and the levels are
         // still stored, as the checks in the loop show.
         q.bid[0] = QUOTELEVEL{998, 20};
         q.ask[2].price = 1;
       },
       0},
      {"a volume that is not a number", kSH, "600000", [](REALQUOTE &) {}, [nan](REALQUOTE &q) { q.volume = nan; },
       kQuoteVolumeChanged},
  };
  // Never connected: applying items needs the market table and the window, not a socket.
  TRealDataClnt client;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    REALQUOTE before = BookQuote();
    c.before(before);
    REALQUOTE after = before;
    c.after(after);
    Quote(c.market, c.code) = before;
    PRICEHIST &history = MarketAt(c.market)->m_priceHist[Stock(c.market, c.code)];
    // Recognizable fillers: a shift by one place moves 1 to trades[1] and 24 to asks[4], and 25
    // drops out.
    history = PRICEHIST{{1, 2, 3, 4, 5}, {11, 12, 13, 14, 15}, {21, 22, 23, 24, 25}};
    events_.clear();
    // The item gives index 0 throughout, so the instrument must be found by its code.
    ASSERT_EQ(Dispatch(client, {QuotePushDouble::QuoteItem(c.market, 0, c.code, after)}), kPushItemSize);
    // No pumping before this check: quote events are sent during the call and not posted.
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(+events_[0].slot.stock, Word(c.market, c.code));
    EXPECT_EQ(+events_[0].slot.flags, c.flags) << std::hex << events_[0].slot.flags;
    const REALQUOTE &now = Quote(c.market, c.code);
    EXPECT_EQ(std::memcmp(&now.high, &after.high, 24), 0);
    EXPECT_EQ(std::memcmp(now.bid, after.bid, 80), 0);
    if (c.flags & kQuoteTrade) {
      // The quote before the trade becomes the newest of each list.
      const uint32_t bid = before.bid[0].price ? before.bid[0].price : before.last;
      const uint32_t ask = before.ask[0].price ? before.ask[0].price : before.last;
      EXPECT_EQ(+history.trades[0], +before.last);
      EXPECT_EQ(+history.trades[1], 1u);
      EXPECT_EQ(+history.bids[0], bid);
      EXPECT_EQ(+history.asks[0], ask);
      EXPECT_EQ(+history.asks[4], 24u);
    } else {
      // Without a trade the lists keep the fillers where they were.
      EXPECT_EQ(+history.trades[0], 1u);
    }
  }
}

TEST_F(RealClientTest, FuturesDepthNeedsTheDepthRightOfItsKind) {
  struct Case {
    const char *code;  // CU00 is kind 1, CU05 kind 2
    uint8_t rights;
    bool depthKept;
  };
  const Case cases[] = {
      {"CU00", 0, false},
      {"CU00", kRightDepthKind1, true},
      {"CU00", kRightDepthKind3, false},
      {"CU05", 0, true},
  };
  TRealDataClnt client;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.code) + " rights " + std::to_string(c.rights));
    // Replaces the whole byte, so a case has exactly the rights it names and none of the case
    // before.
    UserRights[kFeatureDepthByte] = c.rights;
    // Emptied first, because depth levels left from an earlier case could pass for ones just
    // pushed.
    Quote(kQH, c.code) = REALQUOTE{};
    const REALQUOTE pushed = BookQuote();
    ASSERT_EQ(Dispatch(client, {QuotePushDouble::QuoteItem(kQH, 0, c.code, pushed)}), kPushItemSize);
    const REALQUOTE &q = Quote(kQH, c.code);
    EXPECT_EQ(+q.bid[0].price, 999u);
    EXPECT_EQ(+q.ask[0].price, 1001u);
    // The fifth bid is 999 - 4 = 995. Without the right the levels below the best are zero, while
    // the best level checked above is kept.
    EXPECT_EQ(+q.bid[4].price, c.depthKept ? 995u : 0u);
    EXPECT_EQ(+q.ask[1].volume, c.depthKept ? 10.0f : 0.0f);
  }
}

TEST_F(RealClientTest, ClockItemsMoveTheSharedClockAndRollTheDay) {
  TRealDataClnt client;
  const PackedDateTime start = CurrentUtcTime;
  // Clock events are posted, so the queue is drained before they are collected.
  auto minutes = [&] {
    platform::ProcessPendingMessages();
    std::vector<LPARAM> out;
    for (const MainEvent &e : Events(WM_MF_EVENT, kMfClockMinute)) out.push_back(e.lParam);
    return out;
  };

  // 1439 is 23:59, the last minute of the day. A jump forward from 02:00 leaves the date alone.
  ASSERT_EQ(Dispatch(client, {QuotePushDouble::ClockItem(1439)}), kPushItemSize);
  EXPECT_EQ(CurrentUtcTime, MakePackedDateTime(PackedYear(start), PackedMonth(start), PackedDay(start), 23, 59));
  // QH runs 11 hours ahead: already the next day there.
  EXPECT_EQ(MarketAt(kQH)->m_currentMinute, 10 * 60 + 59);
  EXPECT_EQ(PackedDay(MarketAt(kQH)->m_currentTime), PackedDay(start) + 1);

  // The same minute again changes nothing and posts nothing; a minute
  // outside the day is ignored.
  ASSERT_EQ(Dispatch(client, {QuotePushDouble::ClockItem(1439), QuotePushDouble::ClockItem(1440)}),
            2 * kPushItemSize);
  // Minute 0 right after 23:59 is taken as midnight, which moves the date on by one day.
  ASSERT_EQ(Dispatch(client, {QuotePushDouble::ClockItem(0)}), kPushItemSize);
  EXPECT_EQ(CurrentUtcTime, PackedNextDay(MakePackedDateTime(PackedYear(start), PackedMonth(start), PackedDay(start))));
  EXPECT_EQ(MarketAt(kSH)->m_currentMinute, 8 * 60);
  // Five clock items have not all been reported: the repeated 1439 and the 1440 left no trace.
  EXPECT_EQ(minutes(), (std::vector<LPARAM>{1439, 0}));

  // Past 1:00 the roll is over: a later small minute stays on the day.
  ASSERT_EQ(Dispatch(client, {QuotePushDouble::ClockItem(61), QuotePushDouble::ClockItem(30)}), 2 * kPushItemSize);
  EXPECT_EQ(PackedDay(CurrentUtcTime), PackedDay(start) + 1);
  EXPECT_EQ(PackedMinute(CurrentUtcTime), 30u);
}

TEST_F(RealClientTest, PushedNewsFollowsTheRightsAndTheNewsOptions) {
  // The first two rows of flags are inputs and expectations: right, options, mark, open modal box
  // and loading list on one side, and what became of the headline on the other.
  struct Case {
    const char *name;
    bool right, oemOnly, popOem, marked, modal, loading;
    bool indexed, sent, popUp;
  };
  const Case cases[] = {
      {"plain", true, false, false, false, false, false, true, true, false},
      {"no right to the type", false, false, false, false, false, false, true, false, false},
      {"only marked types, not marked", true, true, false, false, false, false, true, false, false},
      {"only marked types, marked", true, true, false, true, false, false, true, true, false},
      {"pop-up for a marked type", true, false, true, true, false, false, true, true, true},
      {"no pop-up over a modal box", true, false, true, true, true, false, true, true, false},
      {"no pop-up for an unmarked type", true, false, true, false, false, false, true, true, false},
      {"the list is being loaded", true, false, false, false, false, true, false, false, false},
  };
  const int M = MarketTable.marketCount;
  uint32_t id = 900000;  // newer than the data set's headlines
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh push state, so no settings or marks of the case before are carried along.
    ResetPushState();
    TNewsIndex news;
    news.Load();
    NewsIndex = &news;
    // While the list loads, a pushed headline is dropped entirely: it is neither indexed nor sent.
    news.SetListLoading(c.loading);
    std::memset(NewsRights, 0, sizeof NewsRights);
    // Rights are one bit per type counted from the top of the byte, and 0x40 is the bit for type
    // 2. Clearing the array first takes away the rights SetUp granted.
    if (c.right) NewsRights[0] = 0x40;  // type 2
    box_.WriteText("cfg/NEWSTYPE.INI", std::string("[OEMNEWS]\r\nOemOnly=") + (c.oemOnly ? "1" : "0") +
                                           "\r\nPopOem=" + (c.popOem ? "1" : "0") + "\r\n" +
                                           (c.marked ? "ID2=mark\r\n" : ""));
    // Refers to the loop variable, so the hook is emptied again after the loop.
    PushClientHooks().modalBoxShown = [&] { return c.modal; };
    // The file of an earlier pop-up would make the check for its existence pass or fail wrongly.
    std::remove((box_.Root() + "/prog/rtmsg.txt").c_str());
    events_.clear();

    TRealDataClnt client;
    // A new, higher id for each case, so finding it as the newest one proves that this headline
    // was indexed.
    ASSERT_EQ(Dispatch(client, {QuotePushDouble::NewsItem(M, 2, ++id, 0, "要闻")}), kPushItemSize);
    platform::ProcessPendingMessages();
    EXPECT_EQ(news.GetBoundaryId(false, 2) == id, c.indexed);
    EXPECT_EQ(Events(WM_NEWS_ARRIVED, 0).size(), c.sent ? 1u : 0u);
    EXPECT_EQ(Events(WM_STOCK_DATA, WPARAM(204) << 16).size(), c.popUp ? 1u : 0u);
    EXPECT_EQ(box_.Exists("prog/rtmsg.txt"), c.popUp);
    if (c.popUp) {
      EXPECT_EQ(box_.Read("prog/rtmsg.txt"), "NEWS:\r\n要闻");
      EXPECT_EQ(Events(WM_STOCK_DATA, WPARAM(204) << 16)[0].lParam, -2);
    }
    // Cleared before the local index is destroyed at the end of the round, so the global never
    // points at a dead object.
    NewsIndex = nullptr;
  }
  PushClientHooks().modalBoxShown = nullptr;
}

TEST_F(RealClientTest, LogsTheQuotesOfTheInstrumentNamedInTheSettings) {
  WritePrivateProfileStringA("Log", "Code", "600000", "..\\cfg\\setting.ini");
  TRealDataClnt client;
  REALQUOTE q = BookQuote();
  // Values found nowhere else in the quote, so the log line shows which fields it prints: last
  // price, volume and tick count after the time.
  q.last = 1234;
  q.volume = 5678;
  ASSERT_EQ(Dispatch(client, {QuotePushDouble::QuoteItem(kSH, 0, "600000", q),
                              QuotePushDouble::QuoteItem(kSH, 0, "600010", q)}),
            2 * kPushItemSize);
  // 02:00 UTC is 10:00 in the test's zone; the fake tick count is 1000.
  EXPECT_EQ(box_.Read("prog/600000-20240115.txt"), "<10:00:00:000> 1234 5678 1000\r\n");
}

// ---- frames ----

TEST_F(RealClientTest, SlowNetworkMarkAsksForTheNoticeAtMostEvery45Minutes) {
  TRealDataClnt client;
  const std::string setting = std::string(UserDataPath) + "SETTING.INI";
  // Frames with an empty body: the mark in the head alone has to set or clear the slow-network
  // state.
  const auto slow = QuotePushDouble::MakeFrame(FRAME_PUSH_QUOTES, {}, Compression::kNone, kFrameMarkSlowNetwork);
  const auto plain = QuotePushDouble::MakeFrame(FRAME_PUSH_QUOTES, {});

  // Silenced for today by the user.
  WritePrivateProfileStringA("PARAMETER", "Networkblocked", "20240115", setting.c_str());
  // The date equals today's on the fake clock, so the state changes but no notice is asked for.
  ASSERT_TRUE(client.TakeReceived(slow.data(), int(slow.size())));
  EXPECT_EQ(client.SlowNetwork(), 1);
  EXPECT_TRUE(requests_.empty());
  ASSERT_TRUE(client.TakeReceived(plain.data(), int(plain.size())));
  EXPECT_EQ(client.SlowNetwork(), 0);

  // Silenced only for yesterday, but the last check was just now.
  WritePrivateProfileStringA("PARAMETER", "Networkblocked", "20240114", setting.c_str());
  ASSERT_TRUE(client.TakeReceived(slow.data(), int(slow.size())));
  // A check that ended in silence also starts the 45 minutes, otherwise yesterday's date would let
  // the request through here.
  EXPECT_TRUE(requests_.empty());
  // 45 * 60 * 1000 ms. Reaching the limit exactly is enough.
  clock_.Advance(2700000);
  ASSERT_TRUE(client.TakeReceived(slow.data(), int(slow.size())));
  // The second slow frame comes at the same tick and must add nothing, so the vector holds a
  // single 3.
  ASSERT_TRUE(client.TakeReceived(slow.data(), int(slow.size())));
  EXPECT_EQ(requests_, std::vector<uint32_t>{3});
  clock_.Advance(2700000);
  ASSERT_TRUE(client.TakeReceived(slow.data(), int(slow.size())));
  EXPECT_EQ(requests_, (std::vector<uint32_t>{3, 3}));
}

TEST_F(RealClientTest, LzwAndZlibBodiesDecodeAndTheModeFollowsTheLastThatWorked) {
  Connect();
  const int stock = Stock(kSH, "600000");
  struct Step {
    Compression compression;
    int32_t mode;
  };
  // The steps switch method in both directions and repeat one. The last sends plain bodies, which
  // must leave the mode as it was.
  const Step steps[] = {{Compression::kLzw, TPushState::kModeLzw},
                        {Compression::kZlib, TPushState::kModeZlib},
                        {Compression::kZlib, TPushState::kModeZlib},
                        {Compression::kLzw, TPushState::kModeLzw},
                        {Compression::kNone, TPushState::kModeLzw}};
  // Raised for each step, so a quote left from the step before cannot satisfy the price check.
  uint32_t price = 2000;
  for (const Step &step : steps) {
    push_.SetCompression(step.compression);
    REALQUOTE q = BookQuote();
    q.last = ++price;
    // Many items, so that compressing pays.
    std::vector<Item> items(40, QuotePushDouble::QuoteItem(kSH, stock, "600000", q));
    // Events pile up over the steps, so the wait is for 40 more than there were.
    const size_t before = Events(WM_MF_EVENT, kMfQuote).size();
    ASSERT_TRUE(push_.Push(items));
    ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfQuote, before + 40));
    EXPECT_EQ(+Quote(kSH, "600000").last, price);
    EXPECT_EQ(PushState.compressionMode, step.mode);
  }
  EXPECT_NE(client_->m_socket, INVALID_SOCKET);
}

TEST_F(RealClientTest, MalformedFramesAreRefusedWithoutReadingPastThem) {
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    bool taken;
  };
  // Takes the arguments in another order than QuoteDouble::MakeFrame, with compression first,
  // since most cases vary that or nothing.
  auto frame = [](uint8_t command, std::vector<uint8_t> body, uint8_t compressed = 0, uint16_t count = 1,
                  uint16_t index = 0, uint8_t mark = kFrameMark) {
    std::vector<uint8_t> f = QuoteDouble::MakeFrame(command, body, count, index, compressed, mark);
    return f;
  };
  std::vector<uint8_t> tooLong = frame(FRAME_PUSH_QUOTES, {});
  // Body length, low byte first: 0x2001 is 8193, one more than a body may have.
  tooLong[6] = 0x01;
  tooLong[7] = 0x20;  // 8193
  // 20000 zeros shrink to a small body that passes the length check, so the limit has to hold for
  // the decoded size too.
  std::vector<uint8_t> zeros(20000, 0);
  std::vector<uint8_t> bomb = QuotePushDouble::MakeFrame(FRAME_PUSH_QUOTES, zeros, Compression::kZlib);
  // Makes sure the double really compressed it; sent plain, the case would test something else.
  ASSERT_EQ(bomb[8], 1);
  const Item clock5 = QuotePushDouble::ClockItem(5), clock77 = QuotePushDouble::ClockItem(77);
  const std::vector<uint8_t> item(clock5.begin(), clock5.end());
  std::vector<uint8_t> twoItems = item;
  twoItems.insert(twoItems.end(), item.begin(), item.end());
  std::vector<uint8_t> partItem = twoItems;
  // One byte short, so the second item is incomplete while the first stays whole.
  partItem.pop_back();
  const Case cases[] = {
      {"a mark other than 0x40 and 0x23", frame(FRAME_PUSH_QUOTES, {}, 0, 1, 0, 'A'), false},
      {"a body above 8192 bytes", tooLong, false},
      {"a part index equal to the count", frame(FRAME_PUSH_QUOTES, item, 0, 2, 2), false},
      {"no parts", frame(FRAME_PUSH_QUOTES, item, 0, 0, 0), false},
      {"a session message cut short", frame(FRAME_PUSH_MESSAGE, std::vector<uint8_t>(147, 0xDE)), false},
      {"a body that decodes with neither method", frame(FRAME_PUSH_QUOTES, {'W', 'M', 'C', 0x78, 0x9C, 1}, 1),
       false},
      {"an empty compressed body", frame(FRAME_PUSH_QUOTES, {}, 1), false},
      {"a body that decodes too long", bomb, false},
      {"whole items", frame(FRAME_PUSH_QUOTES, twoItems), true},
      // Bytes after the last whole item are left; the items before them count.
      {"an item and a part of one", frame(FRAME_PUSH_QUOTES, partItem), true},
      {"a body of one byte", frame(FRAME_PUSH_QUOTES, {1}), true},
      {"an empty body", frame(FRAME_PUSH_QUOTES, {}), true},
      {"another command", frame(77, {1, 2, 3}), true},
      {"another session's message", frame(FRAME_PUSH_MESSAGE, std::vector<uint8_t>(148, 0x11)), true},
  };
  const PackedDateTime clock = CurrentUtcTime;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TRealDataClnt client;
    // Case items and the following frame both move the shared clock, so it starts from the same
    // time for each case.
    CurrentUtcTime = clock;
    // Bytes of the next frame behind it are never taken after a refusal.
    std::vector<uint8_t> bytes = c.bytes;
    // Minute 77 is 01:17. Whether the clock shows it afterwards tells if the client read on past
    // the frame of the case.
    const std::vector<uint8_t> next = frame(FRAME_PUSH_QUOTES, std::vector<uint8_t>(clock77.begin(), clock77.end()));
    bytes.insert(bytes.end(), next.begin(), next.end());
    // A copy on the heap of exactly the bytes, so that a read past them shows.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
    std::memcpy(exact.get(), bytes.data(), bytes.size());
    ResetPushState();
    EXPECT_EQ(client.TakeReceived(exact.get(), int(bytes.size())), c.taken);
    // Both directions are checked: after an accepted frame the next one was applied, after a
    // refused one it was not.
    EXPECT_EQ(PackedMinute(CurrentUtcTime) == 17 && PackedHour(CurrentUtcTime) == 1, c.taken);
    // The client takes good frames again afterwards.
    CurrentUtcTime = clock;
    // Given alone, without a reset in between: a refusal must not leave old bytes that would spoil
    // the next frame.
    EXPECT_TRUE(client.TakeReceived(next.data(), int(next.size())));
    EXPECT_EQ(PackedMinute(CurrentUtcTime), 17u);
  }
  CurrentUtcTime = clock;
}

TEST_F(RealClientTest, RandomFramesNeverCrashTheClient) {
  // A fixed seed, so that a failing sequence can be run again.
  std::mt19937 random(20240115);
  const int M = MarketTable.marketCount;
  // Besides real codes there is an empty one and one of eight characters, which fills its field
  // without a terminating zero.
  const char *codes[] = {"600000", "000001", "EURUSD", "CU05", "CU00", "", "ZZZZZZZZ"};
  auto randomItem = [&] {
    Item item{};
    // Filled with noise first. The cases below then set just enough fields to get past the first
    // checks and reach the deeper code; two values of six leave the noise as it is.
    for (uint8_t &b : item) b = uint8_t(random());
    switch (random() % 6) {
      case 0: {  // a quote of a real instrument, random numbers
        const uint16_t market = uint16_t(random() % M);
        std::memcpy(item.data(), &market, 2);
        item[3] = 0;
        std::strncpy(reinterpret_cast<char *>(item.data() + 108), codes[random() % 7], 8);
        break;
      }
      case 1:  // news, message, price head, short quote or unknown
        item[0] = uint8_t(M + random() % 7);
        std::strncpy(reinterpret_cast<char *>(item.data() + 36), codes[random() % 7], 8);
        std::strncpy(reinterpret_cast<char *>(item.data() + 56), codes[random() % 7], 8);
        item[2] = uint8_t(random() % (M + 2));
        item[3] = 0;
        break;
      case 2:  // advice of some stock
        item[0] = uint8_t(random() % M);
        item[1] = 0;
        // Together with the next line this makes 0x2710 to 0x2712, 10000 to 10002, in the two
        // bytes that mark an advice item.
        item[2] = 0x10 + uint8_t(random() % 3);
        item[3] = 0x27;
        break;
      case 3:  // clock
        // Market 0 with an empty code is what makes a clock item; the minute stays random and may
        // lie outside the day.
        item[0] = item[1] = 0;
        item[108] = 0;
        break;
      default:
        break;
    }
    return item;
  };
  auto randomFrame = [&] {
    const int items = int(random() % 5);
    std::vector<uint8_t> body;
    for (int i = 0; i < items; ++i) {
      const Item item = randomItem();
      body.insert(body.end(), item.begin(), item.end());
    }
    // Cuts the body inside an item or pads it with zeros, so lengths that are no multiple of the
    // item size occur.
    if (random() % 4 == 0) body.resize(random() % 600);
    if (random() % 8 == 0) std::reverse(body.begin(), body.end());
    const uint8_t marks[] = {kFrameMark, kFrameMarkSlowNetwork, uint8_t(random())};
    const uint8_t commands[] = {FRAME_PUSH_QUOTES, FRAME_PUSH_MESSAGE, uint8_t(random())};
    const Compression compressions[] = {Compression::kNone, Compression::kLzw, Compression::kZlib};
    // Two frames in three are quotes for certain, since that command leads to most of the parsing.
    std::vector<uint8_t> f = QuotePushDouble::MakeFrame(commands[random() % 3 == 0 ? random() % 3 : 0], body,
                                                        compressions[random() % 3], marks[random() % 8 == 0 ? 2 : 0]);
    // Flip a few bytes anywhere, the head included.
    for (int flips = int(random() % 3); flips > 0; --flips) f[random() % f.size()] ^= uint8_t(1 + random() % 255);
    // A shortened frame leaves the client waiting, and it then takes the start of the next frame
    // for the missing rest.
    if (random() % 10 == 0) f.resize(random() % (f.size() + 1));
    return f;
  };

  // Straight into the reading chain, in random chunks.
  TRealDataClnt client;
  const PackedDateTime clock = CurrentUtcTime;
  int refused = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<uint8_t> bytes = randomFrame();
    for (size_t at = 0; at < bytes.size();) {
      // Pieces of 1 to 300 bytes split heads and items at arbitrary places, as a socket may
      // deliver them.
      const size_t n = std::min<size_t>(bytes.size() - at, 1 + random() % 300);
      std::unique_ptr<uint8_t[]> chunk(new uint8_t[n]);
      std::memcpy(chunk.get(), bytes.data() + at, n);
      if (!client.TakeReceived(chunk.get(), int(n))) {
        ++refused;
        // The rest of a refused frame is dropped, as it would be with a closed connection.
        break;
      }
      at += n;
    }
    platform::ProcessPendingMessages();
  }
  // Guards the test itself: if hardly any frame were refused, the damage done above would not
  // reach the checks.
  EXPECT_GT(refused, 100);
  CurrentUtcTime = clock;

  // And over loopback: the client either goes on or closes, and a new one
  // logs in afterwards.
  for (int round = 0; round < 20; ++round) {
    Connect();
    for (int i = 0; i < 10 && client_->m_socket != INVALID_SOCKET; ++i) {
      push_.SendRaw(randomFrame());
      // A condition that is never true turns the wait into a short stretch of pumping, time for
      // the socket events to be handled.
      PumpUntil([] { return false; }, 2);
    }
  }
  Connect();
  EXPECT_NE(client_->m_socket, INVALID_SOCKET);
}

// ---- the end of a connection ----

TEST_F(RealClientTest, SessionMessageOfThisSessionEndsItAndOthersAreIgnored) {
  Connect();
  ASSERT_TRUE(push_.PushSessionMessage(kSession + 1, "别的会话"));
  REALQUOTE q = BookQuote();
  q.last = 4321;
  // Sent behind the foreign message on the same connection, so its arrival proves that the message
  // was handled and the link survived.
  ASSERT_TRUE(push_.Push({QuotePushDouble::QuoteItem(kSH, 0, "600000", q)}));
  ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfQuote, 1));
  EXPECT_EQ(+Quote(kSH, "600000").last, 4321u);
  EXPECT_TRUE(Events(WM_QUOTE_EVENT, kQuoteEventSessionEnd).empty());

  ASSERT_TRUE(push_.PushSessionMessage(kSession, "您的账号已在其他地方登录。"));
  ASSERT_TRUE(WaitForEvents(WM_QUOTE_EVENT, 0, 1));
  std::vector<MainEvent> ends;
  // Both kinds of WM_QUOTE_EVENT are gathered in order, since the text has to reach the window
  // before the report of the lost link.
  for (const MainEvent &e : events_)
    if (e.message == WM_QUOTE_EVENT) ends.push_back(e);
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].wParam, kQuoteEventSessionEnd);
  EXPECT_EQ(ends[0].text, "您的账号已在其他地方登录。");
  EXPECT_EQ(ends[1].wParam, 0u);
  EXPECT_EQ(ends[1].lParam, kQuoteEventPushLink);
  EXPECT_EQ(client_->m_socket, INVALID_SOCKET);
  EXPECT_TRUE(PumpUntil([&] { return push_.OpenConnections() == 0; }));
}

TEST_F(RealClientTest, DroppedConnectionIsReportedAndANewClientPicksUp) {
  Connect();
  Subscribe({{kSH, uint16_t(Stock(kSH, "600000"))}});
  push_.DropConnections();
  ASSERT_TRUE(WaitForEvents(WM_QUOTE_EVENT, 0, 1));
  EXPECT_EQ(Events(WM_QUOTE_EVENT, 0)[0].lParam, kQuoteEventPushLink);
  EXPECT_EQ(client_->m_socket, INVALID_SOCKET);
  // Reported once, whatever else the socket says.
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(Events(WM_QUOTE_EVENT, 0).size(), 1u);

  // The main window deletes the client and makes a new one.
  Connect();
  Subscribe({{kSH, uint16_t(Stock(kSH, "600000"))}});
  EXPECT_EQ(push_.Logins().size(), 2u);
  REALQUOTE q = BookQuote();
  q.last = 777;
  ASSERT_TRUE(push_.Push({QuotePushDouble::QuoteItem(kSH, 0, "600000", q)}));
  ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfQuote, 1));
  EXPECT_EQ(+Quote(kSH, "600000").last, 777u);

  // A head the client cannot take closes it too.
  push_.SendRaw(QuoteDouble::MakeFrame(FRAME_PUSH_QUOTES, {}, 1, 0, 0, 'A'));
  ASSERT_TRUE(WaitForEvents(WM_QUOTE_EVENT, 0, 2));
  EXPECT_TRUE(PumpUntil([&] { return push_.OpenConnections() == 0; }));
}

// A body with a part of an item after its items: the items count, the
// rest is left, and the connection stays.
TEST_F(RealClientTest, APartOfAnItemAfterTheItemsKeepsTheConnection) {
  Connect();
  // Fewer bytes than an item has, added behind the whole items of each body.
  push_.SetTrailingBytes(57);
  REALQUOTE q = BookQuote();
  for (uint32_t last : {4321u, 4322u}) {
    q.last = last;
    ASSERT_TRUE(push_.Push({QuotePushDouble::QuoteItem(kSH, 0, "600000", q)}));
    // 4321 waits for one event and 4322 for two, so the second body must be understood after the
    // leftover of the first.
    ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfQuote, last - 4320));
    EXPECT_EQ(+Quote(kSH, "600000").last, last);
  }
  EXPECT_TRUE(Events(WM_QUOTE_EVENT, 0).empty());
  EXPECT_NE(client_->m_socket, INVALID_SOCKET);
  EXPECT_EQ(push_.OpenConnections(), 1);
}

// ---- the live market of the double ----

TEST_F(RealClientTest, ScriptedMarketMovesTheSubscribedQuotes) {
  QuotePushDouble::Script script;
  // High rates keep the waits for 60 quotes and 3 price heads short.
  script.quotesPerSecond = 400;
  script.shortQuotesPerSecond = 100;
  script.priceHeadsPerSecond = 50;
  script.clockEachMinute = true;
  push_.SetScript(script);
  Connect();
  const char *codes[] = {"600000", "600036", "000001"};
  Subscribe({{kSH, uint16_t(Stock(kSH, codes[0]))},
             {kSH, uint16_t(Stock(kSH, codes[1]))},
             {kSH, uint16_t(Stock(kSH, codes[2]))}});
  ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfClockMinute, 1));
  ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfQuote, 60));
  ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfPriceHead, 3));
  for (const char *code : codes) {
    SCOPED_TRACE(code);
    const REALQUOTE &q = Quote(kSH, code);
    EXPECT_GT(+q.last, 0u);
    // The scripted prices must stay consistent after many updates: low, last and high in that
    // order.
    EXPECT_LE(+q.low, +q.last);
    EXPECT_GE(+q.high, +q.last);
    EXPECT_GT(+q.volume, 0.0f);
  }
  // Only the subscribed instruments moved.
  std::vector<uint32_t> seen;
  // Waiting for 60 events gives a stray instrument plenty of chances to appear.
  for (const MainEvent &e : Events(WM_MF_EVENT, kMfQuote)) seen.push_back(e.slot.stock);
  for (uint32_t word : seen)
    EXPECT_TRUE(word == Word(kSH, codes[0]) || word == Word(kSH, codes[1]) || word == Word(kSH, codes[2]));
}

// A double fixed to a time works at it whatever the machine's clock says:
// its clock item tells that minute, and only what trades then moves.
TEST_F(RealClientTest, AFixedTimeGivesTheClockAndTheSessions) {
  const struct {
    const char *what;
    PackedDateTime utc;
    const char *moving;  // the one of the two that trades then
  } cases[] = {
      {"21:00 in Beijing: the night session, the stock market closed", MakePackedDateTime(2024, 1, 15, 13, 0), "CU05"},
      {"10:20 in Beijing: the futures' morning break, stocks trading", MakePackedDateTime(2024, 1, 15, 2, 20),
       "600000"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The old client leaves before the events are cleared, so quotes of the previous case are not
    // counted for this one.
    client_.reset();
    events_.clear();
    QuotePushDouble::Script script;
    script.quotesPerSecond = 400;
    script.clockEachMinute = true;
    script.sessionsOnly = true;
    script.fixedUtc = c.utc;
    push_.SetScript(script);
    Connect();
    Subscribe({{kSH, uint16_t(Stock(kSH, "600000"))}, {3, uint16_t(Stock(3, "CU05"))}});
    ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfClockMinute, 1));
    // 13:00 UTC is minute 780 and 02:20 is 140, whatever the real time of the run.
    EXPECT_EQ(Events(WM_MF_EVENT, kMfClockMinute)[0].lParam, LPARAM(PackedHour(c.utc) * 60 + PackedMinute(c.utc)));
    ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfQuote, 20));
    const uint32_t moving = std::strcmp(c.moving, "CU05") == 0 ? Word(3, "CU05") : Word(kSH, "600000");
    // Both instruments are subscribed, so silence from the other one comes from its closed session
    // and not from the subscription.
    for (const MainEvent &e : Events(WM_MF_EVENT, kMfQuote)) EXPECT_EQ(e.slot.stock, moving);
  }
}

// A trade made by hand reaches at once the clients that watch the
// instrument, and the board the request side ranks from; a contract is
// found by the simulated broker's code and traded at its price in yuan.
TEST_F(RealClientTest, ATradeByHandReachesItsWatchersAndTheBoard) {
  Connect();
  const int bank = Stock(kSH, "600000"), other = Stock(kSH, "600036");
  Subscribe({{kSH, uint16_t(bank)}});
  ASSERT_TRUE(push_.TradeAt(kSH, bank, 4321));
  ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfQuote, 1));
  EXPECT_EQ(+Quote(kSH, "600000").last, 4321u);
  // Copied before the trade, to compare with later.
  const uint32_t untouched = Quote(kSH, "600036").last;
  ASSERT_TRUE(push_.TradeAt(kSH, other, untouched + 7));
  // Acts as a marker: had the trade in the unwatched stock been pushed, it would have come before
  // this one.
  ASSERT_TRUE(push_.TradeAt(kSH, bank, 4322));
  ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfQuote, 2));
  EXPECT_EQ(+Quote(kSH, "600036").last, untouched) << "not watched";
  REALQUOTE q{};
  ASSERT_TRUE(push_.Board()->Get(kSH, other, &q));
  EXPECT_EQ(+q.last, untouched + 7);
  ASSERT_TRUE(push_.Board()->Get(kSH, bank, &q));
  EXPECT_EQ(+q.last, 4322u);
  EXPECT_GE(+q.high, 4322u);

  const int copper = Stock(3, "CU02");
  ASSERT_GE(copper, 0);
  ASSERT_TRUE(push_.TradeContractAt("cu2402", 69010));
  ASSERT_TRUE(push_.Board()->Get(3, copper, &q));
  // The board keeps prices as whole numbers, so the price in yuan is multiplied by the contract's
  // divisor and rounded.
  EXPECT_EQ(+q.last, uint32_t(std::llround(69010.0 * MarketAt(3)->m_stocks[copper].priceDivisor)));
  // Unknown contract, zero price and a stock index outside the market: each is refused with false.
  EXPECT_FALSE(push_.TradeContractAt("zz9999", 100));
  EXPECT_FALSE(push_.TradeContractAt("cu2402", 0));
  EXPECT_FALSE(push_.TradeAt(kSH, 60000, 1));
}

TEST_F(RealClientTest, NewlySubscribedInstrumentsGetTheirHeadAndQuoteAtOnce) {
  // No moving market: what arrives is the snapshot of what was subscribed.
  QuotePushDouble::Script script;
  script.snapshotOnSubscribe = true;
  push_.SetScript(script);
  const char *const codes[] = {"600000", "600036", "601318"};
  // Emptied, so a price found later can only have come from the snapshot and not from the data
  // set.
  for (const char *code : codes) std::memset(static_cast<void *>(&Quote(kSH, code)), 0, sizeof(REALQUOTE));
  Connect();
  Subscribe({{kSH, uint16_t(Stock(kSH, "600000"))}, {kSH, uint16_t(Stock(kSH, "600036"))}});
  ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfQuote, 2));
  ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfPriceHead, 2));
  for (const char *code : {codes[0], codes[1]}) {
    SCOPED_TRACE(code);
    const REALQUOTE &q = Quote(kSH, code);
    EXPECT_GT(+q.prevClose, 0u) << "the head came";
    EXPECT_GT(+q.last, 0u) << "the quote came";
  }
  EXPECT_EQ(+Quote(kSH, "601318").last, 0u) << "not subscribed";

  // A change of the subscription sends only what is new in it.
  Subscribe({{kSH, uint16_t(Stock(kSH, "601318"))},
             {kSH, uint16_t(Stock(kSH, "600000"))},
             {kSH, uint16_t(Stock(kSH, "600036"))}});
  ASSERT_TRUE(WaitForEvents(WM_MF_EVENT, kMfQuote, 3));
  EXPECT_GT(+Quote(kSH, "601318").last, 0u);
  platform::ProcessPendingMessages();
  // Two items per instrument, head and quote: 2 * 2 for the first subscription and 2 for the added
  // one. Resending the known ones would make it 10.
  EXPECT_EQ(push_.ItemsPushed(), 6u);
}

// ---- cost ----

size_t g_allocations = 0;
thread_local bool g_counting = false;  // this thread's allocations only
// Called from inside malloc, so it must not allocate itself; it does no more than raise a counter.
void CountMalloc(const volatile void *, size_t) {
  if (g_counting) ++g_allocations;
}
void IgnoreFree(const volatile void *) {}

TEST_F(RealClientTest, ApplyingQuotesAllocatesNothing) {
  // The weak symbol is null when no sanitizer runtime is linked in, and calling it then would
  // crash.
  if (!__sanitizer_install_malloc_and_free_hooks) GTEST_SKIP() << "counts allocations in sanitized builds only";
  // Hooks stay installed for the life of the process. A repeated run must not add them again, or
  // allocations would count twice.
  static bool installed = false;
  if (!installed) installed = __sanitizer_install_malloc_and_free_hooks(&CountMalloc, &IgnoreFree) != 0;
  ASSERT_TRUE(installed);

  TRealDataClnt client;
  std::vector<Item> items;
  for (int i = 0; i < 68; ++i) {
    const int market = i % 4;
    const TMarketData *md = MarketAt(market);
    // The modulo keeps the index inside the loaded stocks of a small market, which then get
    // several items in one body.
    const int stock = i % md->m_loadedCount;
    REALQUOTE q = BookQuote();
    q.last = uint32_t(1000 + i);
    q.volume = float(6000 + i);
    const char *code = md->m_stocks[stock].code;
    // The length is bounded because a code that fills its field need not end in a zero.
    items.push_back(QuotePushDouble::QuoteItem(market, stock, std::string(code, strnlen(code, 7)), q));
  }
  const std::vector<uint8_t> body = QuotePushDouble::ItemsBody(items);
  // The first pass may allocate what is set up once. The rounds counted below must do without.
  ASSERT_EQ(client.DispatchPush(FRAME_PUSH_QUOTES, body.data(), int(body.size())), int(body.size()));  // warm
  // Recording would push into a vector and allocate, which would be counted against the client.
  g_events = nullptr;  // the main window only looks at the slots now
  g_allocations = 0;
  // Switched on just around the loop, so neither the setup nor the assertions are counted.
  g_counting = true;
  for (int round = 0; round < 50; ++round) client.DispatchPush(FRAME_PUSH_QUOTES, body.data(), int(body.size()));
  g_counting = false;
  g_events = &events_;
  EXPECT_EQ(g_allocations, 0u);
  // Shows that the counted rounds really delivered changes; a client that did nothing would
  // allocate nothing either.
  EXPECT_GT(g_eventBytes, 0u);
}

}  // namespace
