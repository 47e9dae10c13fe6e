/*
 * Plays a push server on loopback from one thread. Each turn of Serve runs the work other threads
 * posted, lets RunScript queue the timed items that have fallen due, writes the connections' out
 * buffers, then polls for new clients and incoming frames. A login frame opens a connection to
 * pushes, and a subscribe frame sets the instruments it gets them for. Connections, live quotes
 * and the data set belong to that thread, so calls from outside reach them through RunAndWait.
 * Settings, recorded frames and counters are shared under lock_, which must not be held when
 * calling anything that takes it again.
 */
#include "testing/quote_double_push.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "market/calendar.h"
#include "standins/simbroker/futures_contracts.h"
#include "testing/loopback_frame_server.h"
#include "testing/lzw_encoder.h"

namespace {

// As many whole items as one plain body takes.
// Room is left for the trailing bytes a test may ask for.
constexpr size_t kItemsPerFrame = (size_t(kMaxFrameBody) - (kPushItemSize - 1)) / kPushItemSize;
// The script never makes up for more than this many items of a kind in
// one turn (after a pause of the machine, say).
constexpr double kMostPerTurn = 2000;
// The poll timeout while the script has something to send. Amounts follow the time that really
// passed, so a late turn sends more items instead of slowing the rate.
constexpr int kTurnMs = 20;

// Indexes credit_, a connection's cursors and the rates in RunScript; the initialiser of that
// rates array must keep this order.
enum ScriptKind { kQuotes, kShortQuotes, kPriceHeads, kAdvice, kNews, kMessages, kKinds };

// Steady time, because only differences are used: setting the machine's clock must not produce a
// burst of items or a negative interval.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// UTC to the minute: the script's fixed time, else the machine's.
PackedDateTime UtcNow(const QuotePushDouble::Script &script) {
  if (script.fixedUtc != 0) return script.fixedUtc;
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  return MakePackedDateTime(unsigned(t.tm_year + 1900), unsigned(t.tm_mon + 1), unsigned(t.tm_mday),
                            unsigned(t.tm_hour), unsigned(t.tm_min));
}

// 09:30 gives 570; the range is 0 to 1439.
int MinuteOfDay(PackedDateTime time) { return int(PackedHour(time) * 60 + PackedMinute(time)); }

// The record's bytes are the item's bytes, so a record of any other size is refused at compile
// time.
template <class T>
QuotePushDouble::Item ItemOf(const T &record) {
  static_assert(sizeof(T) == kPushItemSize);
  QuotePushDouble::Item item{};
  std::memcpy(item.data(), &record, sizeof record);
  return item;
}

// Cuts a code to 7 bytes so that the field ends in a NUL, and clears the rest so that no old bytes
// go out.
void CopyCode(char (&field)[8], const std::string &code) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, code.data(), std::min(code.size(), sizeof field - 1));
}

const char *const kHeadlines[] = {
    "盘中快讯：成交持续活跃", "期货夜盘开盘平稳", "外汇市场午盘综述", "机构观点：关注量能变化",
    "交易所发布风险提示",     "板块轮动加快",     "资金流向日报",     "今日重要财经日程",
};

}  // namespace

// One client. An fd of -1 marks it closed; the object stays in connections_ until Serve frees it,
// so closing is possible in the middle of a loop over the list.
struct QuotePushDouble::Connection {
  int id = 0;
  int fd = -1;
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  bool loggedIn = false;
  std::vector<STKMS> subscription;
  // A place in the subscription for each kind, so that quotes and price heads, for instance, go
  // round the list independently.
  size_t cursors[kKinds] = {};
};

// The current state of one instrument, made by Quote on first use and shared by all clients.
// Prices and tick are in the quote's integer units; lot and divisor are at least 1.
struct QuotePushDouble::LiveQuote {
  int market = 0;
  int stock = 0;
  std::string code;
  REALQUOTE quote{};
  uint32_t tick = 1;
  int32_t lot = 1;
  // When set, Trade leaves the bid and ask levels as the series gave them.
  bool noBook = false;
  // Chooses how Trade changes amount: when true the value of the trade is added, otherwise amount
  // drifts a few lots either way without going below zero.
  bool turnover = true;
  uint32_t divisor = 1;
};

// --- Frames and items -------------------------------------------------------

FRAMEHEAD QuotePushDouble::Frame::Head() const { return loopback_frame::HeadOf(raw); }

std::vector<uint8_t> QuotePushDouble::Frame::Body() const { return loopback_frame::BodyOf(raw); }

QuotePushDouble::Item QuotePushDouble::ClockItem(int minute) {
  PUSHCLOCKITEM item{};
  item.minute = uint16_t(minute);
  return ItemOf(item);
}

QuotePushDouble::Item QuotePushDouble::QuoteItem(int market, int stock, const std::string &code,
                                                 const REALQUOTE &quote) {
  PUSHQUOTEITEM item{};
  item.market = uint16_t(market);
  item.stock = uint16_t(stock);
  // The price and book blocks are copied as raw bytes starting at high and at bid, so the order of
  // the fields in REALQUOTE is part of the wire format here.
  const auto *q = reinterpret_cast<const uint8_t *>(&quote);
  std::memcpy(item.prices, q + offsetof(REALQUOTE, high), sizeof item.prices);
  std::memcpy(item.book, q + offsetof(REALQUOTE, bid), sizeof item.book);
  CopyCode(item.code, code);
  item.barSettlement = quote.barSettlement;
  return ItemOf(item);
}

QuotePushDouble::Item QuotePushDouble::ShortQuoteItem(int marketCount, int market, const std::string &code,
                                                      const REALQUOTE &quote) {
  PUSHSHORTQUOTEITEM item{};
  // Kinds are numbered from the market count upwards, so the same kind has another value in a data
  // set with more markets. The count passed in must be the one the client works with.
  item.kind = uint8_t(marketCount + kPushShortQuoteKind);
  item.market = uint16_t(market);
  std::memcpy(item.prices, reinterpret_cast<const uint8_t *>(&quote) + offsetof(REALQUOTE, high),
              sizeof item.prices);
  std::memcpy(item.counters, quote.indexCounters, sizeof item.counters);
  CopyCode(item.code, code);
  return ItemOf(item);
}

QuotePushDouble::Item QuotePushDouble::PriceHeadItem(int marketCount, int market, const std::string &code,
                                                     const REALQUOTE &quote) {
  PUSHPRICEHEADITEM item{};
  item.kind = uint8_t(marketCount + kPushPriceHeadKind);
  item.market = uint16_t(market);
  // The leading bytes of REALQUOTE, as many as the item's head holds; moving fields at its start
  // changes this item.
  std::memcpy(item.head, &quote, sizeof item.head);
  CopyCode(item.code, code);
  return ItemOf(item);
}

QuotePushDouble::Item QuotePushDouble::AdviceItem(int market, int stock, const ADVICEREC &record) {
  PUSHADVICEITEM item{};
  item.market = uint16_t(market);
  // The offset keeps an advice item distinct from a quote item of the same market and stock.
  item.stock = uint16_t(kAdviceStockBase + stock);
  item.record = record;
  return ItemOf(item);
}

QuotePushDouble::Item QuotePushDouble::NewsItem(int marketCount, uint8_t type, uint32_t id, uint32_t dateTime,
                                                const std::string &title) {
  PUSHNEWSITEM item{};
  item.kind = uint8_t(marketCount + kPushNewsKind);
  item.type = type;
  item.id = id;
  item.dateTime = dateTime;
  // The item starts zeroed and at most size minus one bytes are copied, so a long title is cut and
  // still ends in a NUL.
  std::memcpy(item.title, title.data(), std::min(title.size(), sizeof item.title - 1));
  return ItemOf(item);
}

QuotePushDouble::Item QuotePushDouble::MessageItem(int marketCount) {
  Item item{};
  item[0] = uint8_t(marketCount + kPushMessageKind);
  return item;
}

std::vector<uint8_t> QuotePushDouble::ItemsBody(const std::vector<Item> &items) {
  std::vector<uint8_t> body;
  body.reserve(items.size() * kPushItemSize);
  for (const Item &item : items) body.insert(body.end(), item.begin(), item.end());
  return body;
}

// The body has a fixed size whatever the text: the session number first, the text at its offset,
// zeros after it. A long text is cut so that the last byte stays zero.
std::vector<uint8_t> QuotePushDouble::SessionMessageBody(uint32_t session, const std::string &text) {
  std::vector<uint8_t> body(kSessionMessageSize, 0);
  std::memcpy(body.data(), &session, 4);
  std::memcpy(body.data() + kSessionMessageText, text.data(),
              std::min(text.size(), size_t(kSessionMessageSize - kSessionMessageText - 1)));
  return body;
}

std::vector<uint8_t> QuotePushDouble::MakeFrame(uint8_t command, const std::vector<uint8_t> &body,
                                                Compression compression, uint8_t mark) {
  std::vector<uint8_t> packed;
  bool compressed = false;
  if (compression == Compression::kLzw) {
    packed = LzwEncode(body.data(), body.size());
    compressed = true;
  } else if (compression == Compression::kZlib) {
    uLongf size = compressBound(uLong(body.size()));
    packed.resize(size);
    // size goes in as the room available and comes back as the length used. On failure compressed
    // stays false and the plain body is sent.
    if (compress2(packed.data(), &size, body.data(), uLong(body.size()), Z_DEFAULT_COMPRESSION) == Z_OK) {
      packed.resize(size);
      compressed = true;
    }
  }
  // A body that does not shrink below the frame limit goes out plain.
  if (!compressed || packed.size() > size_t(kMaxFrameBody)) {
    packed = body;
    compressed = false;
  }
  // Always a single part, index 0 of 1. The flag is 1 for LZW and zlib alike, so the head does not
  // tell which of them packed the body.
  const FRAMEHEAD head{mark, command, 1, 0, uint16_t(packed.size()), uint8_t(compressed ? 1 : 0), 0};
  std::vector<uint8_t> frame(kFrameHeadSize + packed.size());
  std::memcpy(frame.data(), &head, kFrameHeadSize);
  std::copy(packed.begin(), packed.end(), frame.begin() + kFrameHeadSize);
  return frame;
}

// Depends on the id alone, so a test can work out the title of any pushed item: id 10 with eight
// headlines takes index 2.
std::string QuotePushDouble::PushedNewsTitle(uint32_t id) {
  return kHeadlines[id % (sizeof kHeadlines / sizeof kHeadlines[0])];
}

std::string QuotePushDouble::PushedNewsText(uint32_t id) {
  return PushedNewsTitle(id) + "\r\n\r\n第" + std::to_string(id) + "号快讯。本消息仅供参考。\r\n";
}

// The date as yymmdd fills the low 20 bits and the time as hhmm the bits above. 2024-03-15 09:30
// gives 240315 and 930, so 930 << 20 | 240315 = 975415995. The largest date, 991231, is below
// 1048576 and cannot run into the time.
uint32_t QuotePushDouble::NewsDateTime(PackedDateTime time) {
  const uint32_t date = PackedYear(time) % 100 * 10000 + PackedMonth(time) * 100 + PackedDay(time);
  const uint32_t clock = PackedHour(time) * 100 + PackedMinute(time);
  return clock << 20 | date;
}

// --- Life -------------------------------------------------------------------

QuotePushDouble::QuotePushDouble() : QuotePushDouble(Options{}) {}

QuotePushDouble::QuotePushDouble(const Options &options) {
  listener_ = loopback_frame::OpenListener(options.port, &port_);
  // Without a listener no thread is started, and RunAndWait goes by running_ to refuse work that
  // nobody would run.
  if (listener_ < 0) return;
  running_ = thread_.Start([this] { Serve(); });
}

QuotePushDouble::~QuotePushDouble() {
  // The thread goes first, because Serve uses the listener and the live quotes to its end; it
  // closes and frees its connections itself on the way out.
  thread_.Stop();
  if (listener_ >= 0) ::close(listener_);
  for (auto &[key, live] : quotes_) delete live;
}

// Runs work on the server thread and hands back its result, or false when the server is not
// running. Callers capture their locals by reference, which relies on the work being finished
// before this returns. Do not call it with lock_ held, since the work may take that lock.
bool QuotePushDouble::RunAndWait(std::function<bool()> work) {
  if (!running_) return false;
  return thread_.Call(std::move(work));
}

// --- Settings ---------------------------------------------------------------

void QuotePushDouble::SetDataSet(const market_fixture::DataSetDesc &desc) {
  // The name tables are built on the caller's thread; only the exchange is posted, so no turn sees
  // the new description with the old names.
  std::vector<std::vector<STKINFO>> names;
  for (size_t m = 0; m < desc.markets.size(); ++m) names.push_back(market_fixture::NameTable(desc, int(m)));
  RunAndWait([this, desc, names = std::move(names)]() mutable {
    desc_ = std::move(desc);
    names_ = std::move(names);
    // Live quotes were built from the old description. Quote makes new ones when they are next
    // asked for.
    for (auto &[key, live] : quotes_) delete live;
    quotes_.clear();
    return true;
  });
}

void QuotePushDouble::SetScript(const Script &script) {
  std::lock_guard guard(lock_);
  script_ = script;
}

void QuotePushDouble::SetCompression(Compression compression) {
  std::lock_guard guard(lock_);
  compression_ = compression;
}

void QuotePushDouble::SetSlowNetwork(bool slow) {
  std::lock_guard guard(lock_);
  slow_ = slow;
}

void QuotePushDouble::SetTrailingBytes(size_t bytes) {
  std::lock_guard guard(lock_);
  // Kept below one item, so the extra bytes can never pass for an item and a frame of
  // kItemsPerFrame items still fits the body limit.
  trailing_ = std::min(bytes, size_t(kPushItemSize - 1));
}

// --- By hand ----------------------------------------------------------------

std::vector<uint8_t> QuotePushDouble::ItemsFrame(const std::vector<Item> &items) {
  std::vector<uint8_t> body = ItemsBody(items);
  size_t trailing;
  {
    std::lock_guard guard(lock_);
    trailing = trailing_;
  }
  // The filler is added before packing, so in a compressed frame it shows up only after decoding.
  body.resize(body.size() + trailing, 0xEE);
  return FrameFor(FRAME_PUSH_QUOTES, body);
}

std::vector<uint8_t> QuotePushDouble::FrameFor(uint8_t command, const std::vector<uint8_t> &body) {
  Compression compression;
  bool slow;
  {
    std::lock_guard guard(lock_);
    compression = compression_;
    slow = slow_;
  }
  // Slow network changes nothing but the mark in the head; no delay is added.
  return MakeFrame(command, body, compression, slow ? kFrameMarkSlowNetwork : kFrameMark);
}

// Thread only.
bool QuotePushDouble::QueueToClients(const std::vector<uint8_t> &frame, size_t items) {
  bool any = false;
  for (Connection *c : connections_) {
    if (c->fd < 0 || !c->loggedIn) continue;
    c->out.insert(c->out.end(), frame.begin(), frame.end());
    any = true;
  }
  // Counted once per call however many clients got the frame, whereas QueueItems counts for each
  // connection.
  if (any) {
    std::lock_guard guard(lock_);
    itemsPushed_ += items;
    ++framesPushed_;
  }
  return any;
}

bool QuotePushDouble::Push(const std::vector<Item> &items) {
  // Built before posting, with the settings of this moment. All items go into one frame, so unlike
  // in QueueItems the caller must keep them within the body limit.
  const std::vector<uint8_t> frame = ItemsFrame(items);
  return RunAndWait([&] { return QueueToClients(frame, items.size()); });
}

bool QuotePushDouble::PushFrame(uint8_t command, const std::vector<uint8_t> &body) {
  const std::vector<uint8_t> frame = FrameFor(command, body);
  // Counts as a frame but adds no items, since the body may be anything.
  return RunAndWait([&] { return QueueToClients(frame, 0); });
}

bool QuotePushDouble::PushSessionMessage(uint32_t session, const std::string &text) {
  return PushFrame(FRAME_PUSH_MESSAGE, SessionMessageBody(session, text));
}

bool QuotePushDouble::SendRaw(std::vector<uint8_t> bytes) {
  // Bytes go out unframed and are left out of the pushed counters.
  return RunAndWait([&] {
    bool any = false;
    for (Connection *c : connections_) {
      if (c->fd < 0 || !c->loggedIn) continue;
      c->out.insert(c->out.end(), bytes.begin(), bytes.end());
      any = true;
    }
    return any;
  });
}

void QuotePushDouble::DropConnections(bool reset) {
  RunAndWait([&] {
    for (Connection *c : connections_) {
      // Closing clears the out buffer, so whatever the socket takes now is written first; pushes
      // queued earlier then still leave ahead of the end.
      WriteTo(*c);
      CloseConnection(*c, reset);
    }
    return true;
  });
}

// --- Recorder ---------------------------------------------------------------

std::vector<QuotePushDouble::Frame> QuotePushDouble::Frames() const {
  std::lock_guard guard(lock_);
  return frames_;
}

std::vector<QuotePushDouble::Frame> QuotePushDouble::Frames(uint8_t command) const {
  std::lock_guard guard(lock_);
  std::vector<Frame> out;
  for (const Frame &f : frames_)
    if (f.Command() == command) out.push_back(f);
  return out;
}

void QuotePushDouble::ClearFrames() {
  std::lock_guard guard(lock_);
  frames_.clear();
}

std::vector<QuotePushDouble::Login> QuotePushDouble::Logins() const {
  std::lock_guard guard(lock_);
  return logins_;
}

// The list of the latest subscribe frame from any connection, not a union over the clients.
std::vector<STKMS> QuotePushDouble::Subscription() const {
  std::lock_guard guard(lock_);
  return subscription_;
}

int QuotePushDouble::Accepted() const {
  std::lock_guard guard(lock_);
  return accepted_;
}

int QuotePushDouble::OpenConnections() const {
  std::lock_guard guard(lock_);
  return open_;
}

// Counts items when they are queued, which can be before the client has received them.
size_t QuotePushDouble::ItemsPushed() const {
  std::lock_guard guard(lock_);
  return itemsPushed_;
}

size_t QuotePushDouble::FramesPushed() const {
  std::lock_guard guard(lock_);
  return framesPushed_;
}

// --- The thread -------------------------------------------------------------

void QuotePushDouble::Serve() {
  std::vector<pollfd> fds;
  // Set just before the loop, so the first turn does not take the time before the start for
  // elapsed script time.
  lastTurnMs_ = NowMs();
  while (thread_.RunPosted()) {
    // Runs before the writing below, so items that fall due leave in the same turn. A timeout of
    // -1 sleeps until a socket or the wake descriptor has something.
    const int timeout = RunScript();

    for (Connection *c : connections_) WriteTo(*c);
    // Closed connections are freed only here, before the poll list is built, so no loop elsewhere
    // meets a freed pointer and the list matches connections_ one to one.
    std::erase_if(connections_, [](Connection *c) {
      if (c->fd >= 0) return false;
      delete c;
      return true;
    });

    // The order is fixed: wake descriptor, listener, then the connections in the order of
    // connections_. POLLOUT is asked for only with bytes waiting; otherwise poll would return at
    // once on every turn.
    fds.clear();
    fds.push_back(pollfd{thread_.WakeFd(), POLLIN, 0});
    fds.push_back(pollfd{listener_, POLLIN, 0});
    for (Connection *c : connections_)
      fds.push_back(pollfd{c->fd, short(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
    if (::poll(fds.data(), nfds_t(fds.size()), timeout) < 0) continue;

    if (fds[0].revents & POLLIN) thread_.DrainWake();
    if (fds[1].revents & POLLIN) AcceptNew();
    // AcceptNew may just have appended connections that have no entry in fds. Going by the polled
    // count leaves them for the next turn.
    const size_t polled = fds.size() - 2;
    for (size_t i = 0; i < polled; ++i) {
      Connection &c = *connections_[i];
      // Hang-ups and errors go through reading as well, which takes what has still arrived and
      // then closes.
      if (c.fd >= 0 && (fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR))) ReadFrom(c);
    }
  }
  for (Connection *c : connections_) {
    CloseConnection(*c, false);
    delete c;
  }
  connections_.clear();
}

void QuotePushDouble::AcceptNew() {
  // Takes every client waiting, until the listener has no more to give.
  for (;;) {
    const int fd = loopback_frame::AcceptOne(listener_);
    if (fd < 0) return;
    auto *c = new Connection;
    c->id = nextConnection_++;
    c->fd = fd;
    connections_.push_back(c);
    std::lock_guard guard(lock_);
    ++accepted_;
    ++open_;
  }
}

void QuotePushDouble::ReadFrom(Connection &c) {
  const bool open = loopback_frame::ReadAvailable(c.fd, c.in);
  // Before the close, so that frames a client sent just before hanging up are still recorded and
  // acted on.
  TakeFrames(c);
  if (!open) CloseConnection(c, false);
}

void QuotePushDouble::TakeFrames(Connection &c) {
  const bool taken = loopback_frame::TakeFrames(
      c.in, [&] { return c.fd >= 0; },
      [&](const FRAMEHEAD &head, std::vector<uint8_t> raw) {
        const uint8_t *body = raw.data() + kFrameHeadSize;
        // Replies are only noted under the lock and queued after it is released, because
        // QueueItems takes lock_ itself.
        int clockMinute = -1;
        std::vector<STKMS> fresh;
        {
          std::lock_guard guard(lock_);
          frames_.push_back(Frame{c.id, raw});
          // The body must reach through the 16 bytes of the user name. A shorter login is recorded
          // but does not log the client in.
          if (head.command == FRAME_PUSH_LOGIN && head.bodyLength >= offsetof(PUSHLOGINBODY, user) + 16) {
            PUSHLOGINBODY login{};
            // Fields beyond a shorter body stay zero, and bytes beyond the structure are ignored.
            std::memcpy(&login, body, std::min<size_t>(head.bodyLength, sizeof login));
            // A name that fills all 16 bytes has no NUL, hence the bounded length.
            logins_.push_back(Login{c.id, login.session, std::string(login.user, strnlen(login.user, 16))});
            c.loggedIn = true;
            if (script_.clockEachMinute) clockMinute = MinuteOfDay(UtcNow(script_));
          } else if (head.command == FRAME_SUBSCRIBE && head.bodyLength >= sizeof(SUBSCRIBEBODY)) {
            SUBSCRIBEBODY list;
            std::memcpy(&list, body, sizeof list);
            // The count comes from the client; bounding it keeps the reads below inside the list.
            const int count = std::min<int>(list.count, SUBSCRIBEBODY::kMaxEntries);
            // Only instruments not held so far get a snapshot, so this has to run before the new
            // list replaces the old one.
            if (script_.snapshotOnSubscribe)
              for (int i = 0; i < count; ++i)
                if (std::none_of(c.subscription.begin(), c.subscription.end(), [&](const STKMS &held) {
                      return held.market == list.entries[i].market && held.stock == list.entries[i].stock;
                    }))
                  fresh.push_back(list.entries[i]);
            c.subscription.assign(list.entries, list.entries + count);
            // The old positions mean nothing in the new list, so every kind starts again at its
            // first entry.
            std::fill(std::begin(c.cursors), std::end(c.cursors), 0);
            subscription_ = c.subscription;
          }
        }
        if (clockMinute >= 0) PushClock(c, clockMinute);
        // A list sent before the login is kept, but its snapshots are not made up for when the
        // login comes.
        if (!fresh.empty() && c.loggedIn) PushSnapshots(c, fresh);
      },
      [&](std::vector<uint8_t> rest) {
        std::lock_guard guard(lock_);
        frames_.push_back(Frame{c.id, std::move(rest), true});
      });
  if (!taken) CloseConnection(c, false);
}

void QuotePushDouble::WriteTo(Connection &c) {
  while (c.fd >= 0 && !c.out.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error; without it SIGPIPE could end the
    // whole test program.
    const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.out.erase(c.out.begin(), c.out.begin() + n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The socket is full. The rest stays in out, and Serve asks for POLLOUT to go on with it.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    CloseConnection(c, false);
  }
}

void QuotePushDouble::CloseConnection(Connection &c, bool reset) {
  // May be called again on a closed connection; the test keeps open_ from being lowered twice.
  // Since lock_ is taken below, callers must not hold it.
  if (c.fd < 0) return;
  loopback_frame::CloseSocket(c.fd, reset);
  c.fd = -1;
  c.out.clear();
  std::lock_guard guard(lock_);
  --open_;
}

// --- The live market ----------------------------------------------------------

void QuotePushDouble::PushClock(Connection &c, int minute) { QueueItems(c, {ClockItem(minute)}); }

// Splits the items over as many frames as needed: two full frames' worth and one more make three
// frames, the last with a single item. An empty list sends nothing.
void QuotePushDouble::QueueItems(Connection &c, const std::vector<Item> &items) {
  for (size_t at = 0; at < items.size(); at += kItemsPerFrame) {
    const size_t n = std::min(kItemsPerFrame, items.size() - at);
    const std::vector<Item> part(items.begin() + ptrdiff_t(at), items.begin() + ptrdiff_t(at + n));
    const std::vector<uint8_t> frame = ItemsFrame(part);
    c.out.insert(c.out.end(), frame.begin(), frame.end());
    // Taken only after ItemsFrame, which locks for itself, and released at the end of each round.
    std::lock_guard guard(lock_);
    itemsPushed_ += n;
    ++framesPushed_;
  }
}

void QuotePushDouble::PushSnapshots(Connection &c, const std::vector<STKMS> &entries) {
  const int marketCount = int(names_.size());
  std::vector<Item> items;
  for (const STKMS &entry : entries)
    if (LiveQuote *live = Quote(entry.market, entry.stock)) {
      // The price head goes ahead of the quote item. Instruments outside the data set have been
      // skipped by then.
      items.push_back(PriceHeadItem(marketCount, live->market, live->code, live->quote));
      items.push_back(QuoteItem(live->market, live->stock, live->code, live->quote));
    }
  QueueItems(c, items);
}

QuotePushDouble::LiveQuote *QuotePushDouble::Quote(int market, int stock) {
  // Clients choose these numbers freely, so anything outside the name tables gives null, and
  // callers skip it.
  if (market < 0 || size_t(market) >= names_.size() || stock < 0 || size_t(stock) >= names_[size_t(market)].size())
    return nullptr;
  auto found = quotes_.find({market, stock});
  // Reusing the entry keeps the moves made so far; building it again would put the price back to
  // the series' quote. The map owns the object.
  if (found != quotes_.end()) return found->second;
  const market_fixture::InstrumentSeries series = market_fixture::BuildSeries(desc_, market, stock);
  const STKINFO &name = names_[size_t(market)][size_t(stock)];
  const market_fixture::MarketDesc &m = desc_.markets[size_t(market)];
  const market_fixture::InstrumentDesc &in = m.instruments[size_t(stock)];
  auto *live = new LiveQuote;
  live->market = market;
  live->stock = stock;
  live->code = in.code;
  live->quote = series.quote;
  live->tick = market_fixture::PriceStepUnits(in);
  // At least 1, so that a missing unit still gives trades a volume.
  live->lot = std::max<int32_t>(in.volumeUnit, 1);
  live->noBook = in.kind >= 0 && size_t(in.kind) < m.kinds.size() && m.kinds[size_t(in.kind)].noOrderBook;
  live->turnover = series.turnover;
  // Trade divides by this, so zero becomes 1.
  live->divisor = std::max<uint32_t>(uint32_t(name.priceDivisor), 1);
  quotes_[{market, stock}] = live;
  return live;
}

// One trade: the price moves a tick either way (or stays), inside the
// limits; the volume grows by a few lots; the book follows the price.
void QuotePushDouble::Move(LiveQuote &live) {
  // A linear congruential step. The upper 16 bits are used because the low bits of such a
  // generator repeat after short cycles.
  random_ = random_ * 1103515245u + 12345u;
  const uint32_t r = random_ >> 16;
  const REALQUOTE &q = live.quote;
  // The starting point is the last price, else the previous close, else 100 ticks, so an
  // instrument without prices can trade too.
  uint32_t price = q.last ? q.last : (q.prevClose ? q.prevClose : live.tick * 100);
  // The remainders 0, 1 and 2 become -1, 0 and 1: down, unchanged, up.
  const int way = int(r % 3) - 1;
  if (way > 0) price += live.tick;
  // Without the test an unsigned price at or below one tick would reach zero or wrap round to a
  // huge value.
  if (way < 0 && price > live.tick) price -= live.tick;
  // A limit of zero means there is none.
  if (q.limitUp && price > q.limitUp) price = q.limitUp;
  if (q.limitDown && price < q.limitDown) price = q.limitDown;
  Trade(live, price, r);
  // Publishes the new quote for readers on other threads, who may not touch the live quotes
  // themselves.
  board_->Set(live.market, live.stock, live.quote);
}

void QuotePushDouble::Trade(LiveQuote &live, uint32_t price, uint32_t r) {
  REALQUOTE &q = live.quote;
  // Compared with the previous last price, so it must come before that is overwritten.
  const int way = price > q.last ? 1 : price < q.last ? -1 : 0;
  // 1 to 20 lots: r = 50 gives 50 >> 2 = 12, so 13 lots, which is 1300 with a lot of 100.
  const float lots = float(1 + (r >> 2) % 20) * float(live.lot);
  q.last = price;
  if (!q.open) q.open = price;
  // Packed fields: compared by value, never bound to references.
  if (price > q.high) q.high = price;
  // A low of zero stands for no trade yet; without that case it would stay at zero.
  if (q.low == 0 || price < q.low) q.low = price;
  q.volume += lots;
  q.lastVolume = lots;
  // With turnover, 1300 at price 1050 and divisor 100 adds 13650.
  if (live.turnover)
    q.amount += lots * float(price) / float(live.divisor);
  else
    q.amount = std::max(0.0f, q.amount + float(int((r >> 7) % 21) - 10) * float(live.lot));
  if (live.noBook) return;
  // After a rise the price stands at the first ask, otherwise at the first bid. At 1000 with a
  // tick of 5, a rise gives bids 995, 990 and asks 1000, 1005; otherwise bids are 1000, 995 and
  // asks 1005, 1010.
  for (int level = 0; level < 5; ++level) {
    const uint32_t below = live.tick * uint32_t(level + (way > 0 ? 1 : 0));
    const uint32_t above = live.tick * uint32_t(level + (way > 0 ? 0 : 1));
    // A level that would reach zero or below is given price 0 instead of wrapping round.
    q.bid[level].price = price > below ? price - below : 0;
    q.ask[level].price = price + above;
    q.bid[level].volume = float(1 + (r >> (level + 3)) % 50) * float(live.lot);
    q.ask[level].volume = float(1 + (r >> (level + 5)) % 50) * float(live.lot);
  }
}

// Trades at exactly the price given: neither the limits nor the sessions are looked at, unlike in
// the script. True means the instrument exists, even if no client is subscribed to it.
bool QuotePushDouble::TradeAt(int market, int stock, uint32_t last) {
  return RunAndWait([&] {
    LiveQuote *live = Quote(market, stock);
    if (!live) return false;
    random_ = random_ * 1103515245u + 12345u;
    Trade(*live, last, random_ >> 16);
    board_->Set(market, stock, live->quote);
    const Item item = QuoteItem(market, stock, live->code, live->quote);
    for (Connection *c : connections_) {
      if (c->fd < 0 || !c->loggedIn) continue;
      for (const STKMS &entry : c->subscription)
        if (entry.market == market && entry.stock == stock) {
          QueueItems(*c, {item});
          // One item per client, even when its list names the instrument twice.
          break;
        }
    }
    return true;
  });
}

bool QuotePushDouble::TradeContractAt(const std::string &contract, double price) {
  for (const sim::FuturesContract &c : sim::kFuturesContracts) {
    if (!c.code || contract != c.code) continue;
    int market = -1, stock = -1;
    uint32_t divisor = 1;
    // desc_ belongs to the server thread, so the search is posted and leaves its result in the
    // locals. TradeAt posts again, which is why it is called after this has returned.
    RunAndWait([&] {
      for (size_t m = 0; m < desc_.markets.size() && market < 0; ++m)
        for (size_t i = 0; i < desc_.markets[m].instruments.size(); ++i) {
          const market_fixture::InstrumentDesc &in = desc_.markets[m].instruments[i];
          if (desc_.markets[m].type != 2 || in.code != c.quoteCode || in.contract != c.contract) continue;
          market = int(m), stock = int(i);
          divisor = std::max<uint32_t>(uint32_t(in.priceDivisor), 1);
          break;
        }
      return true;
    });
    // Written as a negation so that a NaN price is refused too.
    if (market < 0 || !(price > 0)) return false;
    // Rounded, not cut: 0.29 * 100 comes out just under 29 in binary and would otherwise become
    // 28.
    return TradeAt(market, stock, uint32_t(std::llround(price * divisor)));
  }
  return false;
}

bool QuotePushDouble::InSession(const market_fixture::DataSetDesc &desc, int market, int stock, PackedDateTime utc) {
  if (market < 0 || size_t(market) >= desc.markets.size()) return false;
  const market_fixture::MarketDesc &m = desc.markets[size_t(market)];
  if (stock < 0 || size_t(stock) >= m.instruments.size()) return false;
  const int kind = m.instruments[size_t(stock)].kind;
  if (kind < 0 || size_t(kind) >= m.kinds.size()) return false;
  PackedDateTime clock = utc;
  // Both the date and the minute are judged on the market's own clock: 20:00 UTC with an offset of
  // 8 is 04:00 on the next day, and it is that day which must be a trading day.
  ShiftPackedHours(&clock, m.hourOffset);
  if (!market_fixture::IsTradingDay(desc, clock & kPackedDateMask, m.calendarKey)) return false;
  const int minute = int(PackedHour(clock) * 60 + PackedMinute(clock));
  // The close is exclusive: a session from 570 to 690 includes 689 but not 690.
  for (const auto &[open, close] : m.kinds[size_t(kind)].sessions)
    if (minute >= open && minute < close) return true;
  return false;
}

// --- The board ----------------------------------------------------------------

void LiveQuoteBoard::Set(int market, int stock, const REALQUOTE &quote) {
  // The board has a lock of its own, so reading it needs neither the server thread nor the
  // server's lock.
  std::lock_guard guard(lock_);
  quotes_[{market, stock}] = quote;
}

bool LiveQuoteBoard::Get(int market, int stock, REALQUOTE *quote) const {
  std::lock_guard guard(lock_);
  const auto found = quotes_.find({market, stock});
  // Nothing has been set for this instrument; *quote is left as it was.
  if (found == quotes_.end()) return false;
  *quote = found->second;
  return true;
}

// Goes round the subscription and leaves the cursor behind the entry it returns: with three
// entries and the cursor at 2 it gives the third and goes back to 0. Entries outside the data set
// are skipped, and one full round without a match gives false. An empty list never reaches the
// modulo.
bool QuotePushDouble::NextSubscribed(Connection &c, size_t *cursor, int *market, int *stock) {
  for (size_t tries = 0; tries < c.subscription.size(); ++tries) {
    const STKMS entry = c.subscription[*cursor % c.subscription.size()];
    *cursor = (*cursor + 1) % c.subscription.size();
    if (entry.market < names_.size() && entry.stock < names_[entry.market].size()) {
      *market = entry.market;
      *stock = entry.stock;
      return true;
    }
  }
  return false;
}

int QuotePushDouble::RunScript() {
  Script script;
  {
    std::lock_guard guard(lock_);
    script = script_;
  }
  const int64_t now = NowMs();
  const double elapsed = double(now - lastTurnMs_) / 1000.0;
  lastTurnMs_ = now;
  // In the order of ScriptKind, which indexes it.
  const double rates[kKinds] = {script.quotesPerSecond, script.shortQuotesPerSecond, script.priceHeadsPerSecond,
                                script.advicePerSecond, script.newsPerSecond,       script.messagesPerSecond};
  bool active = script.clockEachMinute;
  bool anyClient = false;
  for (Connection *c : connections_) anyClient = anyClient || (c->fd >= 0 && c->loggedIn);
  int due[kKinds] = {};
  for (int k = 0; k < kKinds; ++k) {
    if (rates[k] <= 0 || !anyClient) {
      // Credit is dropped while a kind is off or nobody is logged in, so a client does not get a
      // backlog at login.
      credit_[k] = 0;
      continue;
    }
    active = true;
    // Fractions carry over, so slow rates come out right: 75 a second over 20 ms is 1.5, which
    // sends one item and keeps 0.5, and the next turn sends two.
    credit_[k] = std::min(credit_[k] + rates[k] * elapsed, kMostPerTurn);
    due[k] = int(std::floor(credit_[k]));
    credit_[k] -= due[k];
  }
  if (!active) return -1;

  const PackedDateTime utcNow = UtcNow(script);
  const int minute = MinuteOfDay(utcNow);
  // Worked out once, before the clients are served, so all of them get the same clock item. A
  // client that logs in within the minute has had its own from TakeFrames.
  const bool newMinute = script.clockEachMinute && minute != lastMinute_;
  const auto trades = [&](int market, int stock) {
    return !script.sessionsOnly || InSession(desc_, market, stock, utcNow);
  };
  lastMinute_ = minute;
  const int marketCount = int(names_.size());
  const int newsHours = desc_.markets.empty() ? 8 : desc_.markets[0].hourOffset;

  // The amounts due hold for each client, not for all together. Quotes are shared, so two clients
  // with the same instrument make it move twice as often.
  for (Connection *c : connections_) {
    if (c->fd < 0 || !c->loggedIn) continue;
    std::vector<Item> items;
    if (newMinute) items.push_back(ClockItem(minute));
    int market = 0, stock = 0;
    // An instrument outside its session uses up its turn without an item, so fewer quotes than the
    // rate may go out.
    for (int i = 0; i < due[kQuotes] && NextSubscribed(*c, &c->cursors[kQuotes], &market, &stock); ++i)
      if (LiveQuote *live = trades(market, stock) ? Quote(market, stock) : nullptr) {
        Move(*live);
        items.push_back(QuoteItem(market, stock, live->code, live->quote));
      }
    for (int i = 0; i < due[kShortQuotes] && NextSubscribed(*c, &c->cursors[kShortQuotes], &market, &stock); ++i)
      if (LiveQuote *live = trades(market, stock) ? Quote(market, stock) : nullptr) {
        Move(*live);
        items.push_back(ShortQuoteItem(marketCount, market, live->code, live->quote));
      }
    // Shows the quote as it stands: the price is not moved and sessions are not asked about.
    for (int i = 0; i < due[kPriceHeads] && NextSubscribed(*c, &c->cursors[kPriceHeads], &market, &stock); ++i)
      if (LiveQuote *live = Quote(market, stock))
        items.push_back(PriceHeadItem(marketCount, market, live->code, live->quote));
    for (int i = 0; i < due[kAdvice] && NextSubscribed(*c, &c->cursors[kAdvice], &market, &stock); ++i) {
      ADVICEREC record{};
      record.key = nextAdviceKey_++;
      std::snprintf(reinterpret_cast<char *>(record.body), sizeof record.body, "提示%u", unsigned(record.key));
      items.push_back(AdviceItem(market, stock, record));
    }
    // News needs no subscription. Ids run on across clients, so two clients get different items.
    for (int i = 0; i < due[kNews]; ++i) {
      PackedDateTime time = utcNow;
      ShiftPackedHours(&time, newsHours);
      const uint32_t id = nextNewsId_++;
      const std::string title = PushedNewsTitle(id);
      // The type cycles through 1 to 3 with the id: id 7 gives 2.
      items.push_back(NewsItem(marketCount, uint8_t(1 + id % 3), id, NewsDateTime(time), title));
    }
    for (int i = 0; i < due[kMessages]; ++i) items.push_back(MessageItem(marketCount));

    QueueItems(*c, items);
  }
  return kTurnMs;
}
