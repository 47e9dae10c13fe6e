// Serves the GUI thread's messages until a condition holds, for tests that
// wait for something another thread or the network does.
#pragma once

#include <functional>
#include <source_location>
#include <string>

namespace testing_support {

// How long a wait for something that must come gives it: far beyond any
// honest run, however loaded the machine, so that a slow machine makes a
// test slower, never a failure.
constexpr int kEventWaitMs = 120000;

// The environment variable ctest sets for a test binary: the seconds the
// run's failing waits may take together. A slow run is never cut short by
// it, only one whose waits fail: it then ends well before ctest's own
// time-out would end the binary and name no test.
constexpr const char *kFailingWaitsVariable = "KIVO_FAILING_WAITS_S";

// True when the condition held within the time (milliseconds). A wait for
// something that must come takes the default, and when it runs out it
// fails the test at the caller's line (where), saying how long it waited;
// a shorter time only serves the queues for a while (the condition false)
// or bounds a wait for something that must not come, and its caller
// judges the answer.
//
// A failing run ends by itself and names every failing test: once the
// run's failing waits have taken their time (kFailingWaitsVariable) a wait
// for what must come gets no more than what is left, and then every wait
// looks once; once a wait for what must come failed in a test (or the
// clock did not settle), that test's further waits look once too.
bool PumpUntil(const std::function<bool()> &condition, int timeoutMs = kEventWaitMs,
               std::source_location where = std::source_location::current());

// PumpUntil for a loop whose each look does the work itself (moves the fake
// clock, hands on what came): no pause between looks but for the threads
// still at work to come back to their waits (at most a ms for one that does
// not: one held outside the platform).
bool StepUntil(const std::function<bool()> &step, int timeoutMs = kEventWaitMs,
               std::source_location where = std::source_location::current());

// Serves the queues until every other thread has caught up with the fake
// clock's last move (platform::ThreadsCaughtUpWithClock): a test that steps
// the clock under the plug-in's threads calls it after each step. False,
// with no failure added, when they did not within a wait for what must
// come (or were cut short as PumpUntil's are); the caller reports it.
bool SettleClock();

// Marks the running test as one whose wait failed: its further waits look
// once (PumpUntil).
void NoteFailedWait();
// Whether a wait of the running test failed.
bool WaitFailedInTest();

}  // namespace testing_support
