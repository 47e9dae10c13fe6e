// The tests' pump on a loaded machine: the time its thread waits for a
// processor is not counted against its limit.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <thread>

#include "testing/pump.h"

namespace {

// Milliseconds of processor a thread has had.
long long ThreadCpuMs(pthread_t thread) {
  clockid_t clock;
  timespec used{};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &used) != 0) return 0;
  return used.tv_sec * 1000LL + used.tv_nsec / 1000000;
}

// The pumping thread shares one processor with a busy thread that always
// goes first: in wall-clock time the limit passes long before the busy
// thread has had its share; counted in time given to the pump, the wait
// goes on until it has. Control: a condition that never holds still ends.
TEST(PumpTest, ALimitCountsOnlyTheTimeThePumpIsGiven) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  int policy = 0;
  sched_param was{};
  ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &was), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  int cpu = 0;
  while (!CPU_ISSET(cpu, &all)) ++cpu;
  CPU_SET(cpu, &one);

  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop) {
    }
  });
  const pthread_t busyThread = busy.native_handle();
  const sched_param none{};
  const bool shared = pthread_setaffinity_np(busyThread, sizeof one, &one) == 0 &&
                      pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0 &&
                      pthread_setschedparam(pthread_self(), SCHED_IDLE, &none) == 0;
  // The busy thread can have no more processor than the wall-clock time
  // that passed on the one processor both share.
  const bool held = shared && testing_support::PumpUntil([&] { return ThreadCpuMs(busyThread) >= 1500; }, 100);
  const long long waited = testing_support::WaitedForProcessorMs();
  pthread_setschedparam(pthread_self(), policy, &was);
  pthread_setaffinity_np(pthread_self(), sizeof all, &all);
  stop = true;
  busy.join();
  ASSERT_TRUE(shared);
  EXPECT_TRUE(held);
  EXPECT_GT(waited, 0);
  EXPECT_FALSE(testing_support::PumpUntil([] { return false; }, 10));
}

}  // namespace
