#include "testing/pump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <optional>
#include <thread>

#include "platform/clock_turns.h"
#include "platform/winuser.h"

namespace testing_support {
namespace {

using Steady = std::chrono::steady_clock;

// The binary's start, near enough: static data is set up before main.
const Steady::time_point g_runStart = Steady::now();

// When every wait of the run ends; none when ctest set no end (a binary
// run by hand).
std::optional<Steady::time_point> WaitsEnd() {
  static const std::optional<Steady::time_point> end = []() -> std::optional<Steady::time_point> {
    const char *text = std::getenv(kWaitsEndVariable);
    if (!text || !*text) return std::nullopt;
    char *rest = nullptr;
    const long seconds = std::strtol(text, &rest, 10);
    if (*rest || seconds <= 0) return std::nullopt;
    return g_runStart + std::chrono::seconds(seconds);
  }();
  return end;
}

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

enum class Ended { Held, RanOut, RunEnded, TestFailed };

// Serves the queues until the condition holds or the wait ends: its own
// time, the run's end, or a failed wait of the same test (which ends it
// even when that failure came from inside the condition).
Ended Pump(const std::function<bool()> &condition, int timeoutMs) {
  const Steady::time_point start = Steady::now();
  Steady::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
  Ended cut = Ended::RanOut;
  if (FailedHere()) {
    deadline = start;
    cut = Ended::TestFailed;
  } else if (const auto end = WaitsEnd(); end && *end < deadline) {
    deadline = *end;
    cut = Ended::RunEnded;
  }
  for (;;) {
    platform::ProcessPendingMessages();
    if (condition()) return Ended::Held;
    if (FailedHere()) return Ended::TestFailed;
    if (Steady::now() >= deadline) return cut;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

void NoteFailedWait() {
  if (const ::testing::TestInfo *test = RunningTest()) g_failedTest = test;
}

bool WaitFailedInTest() { return FailedHere(); }

bool PumpUntil(const std::function<bool()> &condition, int timeoutMs, std::source_location where) {
  const Steady::time_point start = Steady::now();
  const Ended ended = Pump(condition, timeoutMs);
  if (ended == Ended::Held) return true;
  const double waited = Seconds(Steady::now() - start);
  if (ended == Ended::RunEnded && timeoutMs < kEventWaitMs)
    // The caller judges a short wait's answer: it should know why it came early.
    std::fprintf(stderr, "%s: the wait at %s:%u was cut short after %.1f s: the run's waits end %s s after its start\n",
                 TestName().c_str(), where.file_name(), unsigned(where.line()), waited, std::getenv(kWaitsEndVariable));
  if (timeoutMs < kEventWaitMs) return false;
  NoteFailedWait();
  const char *why = ended == Ended::RanOut    ? "what never came"
                    : ended == Ended::RunEnded ? "what had not come when the run's waits ended"
                                               : "what had not come, after an earlier wait of this test failed";
  ADD_FAILURE_AT(where.file_name(), int(where.line()))
      << TestName() << " waited " << std::fixed << std::setprecision(1) << waited << " s for " << why;
  return false;
}

bool SettleClock() { return Pump([] { return platform::ThreadsCaughtUpWithClock(); }, kEventWaitMs) == Ended::Held; }

}  // namespace testing_support
