// Whether the threads that wait on the platform clock have had their turn
// after a jump of a test's fake clock.
#pragma once

#include <chrono>
#include <cstdint>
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

// A count that moves whenever another thread may have done what a waiting
// thread looks for: a thread came back to a wait or ended, or a message was
// posted or sent to a thread. Read it before a look, then wait for it to
// move instead of sleeping a guessed while.
uint64_t TurnsTaken();
// Waits until the count is no longer seen, or until the time; true when it
// moved.
bool WaitForTurn(uint64_t seen, std::chrono::steady_clock::time_point until);

// True when every other thread that waits on the platform is blocked in such
// a wait that nothing has ended yet (or has ended): whatever they do next
// waits for a signal, a message or the clock. A thread counts from its start
// by CreateThread or its first platform wait; one woken and not yet back
// (running, or held by something other than the platform) is not at rest.
bool ThreadsAtRest();
// Waits until the other threads are at rest, or until the time; true when
// they are.
bool WaitForThreadsAtRest(std::chrono::steady_clock::time_point until);

}  // namespace platform
