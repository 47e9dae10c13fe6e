#include "testing/pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <optional>

#include "platform/clock_turns.h"
#include "platform/winuser.h"

namespace testing_support {
namespace {

using Steady = std::chrono::steady_clock;

// What the run's failing waits may take together; none when ctest set no
// limit (a binary run by hand).
std::optional<Steady::duration> FailingWaitsLimit() {
  static const std::optional<Steady::duration> limit = []() -> std::optional<Steady::duration> {
    const char *text = std::getenv(kFailingWaitsVariable);
    if (!text || !*text) return std::nullopt;
    char *rest = nullptr;
    const long seconds = std::strtol(text, &rest, 10);
    if (*rest || seconds <= 0) return std::nullopt;
    return std::chrono::seconds(seconds);
  }();
  return limit;
}

// What the run's failed waits for what must come took (GUI thread only).
Steady::duration g_failedWaits{};

const ::testing::TestInfo *RunningTest() { return ::testing::UnitTest::GetInstance()->current_test_info(); }

// The test in which a wait failed (GUI thread only).
const ::testing::TestInfo *g_failedTest = nullptr;

// A repeated run (--gtest_repeat) runs the same test again with its
// failures cleared: only a failure of this run of it counts.
bool FailedHere() {
  const ::testing::TestInfo *test = RunningTest();
  return test && test == g_failedTest && ::testing::Test::HasFailure();
}

std::string TestName() {
  const ::testing::TestInfo *test = RunningTest();
  return test ? std::string(test->test_suite_name()) + "." + test->name() : std::string("(no test)");
}

double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

enum class Ended { Held, RanOut, RunSpent, TestFailed };

// What a wait does between two looks, never longer than a ms (what the
// others do outside the platform, a socket or Qt's own events, wakes
// nobody).
enum class Between {
  // Until another thread took a turn after the look, and then until the
  // threads are back at rest: a look that moves the fake clock does not
  // run ahead of a thread still at work.
  Turn,
  // Until the threads the clock's last move woke may have come back: a
  // turn since the look began.
  ClockTurn,
  // Only until the threads are at rest: the look does the work itself.
  Rest,
};

// Serves the queues until the condition holds or the wait ends: its own
// time, what the run's failing waits have left, or a failed wait of the
// same test (which ends it even when that failure came from inside the
// condition). A wait for what must come that ran out counts against the
// run's failing waits.
Ended Pump(const std::function<bool()> &condition, int timeoutMs, Between between) {
  const Steady::time_point start = Steady::now();
  Steady::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
  Ended cut = Ended::RanOut;
  const bool mustCome = timeoutMs >= kEventWaitMs;
  if (FailedHere()) {
    deadline = start;
    cut = Ended::TestFailed;
  } else if (const auto limit = FailingWaitsLimit(); limit && (mustCome || g_failedWaits >= *limit)) {
    const Steady::duration left = std::max(*limit - g_failedWaits, Steady::duration::zero());
    if (start + left < deadline) {
      deadline = start + left;
      cut = Ended::RunSpent;
    }
  }
  for (;;) {
    platform::ProcessPendingMessages();
    uint64_t seen = platform::TurnsTaken();
    if (condition()) return Ended::Held;
    if (FailedHere()) return Ended::TestFailed;
    const Steady::time_point now = Steady::now();
    if (now >= deadline) {
      if (mustCome) g_failedWaits += now - start;
      return cut;
    }
    const Steady::time_point until = std::min(deadline, now + std::chrono::milliseconds(1));
    switch (between) {
      case Between::Turn:
        seen = platform::TurnsTaken();
        if (platform::WaitForTurn(seen, until)) platform::WaitForThreadsAtRest(until);
        break;
      case Between::ClockTurn: platform::WaitForTurn(seen, until); break;
      case Between::Rest: platform::WaitForThreadsAtRest(until); break;
    }
  }
}

}  // namespace

void NoteFailedWait() {
  if (const ::testing::TestInfo *test = RunningTest()) g_failedTest = test;
}

bool WaitFailedInTest() { return FailedHere(); }

namespace {

bool Wait(const std::function<bool()> &condition, int timeoutMs, std::source_location where, Between between) {
  const Steady::time_point start = Steady::now();
  const Ended ended = Pump(condition, timeoutMs, between);
  if (ended == Ended::Held) return true;
  const double waited = Seconds(Steady::now() - start);
  if (ended == Ended::RunSpent && timeoutMs < kEventWaitMs)
    // The caller judges a short wait's answer: it should know why it came early.
    std::fprintf(stderr, "%s: the wait at %s:%u looked once: the run's failing waits have taken their %s s\n",
                 TestName().c_str(), where.file_name(), unsigned(where.line()), std::getenv(kFailingWaitsVariable));
  if (timeoutMs < kEventWaitMs) return false;
  NoteFailedWait();
  const std::string why =
      ended == Ended::RanOut     ? "what never came"
      : ended == Ended::RunSpent ? std::string("what had not come when the run's failing waits had taken their ") +
                                       std::getenv(kFailingWaitsVariable) + " s"
                                 : "what had not come, after an earlier wait of this test failed";
  ADD_FAILURE_AT(where.file_name(), int(where.line()))
      << TestName() << " waited " << std::fixed << std::setprecision(1) << waited << " s for " << why;
  return false;
}

}  // namespace

bool PumpUntil(const std::function<bool()> &condition, int timeoutMs, std::source_location where) {
  return Wait(condition, timeoutMs, where, Between::Turn);
}

bool StepUntil(const std::function<bool()> &step, int timeoutMs, std::source_location where) {
  return Wait(step, timeoutMs, where, Between::Rest);
}

bool SettleClock() {
  return Pump([] { return platform::ThreadsCaughtUpWithClock(); }, kEventWaitMs, Between::ClockTurn) == Ended::Held;
}

}  // namespace testing_support
