#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock_turns.h"
#include "platform/kernel.h"
#include "platform/winuser.h"
#include "testing/fake_clock.h"
#include "testing/pump.h"
#include "testing/settle.h"

namespace {

TEST(Events, AutoResetReleasesOneWaitManualResetStaysSignalled) {
  HANDLE autoEvent = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  HANDLE manual = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  CloseHandle(autoEvent);
  CloseHandle(manual);
}

TEST(Events, WaitForMultipleAnyAllAndTimeOut) {
  HANDLE events[2] = {CreateEventA(nullptr, TRUE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr)};
  {
    // The time-out runs on the platform clock: an hour passes when the fake
    // clock says so, not before.
    ScopedFakeClock clock;
    const ULONGLONG start = GetTickCount64();
    std::atomic<DWORD> result{WAIT_FAILED};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
      result = WaitForMultipleObjects(2, events, FALSE, 3'600'000);
      done = true;
    });
    while (!done) {
      clock.Advance(60'000);
      std::this_thread::yield();
    }
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount64() - start, 3'600'000u);
  }
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_TIMEOUT);  // one is not enough
  EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  std::thread setter([&] {
    SetEvent(events[0]);
    SetEvent(events[1]);
  });
  EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, testing_support::kEventWaitMs), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(events[1], 0), WAIT_TIMEOUT);  // consumed by the wait for all
  for (HANDLE h : events) CloseHandle(h);
}

TEST(Events, AWaitBegunOnTheRealClockCountsItsTimeOutAgainOnAFakeOne) {
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<pid_t> waiterId{0};
  std::atomic<bool> done{false};
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] {
    waiterId = testing_support::ThreadId();
    result = WaitForSingleObject(never, 5000);
    done = true;
  });
  while (waiterId == 0) std::this_thread::yield();
  EXPECT_TRUE(testing_support::WaitForThreadToBlock(waiterId)) << "in the real-clock wait";
  {
    // Real ticks count from boot, fake ones from 1000: compared with each
    // other, the time-out would run out only when the fake clock reached
    // the machine's up-time.
    ScopedFakeClock clock;
    testing_support::AdvanceUntil(clock, [&] { return done.load(); }, 500, 20000);
    if (!done) SetEvent(never);  // frees a waiter that missed its time-out
    waiter.join();
  }
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);
  CloseHandle(never);
}

// A thread polling on the fake clock owes it a turn from the jump that ends
// its wait until it waits again: a test stepping the clock waits for that, so
// a starved thread is not left behind. A thread that waits on nothing timed
// owes nothing.
TEST(Events, AThreadWhoseWaitAJumpEndedOwesTheClockATurnUntilItWaitsAgain) {
  ScopedFakeClock clock;
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE idle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::mutex busy;  // held: the woken poller can't get on to its next wait
  std::atomic<int> polls{0};
  std::atomic<pid_t> pollerId{0};
  std::thread poller([&] {
    pollerId = testing_support::ThreadId();
    while (WaitForSingleObject(stop, 100) == WAIT_TIMEOUT) {
      std::lock_guard hold(busy);
      ++polls;
    }
  });
  std::thread sleeper([&] { WaitForSingleObject(idle, INFINITE); });
  while (pollerId == 0) std::this_thread::yield();
  ASSERT_TRUE(testing_support::WaitForThreadToBlock(pollerId)) << "in its first wait";
  EXPECT_TRUE(platform::ThreadsCaughtUpWithClock());
  {
    std::unique_lock hold(busy);
    clock.Advance(100);
    EXPECT_FALSE(platform::ThreadsCaughtUpWithClock());
    clock.Advance(10);
    EXPECT_FALSE(platform::ThreadsCaughtUpWithClock());
    // What a test that never sees it catch up reports: the poller, by the
    // kernel's id of it.
    const std::vector<std::string> behind = platform::ThreadsBehindClock();
    ASSERT_EQ(behind.size(), 1u);
    EXPECT_NE(behind[0].find("kernel thread " + std::to_string(pollerId.load())), std::string::npos) << behind[0];
  }
  clock.Step(0);
  EXPECT_TRUE(platform::ThreadsCaughtUpWithClock());
  EXPECT_TRUE(platform::ThreadsBehindClock().empty());
  EXPECT_EQ(polls.load(), 1);
  // Control: a move short of its wait's end asks nothing of it.
  clock.Advance(50);
  EXPECT_TRUE(platform::ThreadsCaughtUpWithClock());
  SetEvent(stop);
  SetEvent(idle);
  poller.join();
  sleeper.join();
  CloseHandle(stop);
  CloseHandle(idle);
}

// The threads are at rest while each is blocked in a platform wait nothing
// has ended: a test that steps on without pausing waits for that, never for
// a guessed while. Whoever wakes a thread takes its rest at once, before it
// runs; one held outside the platform is not at rest, one ended is.
TEST(Events, AThreadIsAtRestOnlyInAWaitNothingHasEnded) {
  const auto longWait = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(120); };
  struct Work {
    HANDLE go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::mutex held;  // the test's: the woken worker can't get on past it
    std::atomic<bool> stop{false};
    std::atomic<int> done{0};
  } work;
  HANDLE worker = CreateThread(
      nullptr, 0,
      [](LPVOID argument) -> DWORD {
        Work &work = *static_cast<Work *>(argument);
        while (WaitForSingleObject(work.go, INFINITE) == WAIT_OBJECT_0 && !work.stop) {
          std::lock_guard hold(work.held);
          ++work.done;
        }
        return 0;
      },
      &work, 0, nullptr);
  ASSERT_TRUE(worker);
  HANDLE go = work.go;
  std::atomic<int> &done = work.done;
  ASSERT_TRUE(platform::WaitForThreadsAtRest(longWait()));
  const struct {
    const char *name;
    bool heldOutside;
  } cases[] = {{"woken, it runs on to its next wait", false}, {"woken and held outside the platform", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const int before = done;
    std::unique_lock hold(work.held, std::defer_lock);
    if (c.heldOutside) hold.lock();
    const uint64_t turns = platform::TurnsTaken();
    SetEvent(go);
    if (c.heldOutside) {
      EXPECT_FALSE(platform::ThreadsAtRest());
      // A wait with no time left looks once.
      EXPECT_FALSE(platform::WaitForThreadsAtRest(std::chrono::steady_clock::now()));
      hold.unlock();
    }
    ASSERT_TRUE(platform::WaitForThreadsAtRest(longWait()));
    EXPECT_EQ(done, before + 1) << "at rest only once its work was done";
    EXPECT_NE(platform::TurnsTaken(), turns);
  }
  work.stop = true;
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(worker, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(platform::WaitForThreadsAtRest(longWait())) << "a thread that ended";
  CloseHandle(worker);
  CloseHandle(go);
}

// A thread the platform starts is at work from its start, before its first
// wait; a message posted to a thread is a turn another's wait wakes for.
TEST(Events, AStartedThreadWorksUntilItsFirstWaitAndAPostIsATurn) {
  static std::mutex held;
  static HANDLE stop;
  stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::unique_lock hold(held);
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        { std::lock_guard first(held); }
        return WaitForSingleObject(stop, INFINITE);
      },
      nullptr, 0, nullptr);
  ASSERT_TRUE(thread);
  EXPECT_FALSE(platform::ThreadsAtRest());
  hold.unlock();
  EXPECT_TRUE(platform::WaitForThreadsAtRest(std::chrono::steady_clock::now() + std::chrono::seconds(120)));
  SetEvent(stop);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);

  const DWORD self = GetCurrentThreadId();
  const uint64_t turns = platform::TurnsTaken();
  std::thread poster([self] { PostThreadMessageA(self, WM_USER + 7, 0, 0); });
  EXPECT_TRUE(platform::WaitForTurn(turns, std::chrono::steady_clock::now() + std::chrono::seconds(120)));
  poster.join();
  MSG msg{};
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 7, WM_USER + 7, PM_REMOVE));
  CloseHandle(thread);
  CloseHandle(stop);
}

TEST(Events, BadHandlesFailTheWait) {
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForMultipleObjects(0, nullptr, FALSE, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(CloseHandle(closed));
}

DWORD ReturnParameter(LPVOID parameter) { return DWORD(reinterpret_cast<uintptr_t>(parameter)); }

TEST(Threads, ExitCodeAndWaitOnTheThread) {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(42), 0, &id);
  ASSERT_TRUE(thread);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(thread, testing_support::kEventWaitMs), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(thread);
}

TEST(Threads, SuspendedThreadStartsOnResumeAndReportsStillActive) {
  std::atomic<bool> ran{false};
  static std::atomic<bool> *flag;
  flag = &ran;
  HANDLE thread = CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return (*flag = true), 7u; }, nullptr, CREATE_SUSPENDED, nullptr);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
  EXPECT_FALSE(ran);
  ResumeThread(thread);
  EXPECT_EQ(WaitForSingleObject(thread, testing_support::kEventWaitMs), WAIT_OBJECT_0);
  EXPECT_TRUE(ran);
  CloseHandle(thread);
}

TEST(CriticalSections, AreRecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  std::atomic<bool> other{true};
  std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(other);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  std::thread([&] {
    other = TryEnterCriticalSection(&cs);
    if (other) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(other);
  DeleteCriticalSection(&cs);
}

}  // namespace
