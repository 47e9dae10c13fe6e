// The display's clock read on a connection of the program's own, against a
// display double on a local socket that answers as an X server does (the
// connection's set-up, the atom, a property change's notice stamped with
// its time), or that takes the connection and never answers, or that stops
// answering once connected: the caller is never held longer than the
// question's wait, and a connection is never made on its thread; neither
// the reader's end nor the program's waits for a connection being made.
// The connection is let in by the cookie the authority file holds for the
// display, read before its thread starts.
#include <gtest/gtest.h>

#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/internal/qt_display.h"
#include "testing/pump.h"
#include "testing/temp_folder.h"

namespace {

// A display on the abstract socket of a display number no X server uses
// here, or on the loopback address's port of that number (tcp). Answering:
// it speaks the protocol's few words the clock needs, and keeps the
// authority each connection offered.
// Silent: the connection is taken and never answered. Holding, what comes
// waits for its answer until it goes on, as at a server held by SIGSTOP.
class DisplayDouble {
 public:
  enum Mode { kAnswering, kSilent };
  explicit DisplayDouble(Mode mode, bool tcp = false) : mode_(mode) {
    for (int number = 4000 + int(getpid() % 2000); number < 8000 && listener_ < 0; ++number) {
      const int fd = socket(tcp ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un local{};
      local.sun_family = AF_UNIX;
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      std::memcpy(local.sun_path + 1, path.data(), path.size());
      sockaddr_in loopback{};
      loopback.sin_family = AF_INET;
      loopback.sin_port = htons(uint16_t(6000 + number));
      loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool bound = tcp ? bind(fd, reinterpret_cast<sockaddr *>(&loopback), sizeof loopback) == 0
                             : bind(fd, reinterpret_cast<sockaddr *>(&local),
                                    socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0;
      if (bound && listen(fd, 8) == 0) {
        listener_ = fd;
        name_ = (tcp ? "127.0.0.1:" : ":") + std::to_string(number);
        number_ = std::to_string(number);
      } else {
        close(fd);
      }
    }
    if (mode_ == kAnswering && listener_ >= 0) server_ = std::thread([this] { Serve(); });
  }
  ~DisplayDouble() { Close(); }

  const std::string &Name() const { return name_; }
  const std::string &Number() const { return number_; }
  // The last connection's authority: its kind and its data ("" when none).
  std::pair<std::string, std::string> Offered() {
    std::lock_guard guard(lock_);
    return offered_;
  }
  bool Listening() const { return listener_ >= 0; }
  // A connection waits on the socket, taken by no one (a silent display's).
  bool Waiting() const {
    pollfd ready{listener_, POLLIN, 0};
    return listener_ >= 0 && poll(&ready, 1, 0) == 1;
  }
  // A silent display's connection has its set-up request written: the
  // connecting side has read what it needs (its authority with it)
  // and only waits for an answer now. The connection is taken, unanswered.
  bool SetUpAsked() {
    for (int fd; Waiting() && (fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;)
      held_.push_back(fd);
    for (int fd : held_) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 0) == 1) return true;
    }
    return false;
  }
  // The time the next property change is stamped with.
  std::atomic<uint32_t> time{123456};
  // Set: requests wait for their answers (the server stopped).
  std::atomic<bool> holding{false};
  std::atomic<int> connections{0};

  // Every connection ends; the socket goes.
  void Close() {
    closing_ = true;
    if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
    {
      std::lock_guard guard(lock_);
      for (int fd : talking_) shutdown(fd, SHUT_RDWR);
    }
    if (server_.joinable()) server_.join();
    // Connections a silent display took and never accepted end with it.
    if (listener_ >= 0) {
      for (int fd; (fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) close(fd);
      close(listener_);
    }
    listener_ = -1;
    for (int fd : held_) close(fd);
    held_.clear();
  }

 private:
  static bool ReadAll(int fd, void *to, size_t size) {
    auto *p = static_cast<char *>(to);
    while (size) {
      const ssize_t n = read(fd, p, size);
      if (n <= 0) return false;
      p += n;
      size -= size_t(n);
    }
    return true;
  }
  static void Put16(std::vector<uint8_t> &b, uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
  static void Put32(std::vector<uint8_t> &b, uint32_t v) {
    Put16(b, uint16_t(v));
    Put16(b, uint16_t(v >> 16));
  }
  static uint32_t Get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

  void Serve() {
    std::vector<std::thread> clients;
    for (;;) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        break;
      }
      ++connections;
      {
        std::lock_guard guard(lock_);
        talking_.push_back(fd);
      }
      clients.emplace_back([this, fd] { Talk(fd); });
    }
    for (std::thread &client : clients) client.join();
    for (int fd : talking_) close(fd);
  }

  // One connection, little-endian: the set-up answered with one screen,
  // then InternAtom answered, CreateWindow taken, ChangeProperty answered
  // by the window's PropertyNotify.
  void Talk(int fd) {
    uint8_t setup[12];
    bool ok = ReadAll(fd, setup, sizeof setup) && setup[0] == 'l';
    const size_t authName = setup[6] | setup[7] << 8, authData = setup[8] | setup[9] << 8;
    const size_t dataAt = (authName + 3) & ~3u;
    std::vector<char> auth(dataAt + ((authData + 3) & ~3u));
    ok = ok && ReadAll(fd, auth.data(), auth.size());
    if (ok) {
      std::lock_guard guard(lock_);
      offered_ = {std::string(auth.data(), authName), std::string(auth.data() + dataAt, authData)};
    }
    std::vector<uint8_t> reply{1, 0};
    Put16(reply, 11);
    Put16(reply, 0);
    Put16(reply, 18);          // 72 bytes follow
    Put32(reply, 1);           // release
    Put32(reply, 0x00400000);  // resource id base
    Put32(reply, 0x001FFFFF);  // mask
    Put32(reply, 0);           // motion buffer
    Put16(reply, 0);           // vendor length
    Put16(reply, 0xFFFF);      // maximum request length
    reply.insert(reply.end(), {1, 0, 0, 0, 32, 32, 8, 255, 0, 0, 0, 0});
    Put32(reply, 0x100);  // the screen: its root
    for (int i = 0; i < 4; ++i) Put32(reply, 0);
    for (int i = 0; i < 6; ++i) Put16(reply, 100);
    Put32(reply, 0);
    reply.insert(reply.end(), {0, 0, 24, 0});
    ok = ok && send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) == ssize_t(reply.size());
    uint16_t sequence = 0;
    while (ok && !closing_) {
      uint8_t head[4];
      if (!ReadAll(fd, head, sizeof head)) break;
      std::vector<uint8_t> body(size_t((head[2] | head[3] << 8) * 4 - 4));
      if (!ReadAll(fd, body.data(), body.size())) break;
      ++sequence;
      // Held, as by a stop: answered once it goes on.
      while (holding && !closing_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::vector<uint8_t> out{1, 0};
      if (head[0] == 16) {  // InternAtom
        Put16(out, sequence);
        Put32(out, 0);
        Put32(out, 300);
      } else if (head[0] == 18) {  // ChangeProperty: the window's notice
        out = {28, 0};
        Put16(out, sequence);
        Put32(out, Get32(body.data()));
        Put32(out, Get32(body.data() + 4));
        Put32(out, time);
      } else {
        continue;
      }
      out.resize(32);
      ok = send(fd, out.data(), out.size(), MSG_NOSIGNAL) == ssize_t(out.size());
    }
  }

  Mode mode_;
  int listener_ = -1;
  std::string name_, number_;
  std::pair<std::string, std::string> offered_;
  std::thread server_;
  std::atomic<bool> closing_{false};
  std::mutex lock_;
  std::vector<int> talking_;  // the connections taken, closed once served
  std::vector<int> held_;     // the connections a silent display took
};

// The reader's question asked on a thread of the test's, so that a caller
// held for good fails the test instead of hanging it; the display ends
// first if it did not come back.
bool AskedReturns(platform::DisplayClockReader &reader, DisplayDouble &display, bool &read, uint32_t &now) {
  std::packaged_task<bool()> ask([&] { return reader.Now(now); });
  std::future<bool> answer = ask.get_future();
  std::thread asking(std::move(ask));
  const bool back = testing_support::PumpUntil(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  if (!back) display.Close();
  asking.join();
  read = answer.get();
  return back;
}

TEST(DisplayClockTest, ADisplayThatNeverAnswersHoldsNoCaller) {
  DisplayDouble display(DisplayDouble::kSilent);
  ASSERT_TRUE(display.Listening());
  platform::DisplayClockReader reader(display.Name());
  // The connection is being made and will never be: each question meanwhile
  // comes back at once, unread, and starts no other.
  for (int i = 0; i < 3; ++i) {
    bool read = true;
    uint32_t now = 0;
    ASSERT_TRUE(AskedReturns(reader, display, read, now)) << "a question held its caller while connecting";
    EXPECT_FALSE(read);
    EXPECT_TRUE(reader.Connecting());
  }
  display.Close();
  EXPECT_TRUE(testing_support::PumpUntil([&] { return !reader.Connecting(); }));
}

// The threads the process runs now, by their ids.
std::set<std::string> Threads() {
  std::set<std::string> ids;
  for (const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
    ids.insert(task.path().filename().string());
  return ids;
}

// A reader destroyed while its connection is held by a display that never
// answers: the destruction comes back at once, and the thread that still
// connects, once the display ends, ends on what it shares with no reader.
// Under the address sanitizer, a use of the reader gone would be reported.
TEST(DisplayClockTest, AReaderGoneWhileADisplayHoldsItsConnectionLeavesNothingBehind) {
  DisplayDouble display(DisplayDouble::kSilent);
  ASSERT_TRUE(display.Listening());
  const std::set<std::string> before = Threads();
  auto *reader = new platform::DisplayClockReader(display.Name());
  ASSERT_TRUE(testing_support::PumpUntil([&] { return display.Waiting(); }));
  // The thread that connects.
  std::set<std::string> connecting;
  for (const std::string &id : Threads())
    if (!before.count(id)) connecting.insert(id);
  ASSERT_FALSE(connecting.empty());
  std::promise<void> gone;
  std::future<void> destroyed = gone.get_future();
  std::thread destroying([&] {
    delete reader;
    gone.set_value();
  });
  const bool back = testing_support::PumpUntil(
      [&] { return destroyed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  EXPECT_TRUE(back) << "the reader's end waited for the display";
  if (!back) display.Close();
  destroying.join();
  display.Close();
  EXPECT_TRUE(testing_support::PumpUntil([&] {
    const std::set<std::string> now = Threads();
    for (const std::string &id : connecting)
      if (now.count(id)) return false;
    return true;
  }));
}

// The program ends while the reader's thread is held by a display that
// never answers (the reader lives as long as the process, as the
// program's does): the process ends at once with its own exit code, no
// sanitizer's report changing it. A guard far beyond any honest exit ends
// a process that hangs, which fails the test. The thread sanitizer reports
// a thread that connects having touched what the process's end frees (the
// X library's name of the authority file, had the thread read the file).
TEST(DisplayClockTest, TheProgramEndsWhileADisplayHoldsTheClocksConnection) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        DisplayDouble display(DisplayDouble::kSilent);
        if (!display.Listening()) std::_Exit(3);
        static platform::DisplayClockReader *reader = new platform::DisplayClockReader(display.Name());
        // Past the connection's set-up: its authority is found by then.
        if (!testing_support::PumpUntil([&] { return display.SetUpAsked(); }) || !reader->Connecting()) std::_Exit(4);
        alarm(unsigned(testing_support::kEventWaitMs / 1000));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// The control: a display that answers is read, its time as it stamps; once
// it stops answering a question comes back unread after its wait, and once
// it answers again a new connection reads it.
TEST(DisplayClockTest, ADisplayThatStopsIsReadAgainOnceItAnswers) {
  DisplayDouble display(DisplayDouble::kAnswering);
  ASSERT_TRUE(display.Listening());
  platform::DisplayClockReader reader(display.Name());
  uint32_t now = 0;
  ASSERT_TRUE(testing_support::PumpUntil([&] { return reader.Now(now); }));
  EXPECT_EQ(now, 123456u);
  // A slow machine may have made the first answer late and connected again.
  const int connected = display.connections;
  EXPECT_GE(connected, 1);

  display.holding = true;
  bool read = true;
  ASSERT_TRUE(AskedReturns(reader, display, read, now));
  EXPECT_FALSE(read);

  display.time = 654321;
  display.holding = false;
  ASSERT_TRUE(testing_support::PumpUntil([&] { return reader.Now(now); }));
  EXPECT_EQ(now, 654321u);
  // A machine slow enough to make the new connection's first answer late
  // too connects once more: at least one new connection, never none.
  EXPECT_GT(display.connections, connected) << "the connection that did not answer is not asked again";
}

// The program's reader is made with no name: the display's name is read
// from the environment by the thread that starts it, never by the thread
// that connects, which would read it beside a thread changing it. Changed
// at once after the start, the name at the start still holds.
TEST(DisplayClockTest, AReaderOfTheProgramsDisplayTakesTheNameItStartedWith) {
  DisplayDouble display(DisplayDouble::kAnswering);
  ASSERT_TRUE(display.Listening());
  const char *before = getenv("DISPLAY");
  const std::optional<std::string> kept = before ? std::optional<std::string>(before) : std::nullopt;
  setenv("DISPLAY", display.Name().c_str(), 1);
  platform::DisplayClockReader reader{std::string()};
  setenv("DISPLAY", ":65000", 1);  // no display
  uint32_t now = 0;
  EXPECT_TRUE(testing_support::PumpUntil([&] { return reader.Now(now); }));
  EXPECT_EQ(now, 123456u);
  if (kept)
    setenv("DISPLAY", kept->c_str(), 1);
  else
    unsetenv("DISPLAY");
}

// The authority file the reader reads (XAUTHORITY names it), in a folder
// of the test's own; the environment's name is put back afterwards.
class DisplayClockAuthorityTest : public testing_support::TempFolderTest {
 protected:
  struct Entry {
    uint16_t family;  // 256 this machine, by name; 65535 any address
    std::string address, number, name, data;
  };
  static constexpr uint16_t kLocal = 256, kAnyAddress = 65535;
  static constexpr const char *kCookie = "MIT-MAGIC-COOKIE-1";

  void SetUp() override {
    TempFolderTest::SetUp();
    if (const char *named = getenv("XAUTHORITY")) kept_ = named;
  }
  void TearDown() override {
    if (kept_)
      setenv("XAUTHORITY", kept_->c_str(), 1);
    else
      unsetenv("XAUTHORITY");
    TempFolderTest::TearDown();
  }
  // The file's entries, each field after its length (two bytes, high first).
  void Write(const std::vector<Entry> &entries) {
    std::string bytes;
    auto put = [&](const std::string &field) {
      bytes += {char(field.size() >> 8), char(field.size())};
      bytes += field;
    };
    for (const Entry &entry : entries) {
      bytes += {char(entry.family >> 8), char(entry.family)};
      put(entry.address);
      put(entry.number);
      put(entry.name);
      put(entry.data);
    }
    const std::string path = root_ + "/authority";
    Put(path, bytes);
    setenv("XAUTHORITY", path.c_str(), 1);
  }
  static std::string HostName() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
  }

  std::optional<std::string> kept_;
};

// The connection offers the cookie the file holds for the display, picked
// as the X library picks it, or none; with or without, the clock is read.
// A cookie read by the thread that connects would be read with the X
// library's authority functions, whose static buffer the process's end
// frees under that thread (the thread sanitizer reports it above).
TEST_F(DisplayClockAuthorityTest, TheConnectionOffersTheDisplaysCookie) {
  const std::string host = HostName();
  const std::string kAnyDisplay;
  struct Case {
    const char *what;
    bool tcp;
    std::vector<Entry> entries;  // the display's number where number is "N"
    std::string offered;         // the cookie's data; "" none
  };
  const std::vector<Case> cases = {
      {"this machine's cookie for the display", false, {{kLocal, host, "N", kCookie, "own"}}, "own"},
      {"another machine's", false, {{kLocal, host + "-not", "N", kCookie, "other"}}, ""},
      {"another display's", false, {{kLocal, host, "1", kCookie, "other"}}, ""},
      {"one for any address", false, {{kAnyAddress, "", "N", kCookie, "any"}}, "any"},
      {"one for any display", false, {{kLocal, host, kAnyDisplay, kCookie, "all"}}, "all"},
      {"the file's first that holds",
       false,
       {{kLocal, host + "-not", "N", kCookie, "other"},
        {kLocal, host, "N", kCookie, "first"},
        {kAnyAddress, "", "N", kCookie, "second"}},
       "first"},
      // Made from the connection's own address and the time as it connects,
      // by an X library built with it (not the system's).
      {"an authority of another kind", false, {{kLocal, host, "N", "XDM-AUTHORITY-1", "0123456789abcdef"}}, ""},
      // The loopback address is this machine, named as a local socket's.
      {"this machine's cookie, the display on the loopback address",
       true,
       {{0, std::string("\x7f\0\0\1", 4), "N", kCookie, "by address"}, {kLocal, host, "N", kCookie, "own"}},
       "own"},
      {"no file", false, {}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    DisplayDouble display(DisplayDouble::kAnswering, c.tcp);
    ASSERT_TRUE(display.Listening());
    std::vector<Entry> entries = c.entries;
    for (Entry &entry : entries)
      if (entry.number == "N") entry.number = display.Number();
    if (entries.empty())
      setenv("XAUTHORITY", (root_ + "/none").c_str(), 1);
    else
      Write(entries);
    platform::DisplayClockReader reader(display.Name());
    uint32_t now = 0;
    ASSERT_TRUE(testing_support::PumpUntil([&] { return reader.Now(now); }));
    EXPECT_EQ(now, 123456u);
    const auto [name, data] = display.Offered();
    EXPECT_EQ(name, c.offered.empty() ? "" : kCookie);
    EXPECT_EQ(data, c.offered);
  }
}

}  // namespace
