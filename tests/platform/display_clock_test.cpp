// The display's clock read on a connection of the program's own, against a
// display double on a local socket that answers as an X server does (the
// connection's set-up, the atom, a property change's notice stamped with
// its time), or that takes the connection and never answers, or that stops
// answering once connected: the caller is never held longer than the
// question's wait, and a connection is never made on its thread; neither
// the reader's end nor the program's waits for a connection being made.
#include <gtest/gtest.h>

#include <poll.h>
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
#include <vector>

#include "platform/internal/qt_display.h"
#include "testing/pump.h"

namespace {

// A display on the abstract socket of a display number no X server uses
// here. Answering: it speaks the protocol's few words the clock needs.
// Silent: the connection is taken and never answered. Holding, what comes
// waits for its answer until it goes on, as at a server held by SIGSTOP.
class DisplayDouble {
 public:
  enum Mode { kAnswering, kSilent };
  explicit DisplayDouble(Mode mode) : mode_(mode) {
    for (int number = 4000 + int(getpid() % 2000); number < 8000 && listener_ < 0; ++number) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      std::memcpy(address.sun_path + 1, path.data(), path.size());
      const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
      if (bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0 && listen(fd, 8) == 0) {
        listener_ = fd;
        name_ = ":" + std::to_string(number);
      } else {
        close(fd);
      }
    }
    if (mode_ == kAnswering && listener_ >= 0) server_ = std::thread([this] { Serve(); });
  }
  ~DisplayDouble() { Close(); }

  const std::string &Name() const { return name_; }
  bool Listening() const { return listener_ >= 0; }
  // A connection waits on the socket, taken by no one (a silent display's).
  bool Waiting() const {
    pollfd ready{listener_, POLLIN, 0};
    return listener_ >= 0 && poll(&ready, 1, 0) == 1;
  }
  // A silent display's connection has its set-up request written: the
  // connecting side has read what it needs (the authority file with it)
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
    std::vector<uint8_t> skip(((authName + 3) & ~3u) + ((authData + 3) & ~3u));
    ok = ok && ReadAll(fd, skip.data(), skip.size());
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
  std::string name_;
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
// a process that hangs, which fails the test.
TEST(DisplayClockTest, TheProgramEndsWhileADisplayHoldsTheClocksConnection) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        DisplayDouble display(DisplayDouble::kSilent);
        if (!display.Listening()) std::_Exit(3);
        static platform::DisplayClockReader *reader = new platform::DisplayClockReader(display.Name());
        // Past the library's reading of the authority file, which the
        // library's own end frees as the process ends.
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

}  // namespace
