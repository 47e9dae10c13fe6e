// The quote-service double, driven by a plain blocking client built on the
// terminal's own request encoding and frame checks.
#include "testing/quote_double.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/lzw.h"
#include "market/nclient_frames.h"
#include "standins/simbroker/futures_contracts.h"
#include "testing/quote_service.h"
#include "testing/temp_folder.h"

using Bytes = std::vector<uint8_t>;

namespace {

// The double's data set (and every test folder) goes where the system's
// temporary folder is: TMPDIR when it names one.
TEST(TemporaryFolders, FreshFoldersFollowTMPDIR) {
  const std::string outer = testing_support::MakeTempFolder("kivo-tmpdir");
  ASSERT_FALSE(outer.empty());
  const char *before = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer that getenv returned. Afterwards the pointer
  // only serves to tell whether the variable was set at all.
  const std::string saved = before ? before : "";
  setenv("TMPDIR", outer.c_str(), 1);
  const std::string inner = testing_support::MakeTempFolder("kivo-quote-double");
  const std::string other = testing_support::MakeTempFolder("kivo-quote-double");
  // Restored before the checks below, so later tests get their folders in the usual place even if
  // one of these fails.
  if (before)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  EXPECT_EQ(std::filesystem::path(inner).parent_path(), std::filesystem::path(outer));
  EXPECT_TRUE(std::filesystem::is_directory(inner));
  EXPECT_NE(inner, other);
  std::error_code ignored;
  std::filesystem::remove_all(outer, ignored);
}

// A blocking loopback client with a receive time-out: what must come gets
// the whole wait of the tests.
class Client {
 public:
  // Connects at once and reports the outcome through Connected(), so a test can tell a refused
  // connection from a missing answer. The time-out is in whole seconds, and the division drops any
  // remainder.
  explicit Client(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval wait{testing_support::kEventWaitMs / 1000, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connected() const { return connected_; }

  void Send(const Bytes &bytes) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error the check can report, where
    // the default would end the process with SIGPIPE.
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  void SendRequest(const REQUESTREC &request, const RequestInputs &inputs) {
    uint8_t frame[kMaxSentFrame];
    const int n = EncodeRequest(request, inputs, frame, sizeof frame);
    ASSERT_GT(n, 0);
    Send(Bytes(frame, frame + n));
  }

  // Reads through the terminal's frame assembler: the next frame, or the
  // error or end that came instead.
  struct Got {
    FrameAssembler::Result result = FrameAssembler::kWait;  // kWait: the stream ended
    FrameError error = FrameError::kNone;
    FRAMEHEAD head{};
    Bytes body;
    // How many recv calls this frame took. It is zero when the frame was already whole in the
    // assembler from an earlier read.
    int receives = 0;
  };
  // Asks the assembler first and reads from the socket only when it needs more bytes. One recv may
  // bring several frames, and reading first could block for the whole time-out while the next
  // frame lies ready.
  Got Next() {
    Got got;
    for (;;) {
      const uint8_t *body = nullptr;
      got.result = assembler_.Next(&got.head, &body);
      if (got.result == FrameAssembler::kFrame) {
        // Copied out, so the result stays valid after later calls have gone on filling the
        // assembler.
        got.body.assign(body, body + got.head.bodyLength);
        return got;
      }
      if (got.result == FrameAssembler::kError) {
        got.error = assembler_.Error();
        return got;
      }
      const ssize_t n = ::recv(fd_, assembler_.Space(), size_t(assembler_.SpaceSize()), 0);
      if (n <= 0) {
        // Zero means that the peer closed in order, otherwise it is the errno, such as that of the
        // time-out. In both cases the result stays kWait, and only LastError() tells them apart.
        lastError_ = n < 0 ? errno : 0;
        return got;
      }
      assembler_.Received(int(n));
      ++got.receives;
    }
  }
  // Bytes until the peer closes (or the time-out); errno of the end.
  Bytes Rest(int *endError = nullptr) {
    // Reads the socket directly, past the assembler, so bytes that Next() has taken in but not yet
    // returned are missing here. Use one or the other on a connection.
    Bytes all;
    uint8_t chunk[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        if (endError) *endError = n < 0 ? errno : 0;
        return all;
      }
      all.insert(all.end(), chunk, chunk + n);
    }
  }
  int LastError() const { return lastError_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  int lastError_ = 0;
  // Keeps the bytes of a partial or following frame between calls of Next(), so it lives as long
  // as the connection.
  FrameAssembler assembler_;
};

// Fills a fixed field and pads it with zeros, so that frames can be compared byte for byte. A text
// of N characters or more is cut to N and then has no terminator.
template <size_t N>
void SetText(char (&field)[N], const std::string &s) {
  std::memset(field, 0, N);
  std::memcpy(field, s.data(), std::min(s.size(), N));
}

REQUESTREC LoginRequest() {
  REQUESTREC r{};
  r.kind = REQ_LOGIN;
  return r;
}

// The grant is kept as a pointer, so it must live until the request has been encoded. With a grant
// the login goes out as the data server's form with a body of 160 bytes, without one as the plain
// form of 64.
RequestInputs Account(const std::string &user, const std::string &password, const DSINFO *grant = nullptr) {
  RequestInputs in;
  SetText(in.user, user);
  SetText(in.password, password);
  in.grant = grant;
  return in;
}

std::string Text(const Bytes &body) {
  uint8_t textClass = 0;
  char text[256];
  // A body that cannot be read gives a fixed text that no test expects, so the comparison fails
  // with a clear message and the unfilled buffer is never returned.
  if (!ReadServerText(body.data(), int(body.size()), &textClass, text, sizeof text)) return "<malformed>";
  return text;
}

// Turns a grant into its raw bytes, so that one comparison covers all its fields and matches what
// travels as a frame body.
Bytes GrantBytes(const DSINFO &grant) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&grant);
  return Bytes(p, p + sizeof grant);
}

// ---------------------------------------------------------------------------

TEST(QuoteDouble, DirectoryThenDataServerLogin) {
  QuoteDouble server;
  ASSERT_TRUE(server.Running());
  server.SetAccount("fx_alice", "secret");
  DSINFO grant = QuoteDouble::DefaultGrant();
  // Session and address both differ from the double's defaults, so the answers prove that the
  // values set here were used.
  grant.session = 0xDEADBEEF;
  server.SetGrant(grant);
  const uint8_t actual[4] = {127, 0, 0, 9};
  server.SetDataServerAddress(actual);

  // Declared outside the block because the grant outlives the directory connection, which closes
  // at the end of the block. The data login below then carries it.
  DSINFO got{};
  {
    Client directory(server.DirectoryPort());
    ASSERT_TRUE(directory.Connected());
    directory.SendRequest(LoginRequest(), Account("fx_alice", "secret"));
    Client::Got answer = directory.Next();
    ASSERT_EQ(answer.result, FrameAssembler::kFrame);
    EXPECT_EQ(answer.head.command, FRAME_LOGIN);
    ASSERT_TRUE(ReadGrant(answer.body.data(), int(answer.body.size()), &got));
    EXPECT_EQ(GrantBytes(got), GrantBytes(grant));
  }
  Client data(server.DataPort());
  data.SendRequest(LoginRequest(), Account("fx_alice", "secret", &got));
  Client::Got answer = data.Next();
  ASSERT_EQ(answer.result, FrameAssembler::kFrame);
  EXPECT_EQ(answer.head.command, FRAME_DS_LOGIN);
  EXPECT_EQ(answer.body, (Bytes{127, 0, 0, 9}));

  // The recorder has both requests byte for byte.
  ASSERT_TRUE(server.WaitForFrames(2));
  const auto dir = server.Frames(QuoteDouble::kDirectory);
  ASSERT_EQ(dir.size(), 1u);
  EXPECT_FALSE(dir[0].malformed);
  // The head takes 10 bytes with the body length, 64, at byte 6. In the body the user name starts
  // at 0, the password at 16, and the two single values stand at 28 and 60, which gives 10, 26, 38
  // and 70 in the whole frame.
  Bytes expected(kFrameHeadSize + 64, 0);
  const uint8_t head[] = {0x40, 3, 1, 0, 0, 0, 64, 0, 0, 0};
  std::memcpy(expected.data(), head, sizeof head);
  std::memcpy(expected.data() + 10, "fx_alice", 8);
  std::memcpy(expected.data() + 26, "secret", 6);
  expected[38] = 1;  // network kind
  expected[70] = 8;
  EXPECT_EQ(dir[0].raw, expected);
  const auto ds = server.Frames(QuoteDouble::kData, FRAME_DS_LOGIN);
  ASSERT_EQ(ds.size(), 1u);
  // The braces make a plain int of the header field, so the check binds no reference to the field
  // itself.
  EXPECT_EQ(int{ds[0].Head().bodyLength}, 160);
  EXPECT_EQ(server.Accepted(QuoteDouble::kDirectory), 1);
  EXPECT_EQ(server.Accepted(QuoteDouble::kData), 1);
}

TEST(QuoteDouble, SingleLoginAnswersWithTheGrantOrTheAddress) {
  QuoteDouble server;
  Client first(server.DataPort());
  // Without a grant the data port treats the login as a single login, with no visit to the
  // directory before it. By default it answers as the directory would, with a grant.
  first.SendRequest(LoginRequest(), Account("bob", "pw"));
  Client::Got answer = first.Next();
  ASSERT_EQ(answer.result, FrameAssembler::kFrame);
  EXPECT_EQ(answer.head.command, FRAME_LOGIN);
  EXPECT_EQ(answer.body, GrantBytes(server.Grant()));

  // Changed while the server runs. The next login sees it, and the answer then has the command and
  // the four address bytes of a data-server login.
  server.SetSingleLoginAnswersWithAddress(true);
  Client second(server.DataPort());
  second.SendRequest(LoginRequest(), Account("bob", "pw"));
  answer = second.Next();
  ASSERT_EQ(answer.result, FrameAssembler::kFrame);
  EXPECT_EQ(answer.head.command, FRAME_DS_LOGIN);
  EXPECT_EQ(answer.body, (Bytes{127, 0, 0, 1}));
}

TEST(QuoteDouble, RefusesEachStepWithItsText) {
  struct Case {
    const char *name;
    // Runs on a new server before the client connects, so that a refusal set up for one case does
    // not carry over into the next.
    std::function<void(QuoteDouble &)> setup;
    QuoteDouble::Role role;
    RequestInputs inputs;
    std::string text;
  };
  const DSINFO grant = QuoteDouble::DefaultGrant();
  // Both grants are named objects declared before the table, because the inputs in its rows hold
  // only pointers to them.
  DSINFO stale = grant;
  // Flipping one bit makes the session differ from the granted one whatever its value is, and
  // everything else still matches.
  stale.session ^= 1;
  const Case cases[] = {
      {"wrong password at the directory", [](QuoteDouble &s) { s.SetAccount("alice", "right"); },
       QuoteDouble::kDirectory, Account("alice", "wrong"), "用户名或密码错误。"},
      {"directory told to refuse", [](QuoteDouble &s) { s.Refuse(QuoteDouble::kDirectory, 3, "账号已过期。", 1); },
       QuoteDouble::kDirectory, Account("alice", "pw"), "账号已过期。"},
      {"data server told to refuse", [](QuoteDouble &s) { s.Refuse(QuoteDouble::kData, 207, "服务器忙。"); },
       QuoteDouble::kData, Account("alice", "pw", &grant), "服务器忙。"},
      {"data login with another session", [](QuoteDouble &) {}, QuoteDouble::kData, Account("alice", "pw", &stale),
       "登录信息无效，请重新登录。"},
      {"single login told to refuse", [](QuoteDouble &s) { s.Refuse(QuoteDouble::kData, 3, "不允许登录。"); },
       QuoteDouble::kData, Account("alice", "pw"), "不允许登录。"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QuoteDouble server;
    c.setup(server);
    Client client(server.Port(c.role));
    client.SendRequest(LoginRequest(), c.inputs);
    Client::Got answer = client.Next();
    ASSERT_EQ(answer.result, FrameAssembler::kFrame);
    EXPECT_EQ(answer.head.command, FRAME_SERVER_TEXT);
    EXPECT_EQ(Text(answer.body), c.text);
  }
}

TEST(QuoteDouble, PasswordChangeTakesTheNewPassword) {
  QuoteDouble server;
  server.SetAccount("alice", "old");
  Client client(server.DirectoryPort());
  REQUESTREC change{};
  change.kind = REQ_CHANGE_PASSWORD;
  // The new password travels in the request's code field, while the current one goes into the
  // account inputs and is what the server checks.
  SetText(change.code, "new");
  client.SendRequest(change, Account("alice", "old"));
  Client::Got answer = client.Next();
  ASSERT_EQ(answer.result, FrameAssembler::kFrame);
  EXPECT_EQ(answer.head.command, FRAME_CHANGE_PASSWORD);
  EXPECT_FALSE(answer.body.empty());
  EXPECT_EQ(server.AccountPassword(), "new");

  client.SendRequest(change, Account("alice", "old"));  // the old password no longer works
  answer = client.Next();
  EXPECT_EQ(answer.head.command, FRAME_SERVER_TEXT);
}

TEST(QuoteDouble, ShapedAnswersStillCarryTheGrant) {
  struct Case {
    const char *name;
    // Fields that a row does not name keep their defaults, so a row changes only the aspect it is
    // about.
    QuoteDouble::Shape shape;
    int frames;
    bool compressed;
  } cases[] = {
      {"in three parts", {.parts = 3}, 3, false},
      {"compressed", {.compress = true}, 1, true},
      {"compressed in two parts", {.parts = 2, .compress = true}, 2, true},
      {"written in pieces of 7 bytes", {.chunkBytes = 7, .chunkPauseMs = 1}, 1, false},
  };
  auto decoder = std::make_unique<LCompressLite>();
  // One decoder and one buffer serve all cases, so state left over from one frame would spoil a
  // later one and show up here.
  std::vector<uint8_t> scratch(kDecodeBufferSize);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QuoteDouble server;
    server.SetShape(QuoteDouble::kDirectory, FRAME_LOGIN, c.shape);
    Client client(server.DirectoryPort());
    client.SendRequest(LoginRequest(), Account("a", "b"));
    Bytes joined;
    // A part is decoded by itself and its plain bytes are appended before the next decode reuses
    // the buffer. For three parts the count is 3 in all of them and the index runs 0, 1, 2. The
    // answer sent in pieces of 7 bytes still counts as one frame, since the assembler joins what
    // the stream splits.
    for (int i = 0; i < c.frames; ++i) {
      Client::Got part = client.Next();
      ASSERT_EQ(part.result, FrameAssembler::kFrame);
      EXPECT_EQ(int{part.head.partCount}, c.frames);
      EXPECT_EQ(int{part.head.partIndex}, i);
      EXPECT_EQ(part.head.compressed != 0, c.compressed);
      const uint8_t *plain;
      int length;
      ASSERT_TRUE(DecodeFrameBody(part.head, part.body.data(), *decoder, scratch.data(), &plain, &length));
      joined.insert(joined.end(), plain, plain + length);
    }
    EXPECT_EQ(joined, GrantBytes(server.Grant()));
  }
}

TEST(QuoteDouble, DelayHoldsTheAnswerBack) {
  QuoteDouble server;
  server.SetShape(QuoteDouble::kDirectory, FRAME_LOGIN, {.delayMs = 300});
  Client client(server.DirectoryPort());
  // Started before the request is sent, so the measured time contains the whole delay. Only a
  // lower limit is checked, as a busy machine can add time but not take any away.
  const auto start = std::chrono::steady_clock::now();
  client.SendRequest(LoginRequest(), Account("a", "b"));
  ASSERT_EQ(client.Next().result, FrameAssembler::kFrame);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

// Each malformed answer is caught by the terminal's own checks, before any
// byte past what arrived is looked at.
TEST(QuoteDouble, MalformedAnswersAreProtocolErrors) {
  struct Case {
    QuoteDouble::Fault fault;
    FrameError expected;
  } cases[] = {
      {QuoteDouble::Fault::kBodyTooLong, FrameError::kBodyTooLong},
      {QuoteDouble::Fault::kPartIndexAtCount, FrameError::kBadPartIndex},
      {QuoteDouble::Fault::kBadMark, FrameError::kBadMark},
      {QuoteDouble::Fault::kUndecodable, FrameError::kUndecodable},
      {QuoteDouble::Fault::kDecodesTooLong, FrameError::kUndecodable},
  };
  auto decoder = std::make_unique<LCompressLite>();
  std::vector<uint8_t> scratch(kDecodeBufferSize);
  for (const Case &c : cases) {
    SCOPED_TRACE(FrameErrorText(c.expected));
    QuoteDouble server;
    server.SetShape(QuoteDouble::kDirectory, FRAME_LOGIN, {.fault = c.fault});
    Client client(server.DirectoryPort());
    client.SendRequest(LoginRequest(), Account("a", "b"));
    Client::Got got = client.Next();
    // Faults in the head stop the assembler, but a body that cannot be unpacked still arrives as a
    // whole frame and fails only when decoded. The error is then set by hand so that one check
    // serves both ways. A faulty head that got through would end up here too, and fail that check
    // for its different error.
    if (got.result == FrameAssembler::kFrame) {
      const uint8_t *plain;
      int length;
      EXPECT_FALSE(DecodeFrameBody(got.head, got.body.data(), *decoder, scratch.data(), &plain, &length));
      got.error = FrameError::kUndecodable;
    }
    EXPECT_EQ(got.error, c.expected);
  }
}

TEST(QuoteDouble, DropsTheConnectionWhenTold) {
  QuoteDouble server;
  // The length of a complete answer in one frame, head and grant together. The cases below expect
  // none of it, all of it or half of it.
  const int grant = kFrameHeadSize + kDsinfoSize;
  struct Case {
    QuoteDouble::Fault fault;
    size_t bytes;
    int endError;
  } cases[] = {
      {QuoteDouble::Fault::kDrop, 0, 0},
      {QuoteDouble::Fault::kReset, 0, ECONNRESET},
      {QuoteDouble::Fault::kDropAfterAnswer, size_t(grant), 0},
      {QuoteDouble::Fault::kDropMidAnswer, size_t(grant / 2), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.fault));
    // The same server runs all cases, so the shape is set anew before the client connects and
    // replaces the fault of the case before.
    server.SetShape(QuoteDouble::kDirectory, FRAME_LOGIN, {.fault = c.fault});
    Client client(server.DirectoryPort());
    client.SendRequest(LoginRequest(), Account("a", "b"));
    // A value that is neither a clean end nor an errno, so the check also fails if the end is
    // never reported.
    int endError = -1;
    EXPECT_EQ(client.Rest(&endError).size(), c.bytes);
    EXPECT_EQ(endError, c.endError);
  }
}

TEST(QuoteDouble, HandlerTableGrowsAndKeepAlivesNeedNoAnswer) {
  QuoteDouble server;
  // The answer repeats the first body byte, which is the market asked for. Market 7 therefore
  // gives the parts {7, 1} and {7, 2}, which shows that the handler saw this request and that the
  // parts keep their order.
  server.SetHandler(QuoteDouble::kData, FRAME_CODE_TABLE, [](QuoteDouble::Exchange &e) {
    e.AnswerParts(FRAME_CODE_TABLE, {{e.body()[0], 1}, {e.body()[0], 2}});
  });
  Client client(server.DataPort());
  // A keep-alive is a head with no body, so kFrameHeadSize bytes are the whole frame.
  client.Send(Bytes(kKeepAliveFrame, kKeepAliveFrame + kFrameHeadSize));
  REQUESTREC codes{};
  codes.kind = REQ_CODE_TABLE;
  codes.market = 7;
  client.SendRequest(codes, RequestInputs{});
  // The keep-alive got nothing: the first frame back answers the code table.
  for (uint16_t part = 0; part < 2; ++part) {
    Client::Got got = client.Next();
    ASSERT_EQ(got.result, FrameAssembler::kFrame);
    EXPECT_EQ(got.head.command, FRAME_CODE_TABLE);
    EXPECT_EQ(int{got.head.partIndex}, int{part});
    EXPECT_EQ(got.body, (Bytes{7, uint8_t(part + 1)}));
  }
  // The keep-alive is recorded although it gets no answer, so two frames are awaited and it comes
  // first.
  ASSERT_TRUE(server.WaitForFrames(2));
  EXPECT_EQ(server.Frames()[0].raw, Bytes(kKeepAliveFrame, kKeepAliveFrame + kFrameHeadSize));

  // Frames of the double's own making reach the newest connection.
  EXPECT_TRUE(server.Send(QuoteDouble::kData,
                          QuoteDouble::MakeFrame(FRAME_SERVER_TEXT, QuoteDouble::ServerTextBody("通知", 20))));
  Client::Got notice = client.Next();
  ASSERT_EQ(notice.result, FrameAssembler::kFrame);
  EXPECT_EQ(Text(notice.body), "通知");
  // No client has connected to the directory, so there is nobody to send to and the call says so.
  EXPECT_FALSE(server.Send(QuoteDouble::kDirectory, {1}));

  server.DropConnections(QuoteDouble::kData);
  EXPECT_EQ(client.Next().result, FrameAssembler::kWait);
  EXPECT_EQ(server.OpenConnections(QuoteDouble::kData), 0);
}

TEST(QuoteDouble, AMalformedRequestIsRecordedAndHungUp) {
  QuoteDouble server;
  Client client(server.DataPort());
  // The first byte is 0x41 where a login's head has 0x40. The head announces 4 bytes but 5 follow,
  // and the recorder must keep all 15 as they came.
  Bytes junk = {0x41, 3, 1, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4, 5};
  client.Send(junk);
  int endError = -1;
  EXPECT_TRUE(client.Rest(&endError).empty());
  ASSERT_TRUE(server.WaitForFrames(1));
  const auto frames = server.Frames();
  EXPECT_TRUE(frames[0].malformed);
  EXPECT_EQ(frames[0].raw, junk);
}

TEST(QuoteDouble, FixedPortsAreTaken) {
  QuoteDouble first;
  ASSERT_TRUE(first.Running());
  QuoteDouble::Options options;
  options.ports[QuoteDouble::kDirectory] = first.DirectoryPort();  // already in use
  // The constructor does not report the clash itself, it shows only in Running(). The first double
  // has to stay alive here, since it holds the port.
  QuoteDouble second(options);
  EXPECT_FALSE(second.Running());
}

}  // namespace

// ---- The service as the quote_double program runs it ----------------------------------

namespace quote_service_test {

// Where the data set quotes a futures contract of the simulated broker.
bool FindContract(const market_fixture::DataSetDesc &desc, const sim::FuturesContract &c, int *market, int *stock,
                  uint32_t *divisor) {
  // Searches the markets in order and takes the first instrument whose quote code and contract
  // both match. The results are written only on a match, so after a false the caller's variables
  // keep their old values.
  for (size_t m = 0; m < desc.markets.size(); ++m)
    for (size_t i = 0; i < desc.markets[m].instruments.size(); ++i) {
      const market_fixture::InstrumentDesc &in = desc.markets[m].instruments[i];
      if (desc.markets[m].type != 2 || in.code != c.quoteCode || in.contract != c.contract) continue;
      *market = int(m), *stock = int(i), *divisor = in.priceDivisor;
      return true;
    }
  return false;
}

// The ranking record of one instrument for a column, as the data server answers it.
QuoteRequestServer::RankingRecord Ranked(QuoteService &service, int column, int market, int stock) {
  // The column comes first, the market at byte 7 and the instrument number at bytes 8 and 9, low
  // byte first. Column 24, market 3 and instrument 300 give 24 at the start and 3, 44, 1 at the
  // end, as 300 = 256 + 44.
  Bytes request = {uint8_t(column), 0, 0, 0, 0, 1, 0, uint8_t(market), uint8_t(stock), uint8_t(stock >> 8)};
  const QuoteRequestServer::Reply reply = service.Requests().Serve(FRAME_SORT_DATA, request);
  QuoteRequestServer::RankingRecord r;
  // Twelve bytes are the least that covers both copies below, a from bytes 4 to 7 and b from bytes
  // 8 to 11. Checking the command first keeps a refusal text from being read as numbers.
  if (reply.command != FRAME_SORT_DATA || reply.parts.empty() || reply.parts[0].size() < 12) return r;
  std::memcpy(&r.a, reply.parts[0].data() + 4, 4);
  std::memcpy(&r.b, reply.parts[0].data() + 8, 4);
  return r;
}

// A "price" line appended to the simulated broker's command file trades
// the contract at the double too, and the data server ranks it from the
// price pushed: one line moves the market the terminal shows and the one
// that fills. Other lines and unknown contracts move nothing.
TEST(QuoteServiceTest, ABrokerPriceLineMovesTheQuotedContractAndItsRanking) {
  const market_fixture::DataSetDesc desc = market_fixture::StandardDataSet(MakePackedDateTime(2024, 1, 15, 2, 0));
  QuoteService::Options options;
  // No quotes of the service's own making, so that the broker's line alone moves the price and the
  // last price can be compared exactly.
  options.quotesPerSecond = 0;
  QuoteService service(desc, options);
  ASSERT_TRUE(service.Running());
  const sim::FuturesContract &copper = sim::kFuturesContracts[0];
  int market = 0, stock = 0;
  uint32_t divisor = 1;
  ASSERT_TRUE(FindContract(desc, copper, &market, &stock, &divisor));
  // Quotes hold prices as whole numbers scaled by the divisor, so 100.5 at a divisor of 100 is
  // 10050. Rounding matters because the product in floating point may fall just short, and a plain
  // cast would lose one unit.
  const uint32_t target = uint32_t(std::llround((copper.price + 10 * copper.tick) * divisor));
  const uint32_t start = market_fixture::BuildSeries(desc, market, stock).quote.last;
  // If the series already stood at the target, the checks below would pass without any move.
  ASSERT_NE(start, target);

  const std::string folder = testing_support::MakeTempFolder("kivo-broker-commands");
  const std::string commands = folder + "/simbroker-commands.txt";
  std::FILE *file = std::fopen(commands.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fprintf(file, "price %s 1\n", copper.code);  // written before the double follows: not taken
  // Puts the line into the file before following starts. Left in the stdio buffer, it would be
  // written together with the later lines and count as new.
  std::fflush(file);
  ASSERT_TRUE(service.FollowBrokerCommands(commands));
  // Two lines that must be passed over come before the valid one, and that one ends in CR LF, so
  // reading has to go on after an ignored line and cope with the carriage return.
  std::fprintf(file, "reinit\nprice zz9999 100\nprice %s %.2f\r\n", copper.code, copper.price + 10 * copper.tick);
  std::fclose(file);

  service.ReadBrokerCommands();  // whatever the follower has not taken yet
  REALQUOTE q{};
  ASSERT_TRUE(service.Push().Board()->Get(market, stock, &q));
  // The plus sign makes a plain value of the field, so the check binds no reference into the quote
  // structure.
  EXPECT_EQ(+q.last, target);
  EXPECT_EQ(Ranked(service, 24, market, stock).a, float(target)) << "the last price ranked is the pushed one";

  // Refused for an unknown contract, for another command, for a price that is not a number and for
  // a price left out.
  for (const char *line : {"price zz9999 100", "reinit", "price cu2402 x", "price cu2402"})
    EXPECT_FALSE(service.TakeBrokerCommand(line)) << line;
  std::filesystem::remove_all(folder);
}

// Every headline the push side makes up has its text at the data server;
// a data set's headline without one is refused as before.
TEST(QuoteServiceTest, PushedHeadlinesHaveTheirText) {
  const market_fixture::DataSetDesc desc = market_fixture::StandardDataSet(MakePackedDateTime(2024, 1, 15, 2, 0));
  QuoteRequestServer requests(desc);
  auto body = [&](uint32_t id) {
    // The id follows two fixed bytes, low byte first: 24002 is 0x5DC2 and goes out as C2 5D 00 00.
    const Bytes request = {2, 1, uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
    const QuoteRequestServer::Reply reply = requests.Serve(FRAME_NEWS, request);
    std::string text;
    // Parts of a news answer start with two bytes that are not text and are skipped in each part.
    // A refusal has another layout and is kept whole, as only its command is checked.
    for (const Bytes &part : reply.parts) text.append(part.begin() + (reply.command == FRAME_NEWS ? 2 : 0), part.end());
    return std::make_pair(reply.command, text);
  };
  for (uint32_t id : {QuotePushDouble::kFirstPushedNewsId, QuotePushDouble::kFirstPushedNewsId + 7}) {
    const auto [command, text] = body(id);
    EXPECT_EQ(command, FRAME_NEWS) << id;
    EXPECT_EQ(text, QuotePushDouble::PushedNewsText(id));
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(text.rfind(QuotePushDouble::PushedNewsTitle(id), 0), 0u) << "the text opens with its headline";
  }
  EXPECT_EQ(body(24002).first, FRAME_SERVER_TEXT);
}

// The program's double moves a quote only while its market trades, by the
// market's own clock and calendar: a Saturday stands still, as do the
// lunch break and the night; the futures night session and a weekend day
// the foreign exchange calendar lists trade.
TEST(QuoteServiceTest, QuotesMoveOnlyInTheirSessions) {
  const market_fixture::DataSetDesc desc = market_fixture::StandardDataSet(MakePackedDateTime(2024, 1, 15, 2, 0));
  struct Case {
    const char *what;
    int market;
    const char *code;
    // In UTC, while the descriptions give local time for Shanghai: 02:00 is 10:00 there, and the
    // futures row at 13:30 is 21:30. The holiday is a Monday at the same hour as the first row, so
    // the weekday and the time alone would call it open.
    PackedDateTime utc;
    bool trades;
  } cases[] = {
      {"Shanghai, Monday 10:00", 0, "600000", MakePackedDateTime(2024, 1, 15, 2, 0), true},
      {"Shanghai, Monday 12:00", 0, "600000", MakePackedDateTime(2024, 1, 15, 4, 0), false},
      {"Shanghai, Monday 20:00", 0, "600000", MakePackedDateTime(2024, 1, 15, 12, 0), false},
      {"Shanghai, Saturday 10:00", 0, "600000", MakePackedDateTime(2024, 1, 20, 2, 0), false},
      {"Shanghai, a holiday", 0, "600000", MakePackedDateTime(2024, 2, 12, 2, 0), false},
      {"futures, Monday night session", 3, "CU02", MakePackedDateTime(2024, 1, 15, 13, 30), true},
      {"futures, Saturday afternoon", 3, "CU02", MakePackedDateTime(2024, 1, 20, 6, 0), false},
      {"exchange, a listed Sunday", 2, "EURUSD", MakePackedDateTime(2024, 2, 4, 8, 0), true},
      {"exchange, Saturday", 2, "EURUSD", MakePackedDateTime(2024, 1, 20, 8, 0), false},
  };
  for (const Case &c : cases) {
    const auto &list = desc.markets[size_t(c.market)].instruments;
    // Found by code, so the rows do not depend on the order of the data set. A code that is
    // missing leaves -1, which the check below catches before it is used as an index.
    int stock = -1;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].code == c.code) stock = int(i);
    ASSERT_GE(stock, 0) << c.code;
    // The time is passed in, so the cases need no clock. The instrument is passed too, since
    // sessions can differ within a market.
    EXPECT_EQ(QuotePushDouble::InSession(desc, c.market, stock, c.utc), c.trades) << c.what;
  }
}

}  // namespace quote_service_test
