#include "testing/pump.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/winuser.h"

namespace testing_support {

long long WaitedForProcessorMs() {
  // The scheduler's counts of this thread: time on a processor, time
  // waiting in a run queue (both nanoseconds), slices run.
  std::FILE *file = std::fopen("/proc/thread-self/schedstat", "r");
  if (!file) return 0;
  unsigned long long running = 0, waiting = 0;
  const int read = std::fscanf(file, "%llu %llu", &running, &waiting);
  std::fclose(file);
  return read == 2 ? static_cast<long long>(waiting / 1000000) : 0;
}

bool PumpUntil(const std::function<bool()> &condition, int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  const long long waitedAtStart = WaitedForProcessorMs();
  auto deadline = start + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    platform::ProcessPendingMessages();
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) {
      // Only the time this process was given counts: move the deadline
      // out by what the thread waited for a processor meanwhile.
      deadline = start + std::chrono::milliseconds(timeoutMs + WaitedForProcessorMs() - waitedAtStart);
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace testing_support
