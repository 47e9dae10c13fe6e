// Serves the GUI thread's messages until a condition holds, for tests that
// wait for something another thread or the network does.
#pragma once

#include <functional>

namespace testing_support {

// How long a wait for something that must come gives it: far beyond any
// honest run, however loaded the machine, so that a slow machine makes a
// test slower, never a failure (ctest's own time-out stands behind it).
constexpr int kEventWaitMs = 120000;

// True when the condition held within the time (milliseconds). A wait for
// something that must come takes the default; a shorter time only serves
// the queues for a while (the condition false) or bounds a wait for
// something that must not come.
bool PumpUntil(const std::function<bool()> &condition, int timeoutMs = kEventWaitMs);

// Serves the queues until every other thread has caught up with the fake
// clock's last move (platform::ThreadsCaughtUpWithClock): a test that steps
// the clock under the plug-in's threads calls it after each step.
bool SettleClock();

}  // namespace testing_support
