// Whether the threads that wait on the platform clock have had their turn
// after a jump of a test's fake clock.
#pragma once

#include <string>
#include <vector>

namespace platform {

// True when no other thread still owes the clock a turn: each whose timed
// wait a jump ended has run on to its next wait (or ended). A test that moves
// a fake clock under threads that poll on it waits for this before it moves
// the clock again, so a slow machine slows the clock with the threads
// instead of leaving them behind.
bool ThreadsCaughtUpWithClock();

// The threads that still owe the clock a turn, each named by its id, the
// kernel's id and name of it, and the tick its timed wait ended at: what a
// test reports when they never caught up.
std::vector<std::string> ThreadsBehindClock();

}  // namespace platform
