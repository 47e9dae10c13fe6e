// A wait that fails names its test and what it waited for, and a run whose
// waits fail ends by itself, before ctest's time-out would end it naming no
// test. The binary runs its own failing cases (left out of an ordinary run)
// with a second for the run's failing waits.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/kernel.h"
#include "testing/fake_clock.h"
#include "testing/pump.h"
#include "testing/settle.h"

namespace {

TEST(FailingWait, DISABLED_ForWhatNeverComes) { testing_support::PumpUntil([] { return false; }); }

// A thread polling on the clock that the test keeps from coming back.
TEST(FailingWait, DISABLED_ForAThreadBehindTheClock) {
  ScopedFakeClock clock;
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::mutex busy;
  std::atomic<pid_t> pollerId{0};
  std::thread poller([&] {
    pollerId = testing_support::ThreadId();
    while (WaitForSingleObject(stop, 100) == WAIT_TIMEOUT) std::lock_guard hold(busy);
  });
  while (pollerId == 0) std::this_thread::yield();
  ASSERT_TRUE(testing_support::WaitForThreadToBlock(pollerId));
  {
    std::unique_lock hold(busy);
    clock.Step(100);
    clock.Step(100);  // told once
  }
  SetEvent(stop);
  poller.join();
  CloseHandle(stop);
}

TEST(FailingWait, NamesItsTestAndWhatItWaitedFor) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // Both cases run whatever shard of the binary this run is (ctest splits
  // the binaries into shards under the thread sanitizer): the shard's
  // settings would leave the run of two cases one or none.
  const std::string command = "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " +
                              std::string(testing_support::kFailingWaitsVariable) + "=1 '" + self +
                              "' --gtest_also_run_disabled_tests --gtest_filter='FailingWait.DISABLED_*' 2>&1";
  std::FILE *run = popen(command.c_str(), "r");
  ASSERT_NE(run, nullptr);
  std::string said;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, run)) > 0;) said.append(buffer, n);
  const int status = pclose(run);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << said;
  const struct {
    const char *test, *told;
  } cases[] = {
      {"FailingWait.DISABLED_ForWhatNeverComes",
       "s for what had not come when the run's failing waits had taken their 1 s"},
      {"FailingWait.DISABLED_ForAThreadBehindTheClock", "and these threads never caught up with it:\n  thread "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.test);
    EXPECT_NE(said.find(std::string("[  FAILED  ] ") + c.test), std::string::npos) << said;
    EXPECT_NE(said.find(c.told), std::string::npos) << said;
  }
  // The thread that stayed behind is told once, however often the clock moved.
  size_t told = 0;
  for (size_t at = 0; (at = said.find("never caught up", at)) != std::string::npos; ++at) ++told;
  EXPECT_EQ(told, 1u) << said;
}

}  // namespace
