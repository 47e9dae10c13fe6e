// Firing across a real crash: the probe program fires an armed stop or
// condition order against the simulator program on loopback and kills
// itself (SIGKILL) at a point between the journal's intent and the broker's
// answer, or in the chase of a stop's close order; started again on the
// same files it logs in, reconciles and repeats the trigger. Whatever the
// point, the broker has exactly one order for the item, and a stop's close
// orders are chased on with never two of them open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "standins/simbroker/server.h"
#include "standins/simbroker/simbroker.h"
#include "testing/pump.h"

extern char **environ;

namespace trading_test {
namespace {

const char kProbeScript[] =
    "tradedate 20240115\n"
    "account 880001 password=111111 funds=222222 name=张三 balance=1000000\n"
    "contract DCE M2401 name=豆粕2401 tick=0.2 multiplier=10 margin=0.1 price=3500 delivery=2401\n"
    "seat DCE seat=0101 code=1000001 hedge=0 default=1\n"
    "position 880001 M2401 long=2 short=0 price=3500 hedge=0\n"
    "autofill off\n";

// How the probe ends at its crash points.
constexpr int kKilled = 128 + SIGKILL;

class FiringProbeTest : public testing::Test {
 protected:
  FiringProbeTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivo-probe-XXXXXX").string();
    if (mkdtemp(pattern.data())) root_ = pattern;
  }
  ~FiringProbeTest() override {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  // Starts the probe on a fresh folder below the root; its output goes to
  // a file there.
  pid_t StartProbe(const std::string &folder, int port, const char *item, const char *point) {
    const std::string out = folder + "/probe-" + point + ".txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string portText = std::to_string(port);
    std::vector<char *> argv{const_cast<char *>(KIVO_FIRING_PROBE), const_cast<char *>(folder.c_str()),
                             const_cast<char *>(portText.c_str()), const_cast<char *>(item),
                             const_cast<char *>(point), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, KIVO_FIRING_PROBE, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  static int ExitCode(pid_t pid) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  static size_t Lines(const sim::SimBroker &broker, const char *code) {
    size_t count = 0;
    for (const std::string &line : broker.RecordedLines()) count += line.find(code) != std::string::npos;
    return count;
  }
  static size_t OrderLines(const sim::SimBroker &broker) { return Lines(broker, "||6021||"); }
  static size_t CancelLines(const sim::SimBroker &broker) { return Lines(broker, "||6022||"); }
  // The simulator on loopback with the probe's account, serving.
  static std::unique_ptr<sim::SimServer> Serve(sim::SimBroker &broker, const std::string &script = kProbeScript) {
    if (!broker.LoadScript(script)) return nullptr;
    auto server = std::make_unique<sim::SimServer>(broker);
    return server->Listen("127.0.0.1", 0) ? std::move(server) : nullptr;
  }
  // A fresh folder below the root for one run's files.
  std::string Folder(const std::string &name) const {
    const std::string folder = root_ + "/" + name;
    std::filesystem::create_directories(folder);
    return folder;
  }
  // Waits for what the other process does, as long as a wait for what
  // must come is given however loaded the machine.
  static bool WaitFor(const std::function<bool()> &condition) {
    for (int i = 0; i < testing_support::kEventWaitMs / 10 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
  }
  static std::string ReadProbeText(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;
};

TEST_F(FiringProbeTest, EveryCrashPointEndsWithExactlyOneOrderPerItem) {
  ASSERT_FALSE(root_.empty());
  const char *items[] = {"stop", "trailing", "profit", "price", "time", "open"};
  struct Point {
    const char *name;
    size_t sentBeforeCrash;  // orders the broker holds when the process ends
  } points[] = {{"armed", 0}, {"intent", 0}, {"itemfile", 0}, {"stored", 1}, {"answered", 1}, {"returned", 1}};
  int row = 0;
  for (const char *item : items) {
    for (const Point &point : points) {
      const bool stopItem = std::string(item) == "stop" || std::string(item) == "trailing" || std::string(item) == "profit";
      const bool armedOnly = std::string(point.name) == "armed";
      if (armedOnly && !stopItem) continue;
      SCOPED_TRACE(std::string(item) + " ending at " + point.name);
      sim::SimBroker broker;
      const auto server = Serve(broker);
      ASSERT_TRUE(server);
      const std::string folder = Folder(std::to_string(++row));

      const bool stored = std::string(point.name) == "stored";
      if (stored) broker.HoldAnswer(6021);
      const pid_t first = StartProbe(folder, server->Port(), item, point.name);
      ASSERT_GT(first, 0);
      if (stored) {
        // The broker has the order; the process ends before it hears so.
        const bool held = broker.WaitHeld(1);
        std::ofstream(folder + "/exit") << "";
        EXPECT_EQ(ExitCode(first), kKilled);
        broker.Release(6021);
        ASSERT_TRUE(held);
      } else {
        EXPECT_EQ(ExitCode(first), kKilled) << ReadProbeText(folder + "/probe-" + point.name + ".txt");
      }
      EXPECT_EQ(OrderLines(broker), point.sentBeforeCrash);

      const pid_t second = StartProbe(folder, server->Port(), item, "restart");
      ASSERT_GT(second, 0);
      EXPECT_EQ(ExitCode(second), 0);
      const std::string out = ReadProbeText(folder + "/probe-restart.txt");
      EXPECT_EQ(OrderLines(broker), 1u) << out;
      // A fired stop has its close task back at the login's end, before any
      // new quote: sent then, or following the order the broker holds. One
      // that never fired waits for the quote.
      EXPECT_EQ(out.rfind(stopItem && !armedOnly ? "resumed 1 " : "resumed 0 ", 0), 0u) << out;
      server->Stop();
      if (HasFailure()) return;
    }
  }
}

// Three open-trigger orders sent in one walk, the first two alike but for
// the price, the process ending before the first send, between the first
// two, right after the broker took the second, or before the third: after
// the restart and "确认" the broker holds each order once.
TEST_F(FiringProbeTest, ACrashInAnOpenTriggerWalkEndsWithEachOrderOnce) {
  ASSERT_FALSE(root_.empty());
  struct Point {
    const char *name;
    size_t sentBeforeCrash;
  } points[] = {{"walk1", 0}, {"between", 1}, {"walk2", 2}, {"walk3", 2}};
  for (const Point &point : points) {
    SCOPED_TRACE(std::string("ending at ") + point.name);
    sim::SimBroker broker;
    const auto server = Serve(broker);
    ASSERT_TRUE(server);
    const std::string folder = Folder(std::string("pending-") + point.name);
    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "pending", point.name)), kKilled)
        << ReadProbeText(folder + "/probe-" + point.name + ".txt");
    EXPECT_EQ(OrderLines(broker), point.sentBeforeCrash);
    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "pending", "restart")), 0);
    const std::string out = ReadProbeText(folder + "/probe-restart.txt");
    EXPECT_NE(out.find("pending 0 "), std::string::npos) << out;
    // The orders as sent, from the exchange on: three, all different.
    std::vector<std::string> sent;
    for (const std::string &line : broker.RecordedLines())
      if (line.find("||6021||") != std::string::npos && line.find("DCE|M2401|") != std::string::npos)
        sent.push_back(line.substr(line.find("DCE|M2401|")));
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(sent.size(), 3u) << out;
    EXPECT_EQ(std::unique(sent.begin(), sent.end()), sent.end()) << out;
    server->Stop();
    if (HasFailure()) return;
  }
}

// Two stops of one position, or two price conditions, alike but for their
// prices fire on one quote; the process is killed once the broker took the
// first order and its task is done, before the second order call. After
// the restart each item has its own order: the second is not taken for
// the first's.
TEST_F(FiringProbeTest, TwoFiringsAlikeKilledBetweenTheirSendsEachSendOnce) {
  ASSERT_FALSE(root_.empty());
  for (const char *name : {"twostops", "twoprices"}) {
    SCOPED_TRACE(name);
    sim::SimBroker broker;
    const auto server = Serve(broker);
    ASSERT_TRUE(server);
    const std::string folder = Folder(name);
    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), name, "second")), kKilled)
        << ReadProbeText(folder + "/probe-second.txt");
    EXPECT_EQ(OrderLines(broker), 1u);
    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), name, "restart")), 0);
    // The second stop's close went at the login's end, the second
    // condition with the repeated quote; nothing waits.
    const std::string out = ReadProbeText(folder + "/probe-restart.txt");
    EXPECT_NE(out.find("tasks 0 intents "), std::string::npos) << out;
    EXPECT_EQ(OrderLines(broker), 2u) << out;
    server->Stop();
    if (HasFailure()) return;
  }
}

// A stop fired and was killed before its close order went out; a condition
// order far from the market is also armed, so the next login ends on the
// check list. The close order goes out before the list is answered, and
// the list names the fired stop.
TEST_F(FiringProbeTest, AFiredStopsCloseGoesOutBeforeTheCheckListIsAnswered) {
  ASSERT_FALSE(root_.empty());
  sim::SimBroker broker;
  const auto server = Serve(broker);
  ASSERT_TRUE(server);
  const std::string folder = Folder("listed");
  EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "listedstop", "itemfile")), kKilled)
      << ReadProbeText(folder + "/probe-itemfile.txt");
  EXPECT_EQ(OrderLines(broker), 0u);
  EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "listedstop", "restart")), 0);
  const std::string out = ReadProbeText(folder + "/probe-restart.txt");
  EXPECT_EQ(out.rfind("checklist 1 fired 1 resumed 1 ", 0), 0u) << out;
  EXPECT_EQ(OrderLines(broker), 1u) << out;
  EXPECT_EQ(broker.RestingOrders("M2401"), 1);
  server->Stop();
}

// A stop's close at a fixed price, never chased, rests at the broker when
// the process is killed, once the broker answered or inside the order call
// while the broker holds its answer. The restart leaves it resting and the
// stop used up. The broker's day ends it; the next day's login, a session
// that logged in again by itself, asks the broker's trades of the day
// before: with no fill of that close the stop is armed again and the same
// price sends a second close; filled while the program was down, the stop
// is not armed and the check list asks the trader, nothing sent.
TEST_F(FiringProbeTest, AFixedCloseRestingAtAKillIsArmedAgainOnlyWhenTheNextDayFindsItUnfilled) {
  ASSERT_FALSE(root_.empty());
  struct Case {
    const char *name;
    const char *point;
    bool filled;
    const char *said;  // the next day's login
    size_t orders;     // at the broker in the end
    bool sameDay;      // the login after the fill is the same day's
  } cases[] = {
      {"killed once the broker answered", "returned", false, "checklist 0 undecided 0 stops 1 ", 2, false},
      {"killed inside the order call", "stored", false, "checklist 0 undecided 0 stops 1 ", 2, false},
      {"filled while the program was down", "returned", true, "checklist 1 undecided 1 stops 0 ", 1, false},
      {"filled while the program was down, the same day", "returned", true, nullptr, 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimBroker broker;
    const auto server = Serve(broker);
    ASSERT_TRUE(server);
    const std::string folder = Folder(std::string("fixed-") + c.point + (c.filled ? "-filled" : "") + (c.sameDay ? "-sameday" : ""));
    const bool stored = std::string(c.point) == "stored";
    if (stored) broker.HoldAnswer(6021);
    const pid_t first = StartProbe(folder, server->Port(), "fixedstop", c.point);
    ASSERT_GT(first, 0);
    if (stored) {
      const bool held = broker.WaitHeld(1);
      std::ofstream(folder + "/exit") << "";
      EXPECT_EQ(ExitCode(first), kKilled);
      broker.Release(6021);
      ASSERT_TRUE(held);
    } else {
      EXPECT_EQ(ExitCode(first), kKilled) << ReadProbeText(folder + "/probe-" + c.point + ".txt");
    }
    EXPECT_EQ(OrderLines(broker), 1u);

    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "fixedstop", "restart")), 0);
    std::string out = ReadProbeText(folder + "/probe-restart.txt");
    EXPECT_EQ(out.rfind("resumed 0 ", 0), 0u) << out;
    EXPECT_EQ(OrderLines(broker), 1u) << out;
    EXPECT_EQ(broker.RestingOrders("M2401"), 1);

    if (c.filled) {
      bool filled = false;
      for (int ref = 1; ref < 100000 && !filled; ++ref) filled = broker.FillOrder(ref, 2);
      EXPECT_TRUE(filled);
    }
    if (c.sameDay) {
      // The day's order list says the close filled: the stop is used up,
      // and the price through it after the login sends nothing.
      EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "fixedstop", "restart")), 0);
      out = ReadProbeText(folder + "/probe-restart.txt");
      EXPECT_NE(out.find("tasks 0 intents 0"), std::string::npos) << out;
      EXPECT_EQ(OrderLines(broker), c.orders) << out;
      server->Stop();
      if (HasFailure()) return;
      continue;
    }
    ASSERT_TRUE(broker.LoadScript("reinit\n"));
    EXPECT_EQ(broker.RestingOrders("M2401"), 0);
    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "fixedstop", "newday")), 0);
    out = ReadProbeText(folder + "/probe-newday.txt");
    EXPECT_EQ(out.rfind(c.said, 0), 0u) << out;
    EXPECT_EQ(OrderLines(broker), c.orders) << out;
    server->Stop();
    if (HasFailure()) return;
  }
}

// A price condition fires while the journal cannot write its order call's
// mark, and the process is killed once the queue has run: the order was
// not sent, and after the restart the condition order is in the list,
// paused, and the repeated trigger sends nothing. Killed once the call's
// answer is journalled instead, the broker holds the one order and the
// condition order is gone.
TEST_F(FiringProbeTest, AConditionOrderWhoseCallCannotBeMarkedIsNeverSentAcrossAKill) {
  ASSERT_FALSE(root_.empty());
  struct Point {
    const char *name;
    size_t orders;
    const char *restartSays;
  } points[] = {{"unmarked", 0, "tasks 0 intents 0\nconditions 1 paused 1"},
                {"returned", 1, "tasks 0 intents 0\nconditions 0 paused 0"}};
  for (const Point &point : points) {
    SCOPED_TRACE(point.name);
    sim::SimBroker broker;
    const auto server = Serve(broker);
    ASSERT_TRUE(server);
    const std::string folder = Folder(std::string("unmarked-") + point.name);
    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "price", point.name)), kKilled)
        << ReadProbeText(folder + "/probe-" + point.name + ".txt");
    EXPECT_EQ(OrderLines(broker), point.orders);
    std::error_code ignored;
    std::filesystem::remove_all(folder + "/user/880001/firing.jnl.new", ignored);
    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "price", "restart")), 0);
    const std::string out = ReadProbeText(folder + "/probe-restart.txt");
    EXPECT_NE(out.find(point.restartSays), std::string::npos) << out;
    EXPECT_EQ(OrderLines(broker), point.orders) << out;
    server->Stop();
    if (HasFailure()) return;
  }
}

// The link breaks while the stop's close order waits for its fill; the
// reconnection asks the lists again: the stop stays consumed and the same
// quote sends nothing more.
TEST_F(FiringProbeTest, ABrokenLinkWhileTheStopTaskWaitsSendsNothingTwice) {
  ASSERT_FALSE(root_.empty());
  sim::SimBroker broker;
  const auto server = Serve(broker);
  ASSERT_TRUE(server);
  const pid_t probe = StartProbe(root_, server->Port(), "stop", "status6");
  ASSERT_GT(probe, 0);
  const bool sent = WaitFor([&] { return OrderLines(broker) == 1; });
  broker.SetConnectionStatus(6);
  const bool heard = WaitFor([&] { return std::filesystem::exists(root_ + "/broken"); });
  broker.SetConnectionStatus(3);
  EXPECT_EQ(ExitCode(probe), 0);
  EXPECT_TRUE(sent);
  EXPECT_TRUE(heard);
  EXPECT_EQ(OrderLines(broker), 1u);
  EXPECT_NE(ReadProbeText(root_ + "/probe-status6.txt").find("stops 0 tasks 1"), std::string::npos)
      << ReadProbeText(root_ + "/probe-status6.txt");
  server->Stop();
}

// The stop's close order is chased (cancelled after its time-out, the rest
// sent again) and the process is killed at each step of the chase's round;
// two later runs each take the chase up at the login's end, go one round
// and are killed in turn. The broker saw one new order per round and a
// cancel for every order but the last, and after no request it took did
// it hold two of them.
TEST_F(FiringProbeTest, AStopsChaseGoesOnAfterEachKill) {
  ASSERT_FALSE(root_.empty());
  struct Point {
    const char *name;
    size_t ordersAtKill;  // the close orders the broker got from the first run
    size_t ordersAfterRestart;  // and with the first restart's round
    int clock = 0;  // the broker's clock ahead of the machine's, seconds
  } points[] = {{"cancelwritten", 1, 2}, {"cancelsent", 1, 3}, {"requeued", 1, 3}, {"resent", 2, 3}, {"chased", 2, 3},
                // The first call's answer told the broker's clock: the cut
                // call's order, a minute behind, is still its own.
                {"resent", 2, 3, -60}};
  for (const Point &point : points) {
    SCOPED_TRACE(std::string("killed at ") + point.name + ", broker clock " + std::to_string(point.clock));
    sim::SimBroker broker;
    const auto server = Serve(broker, std::string(kProbeScript) + "clock " + std::to_string(point.clock) + "\n");
    ASSERT_TRUE(server);
    const std::string folder = Folder(std::string("chase-") + point.name + std::to_string(point.clock));
    const pid_t first = StartProbe(folder, server->Port(), "stop", point.name);
    ASSERT_GT(first, 0);
    if (std::string(point.name) == "cancelsent") {
      // The broker has the cancel; the process ends before it hears so.
      const bool taken = WaitFor([&] { return CancelLines(broker) == 1; });
      std::ofstream(folder + "/exit") << "";
      EXPECT_TRUE(taken);
    }
    EXPECT_EQ(ExitCode(first), kKilled) << ReadProbeText(folder + "/probe-" + point.name + ".txt");
    EXPECT_EQ(OrderLines(broker), point.ordersAtKill);
    EXPECT_LE(broker.RestingOrders("M2401"), 1);
    // A kill before the broker took the cancel: the next login follows the
    // same order; after it: the next login sends the rest, then goes on.
    size_t orders = point.ordersAfterRestart - 1;
    for (int run = 1; run <= 2; ++run) {
      SCOPED_TRACE(testing::Message() << "restart " << run);
      EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "stop", "restartchase")), kKilled)
          << ReadProbeText(folder + "/probe-restartchase.txt");
      ++orders;
      EXPECT_EQ(OrderLines(broker), orders) << ReadProbeText(folder + "/probe-restartchase.txt");
      EXPECT_EQ(CancelLines(broker), orders - 1);
      EXPECT_EQ(broker.RestingOrders("M2401"), 1);
    }
    EXPECT_EQ(broker.MostRestingOrders("M2401"), 1);
    server->Stop();
    if (HasFailure()) return;
  }
}

// The broker's clock stands a minute behind the program's, and the stop's
// close order call is killed while the broker holds its answer: the order
// it has is the call's on a clock the journal has not learnt, so after the
// restart nothing is sent again.
TEST_F(FiringProbeTest, ACutCallOnABrokerClockBehindSendsNoSecondClose) {
  ASSERT_FALSE(root_.empty());
  sim::SimBroker broker;
  const auto server = Serve(broker, std::string(kProbeScript) + "clock -60\n");
  ASSERT_TRUE(server);
  const std::string folder = Folder("clock-behind");
  broker.HoldAnswer(6021);
  const pid_t first = StartProbe(folder, server->Port(), "stop", "stored");
  ASSERT_GT(first, 0);
  const bool held = broker.WaitHeld(1);
  std::ofstream(folder + "/exit") << "";
  EXPECT_TRUE(held);
  EXPECT_EQ(ExitCode(first), kKilled) << ReadProbeText(folder + "/probe-stored.txt");
  broker.Release(6021);
  EXPECT_EQ(OrderLines(broker), 1u);
  EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "stop", "restart")), 0);
  const std::string out = ReadProbeText(folder + "/probe-restart.txt");
  EXPECT_EQ(out.rfind("resumed 0 ", 0), 0u) << out;
  EXPECT_EQ(OrderLines(broker), 1u) << out;
  server->Stop();
}

// The stop's close order call is killed while the broker holds its answer,
// before any return of the login told the broker's clock; then another
// terminal puts in a close of the same shape at the call's price. With the
// broker's clock a minute behind, the call's own order lies outside the
// allowance and the other one inside: either may be the call's, so after
// the restart neither is taken, chased or cancelled and nothing is sent.
// Control: the broker's clock on time and no other order, the call's own
// is followed.
TEST_F(FiringProbeTest, ACutCallOnAnUnlearntClockTakesNoOrderThatMayBeAnothers) {
  ASSERT_FALSE(root_.empty());
  std::string script = kProbeScript;
  script.replace(script.find("long=2"), 6, "long=4");
  struct Case {
    const char *name;
    int clock;  // the broker's clock ahead of the machine's at the call
    bool hand;
    const char *said;  // the restart's first words
    size_t orders;
  } cases[] = {
      {"a minute behind, its shape by hand later", -60, true, "resumed 0 ", 2},
      {"on time, no other order", 0, false, "resumed 1 ", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimBroker broker;
    const auto server = Serve(broker, script + "clock " + std::to_string(c.clock) + "\n");
    ASSERT_TRUE(server);
    const std::string folder = Folder(std::string("unlearnt") + std::to_string(c.clock));
    broker.HoldAnswer(6021);
    const pid_t first = StartProbe(folder, server->Port(), "stop", "stored");
    ASSERT_GT(first, 0);
    const bool held = broker.WaitHeld(1);
    std::ofstream(folder + "/exit") << "";
    EXPECT_TRUE(held);
    EXPECT_EQ(ExitCode(first), kKilled) << ReadProbeText(folder + "/probe-stored.txt");
    broker.Release(6021);
    ASSERT_EQ(OrderLines(broker), 1u);
    if (c.hand) {
      // The call's price as the broker got it: contract, side, offset,
      // hedge, volume, price.
      std::string price;
      for (const std::string &line : broker.RecordedLines())
        if (const size_t at = line.find("||6021||"); at != std::string::npos) {
          std::string rest = line.substr(line.find("DCE|M2401|") + 10);
          for (int field = 0; field < 4; ++field) rest.erase(0, rest.find('|') + 1);
          price = rest.substr(0, rest.find('|'));
        }
      // A minute after the call's order on the broker's clock, within the
      // allowance of the program's.
      ASSERT_TRUE(broker.LoadScript("clock -5\n"));
      const std::string hand = "1,1," + price + ",2";
      EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "hand", hand.c_str())), 0);
      ASSERT_EQ(OrderLines(broker), 2u) << ReadProbeText(folder + "/probe-" + hand + ".txt");
    }
    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "stop", "restart")), 0);
    const std::string out = ReadProbeText(folder + "/probe-restart.txt");
    EXPECT_EQ(out.rfind(c.said, 0), 0u) << out;
    EXPECT_EQ(OrderLines(broker), c.orders) << out;
    EXPECT_EQ(CancelLines(broker), 0u) << out;
    EXPECT_EQ(broker.RestingOrders("M2401"), int(c.orders)) << out;
    server->Stop();
    if (HasFailure()) return;
  }
}

// The stop's close order call is killed while the broker holds it, and
// the trader puts in a close of the call's shape at its price by hand; the
// program comes back before the call's seconds have passed, and the
// login's order list holds only the trader's order. It is not taken: once
// the broker took the held call and the seconds passed, the lists asked
// again hold both, a doubt for the trader, and nothing is cancelled or
// sent. Control: without the trader's order the call's own is followed.
TEST_F(FiringProbeTest, ACutCallIsJudgedByTheListsAskedAfterItsSeconds) {
  ASSERT_FALSE(root_.empty());
  std::string script = kProbeScript;
  script.replace(script.find("long=2"), 6, "long=4");
  struct Case {
    const char *name;
    bool hand;
    const char *said;  // the restart's first words
    const char *decided;
    int resting;
  } cases[] = {
      {"the trader's close by hand first", true, "resumed 0 ", "waited 1 doubts 1 1001 1002", 2},
      {"no other order", false, "resumed 1 ", "waited 1 doubts 0", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimBroker broker;
    const auto server = Serve(broker, script);
    ASSERT_TRUE(server);
    const std::string folder = Folder(std::string("late-") + (c.hand ? "hand" : "own"));
    broker.HoldAnswer(6021);
    const pid_t first = StartProbe(folder, server->Port(), "stop", "stored");
    ASSERT_GT(first, 0);
    const bool held = broker.WaitHeld(1);
    std::ofstream(folder + "/exit") << "";
    EXPECT_TRUE(held);
    EXPECT_EQ(ExitCode(first), kKilled) << ReadProbeText(folder + "/probe-stored.txt");
    if (c.hand) {
      // The call's price as the broker got it.
      std::string price;
      for (const std::string &line : broker.RecordedLines())
        if (line.find("||6021||") != std::string::npos) {
          std::string rest = line.substr(line.find("DCE|M2401|") + 10);
          for (int field = 0; field < 4; ++field) rest.erase(0, rest.find('|') + 1);
          price = rest.substr(0, rest.find('|'));
        }
      ASSERT_TRUE(broker.LoadScript("order 880001 M2401 direction=1 offset=1 hedge=0 volume=2 price=" + price + "\n"));
    }
    const pid_t second = StartProbe(folder, server->Port(), "stop", "restartlate");
    ASSERT_GT(second, 0);
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(folder + "/waiting"); }))
        << ReadProbeText(folder + "/probe-restartlate.txt");
    // The broker puts the held call in now.
    broker.Release(6021);
    EXPECT_TRUE(WaitFor([&] { return broker.RestingOrders("M2401") == c.resting; }));
    std::ofstream(folder + "/lists") << "";
    EXPECT_EQ(ExitCode(second), 0);
    const std::string out = ReadProbeText(folder + "/probe-restartlate.txt");
    EXPECT_EQ(out.rfind(c.said, 0), 0u) << out;
    EXPECT_NE(out.find(c.decided), std::string::npos) << out;
    EXPECT_EQ(OrderLines(broker), 1u) << out;
    EXPECT_EQ(CancelLines(broker), 0u) << out;
    EXPECT_EQ(broker.RestingOrders("M2401"), c.resting) << out;
    server->Stop();
    if (HasFailure()) return;
  }
}

// The stop's close order call is cut by a kill: before the broker got it,
// or while the broker holds its answer. Another terminal of the account
// then puts in an order of the same shape at another price (the account
// holds four lots at the broker, so both closes are taken). After the
// restart the stop has its own close and the other order is left alone:
// a call that never reached the broker is sent, one that did is followed.
TEST_F(FiringProbeTest, ACutOrderCallTakesOnlyItsOwnOrder) {
  ASSERT_FALSE(root_.empty());
  std::string script = kProbeScript;
  script.replace(script.find("long=2"), 6, "long=4");
  for (const char *point : {"cut", "stored"}) {
    SCOPED_TRACE(point);
    sim::SimBroker broker;
    const auto server = Serve(broker, script);
    ASSERT_TRUE(server);
    const std::string folder = Folder(std::string("hand-") + point);
    const bool stored = std::string(point) == "stored";
    if (stored) broker.HoldAnswer(6021);
    const pid_t first = StartProbe(folder, server->Port(), "stop", point);
    ASSERT_GT(first, 0);
    if (stored) {
      const bool held = broker.WaitHeld(1);
      std::ofstream(folder + "/exit") << "";
      EXPECT_TRUE(held);
    }
    EXPECT_EQ(ExitCode(first), kKilled) << ReadProbeText(folder + "/probe-" + point + ".txt");
    if (stored) broker.Release(6021);
    EXPECT_EQ(OrderLines(broker), stored ? 1u : 0u);

    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "hand", "1,1,3600,2")), 0);
    EXPECT_EQ(OrderLines(broker), stored ? 2u : 1u);
    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "stop", "restart")), 0);
    const std::string out = ReadProbeText(folder + "/probe-restart.txt");
    EXPECT_EQ(out.rfind("resumed 1 ", 0), 0u) << out;
    EXPECT_EQ(OrderLines(broker), 2u) << out;
    EXPECT_EQ(broker.RestingOrders("M2401"), 2) << out;
    server->Stop();
    if (HasFailure()) return;
  }
}

// The stop's close 1001 is answered and the process killed; the broker's
// order list of the day then leaves 1001 out. Filled meanwhile, the
// login's trade list names it: the stop is used up and nothing is asked.
// Not traded, it may still rest: the stop is not armed again beside it,
// the check list names its close for the trader. Listed and resting, it is
// followed.
TEST_F(FiringProbeTest, ASameDayCloseTheOrderListLeavesOutIsJudgedByTheLoginsTrades) {
  ASSERT_FALSE(root_.empty());
  struct Case {
    const char *name;
    bool filled, listed;
    const char *said;  // the login's end: the check list, undecided stops, stops armed
  } cases[] = {
      {"filled, not listed", true, false, "checklist 0 undecided 0 stops 0 "},
      {"resting, not listed", false, false, "checklist 1 undecided 1 stops 0 "},
      {"resting, listed", false, true, "checklist 1 undecided 0 stops 0 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimBroker broker;
    const auto server = Serve(broker);
    ASSERT_TRUE(server);
    const std::string folder = Folder(std::string("unlisted-") + (c.filled ? "filled" : "resting") + (c.listed ? "-listed" : ""));
    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "stop", "returned")), kKilled);
    ASSERT_EQ(OrderLines(broker), 1u);
    if (c.filled) EXPECT_TRUE(broker.FillOrder(1001, 2));
    if (!c.listed) ASSERT_TRUE(broker.LoadScript("unlist 1001\n"));
    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "stop", "sameday")), 0);
    const std::string out = ReadProbeText(folder + "/probe-sameday.txt");
    EXPECT_EQ(out.rfind(c.said, 0), 0u) << out;
    EXPECT_EQ(OrderLines(broker), 1u) << out;
    server->Stop();
    if (HasFailure()) return;
  }
}

// The stop's close order call is killed while the broker holds its answer;
// the broker fills the order and its day's order list leaves it out. The
// login's trades name it: of the call's shape and since the call, it may
// be the call's, so nothing is sent and the trader decides. Control: a
// call killed before it reached the broker is sent once.
TEST_F(FiringProbeTest, ACutCallWhoseOrderFilledUnlistedIsNotSentAgain) {
  ASSERT_FALSE(root_.empty());
  struct Case {
    const char *point;
    const char *said;  // the restart's first words
    size_t orders;
  } cases[] = {
      {"stored", "resumed 0 ", 1},
      {"cut", "resumed 1 ", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.point);
    sim::SimBroker broker;
    const auto server = Serve(broker);
    ASSERT_TRUE(server);
    const std::string folder = Folder(std::string("cut-unlisted-") + c.point);
    const bool stored = std::string(c.point) == "stored";
    if (stored) broker.HoldAnswer(6021);
    const pid_t first = StartProbe(folder, server->Port(), "stop", c.point);
    ASSERT_GT(first, 0);
    if (stored) {
      const bool held = broker.WaitHeld(1);
      std::ofstream(folder + "/exit") << "";
      EXPECT_TRUE(held);
    }
    EXPECT_EQ(ExitCode(first), kKilled) << ReadProbeText(folder + "/probe-" + c.point + ".txt");
    if (stored) {
      broker.Release(6021);
      ASSERT_EQ(OrderLines(broker), 1u);
      EXPECT_TRUE(broker.FillOrder(1001, 2));
      ASSERT_TRUE(broker.LoadScript("unlist 1001\n"));
    }
    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "stop", "restart")), 0);
    const std::string out = ReadProbeText(folder + "/probe-restart.txt");
    EXPECT_EQ(out.rfind(c.said, 0), 0u) << out;
    EXPECT_EQ(OrderLines(broker), c.orders) << out;
    server->Stop();
    if (HasFailure()) return;
  }
}

// A price condition's order call is cut by a kill before the broker got
// it. Started again the same day, the condition is armed again and fires
// on the repeated quote. Started on the next trading day, on which the
// trader put in an order alike by hand at the same price, it comes back
// paused: the day's order is the trader's, not the condition's.
TEST_F(FiringProbeTest, AConditionCutOnAnEarlierDayComesBackPaused) {
  ASSERT_FALSE(root_.empty());
  struct Case {
    const char *name;
    bool nextDay;
    size_t orders;  // at the broker once the restart is over
    const char *conditions;
  } cases[] = {
      {"the same day", false, 1, "conditions 0 paused 0\n"},
      {"the next day, an order alike by hand", true, 1, "conditions 1 paused 1\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimBroker broker;
    const auto server = Serve(broker);
    ASSERT_TRUE(server);
    const std::string folder = Folder(std::string("day-") + (c.nextDay ? "next" : "same"));
    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "price", "cut")), kKilled);
    const std::string cut = ReadProbeText(folder + "/probe-cut.txt");
    ASSERT_EQ(cut.rfind("cut ", 0), 0u) << cut;
    EXPECT_EQ(OrderLines(broker), 0u);
    if (c.nextDay) {
      ASSERT_TRUE(broker.LoadScript("reinit\n"));
      const std::string hand = "0,0," + cut.substr(4, cut.find(' ', 4) - 4) + ",1";
      EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "hand", hand.c_str())), 0);
    }
    EXPECT_EQ(ExitCode(StartProbe(folder, server->Port(), "price", "restart")), 0);
    const std::string out = ReadProbeText(folder + "/probe-restart.txt");
    EXPECT_NE(out.find(c.conditions), std::string::npos) << out;
    EXPECT_EQ(OrderLines(broker), c.orders) << out;
    server->Stop();
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace trading_test
