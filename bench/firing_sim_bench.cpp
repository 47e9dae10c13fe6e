// The firing path's simulation: how many of a fixed set of seeds it runs in
// a minute of the machine's time and in a minute of processor time, the
// seeds run as a long run runs them (the trading tests' binary beside this
// one, a process of its own), with the machine at rest and with busy loops
// beside it. A second binary named by KIVO_SIM_BENCH_REFERENCE (another
// build's trading tests, with its libraries beside it) runs the same seeds
// in the same run, each of its cases right after this build's, so that
// both meet the same load.
//
//   KIVO_SIM_BENCH_SEEDS  how many seeds, from 1 (6 unless set)
//   KIVO_SIM_BENCH_BINARY the trading tests to run (the one beside this)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

namespace {

int SeedCount() {
  const char *set = std::getenv("KIVO_SIM_BENCH_SEEDS");
  const int count = set ? std::atoi(set) : 0;
  return count > 0 ? count : 6;
}

std::string BesideThis(const char *name) {
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  return failed ? std::string(name) : (self.parent_path() / name).string();
}

std::string ThisBuild() {
  const char *set = std::getenv("KIVO_SIM_BENCH_BINARY");
  return set && *set ? set : BesideThis("trading_tests");
}

// Processes that spin until they are killed, one a core's worth of load.
class BusyLoops {
 public:
  explicit BusyLoops(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyLoops() {
    for (const pid_t pid : pids_) kill(pid, SIGKILL);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyLoops(const BusyLoops &) = delete;
  BusyLoops &operator=(const BusyLoops &) = delete;

 private:
  std::vector<pid_t> pids_;
};

struct SeedsRun {
  bool passed = false;
  double wallSeconds = 0, cpuSeconds = 0;
};

// The seeds 1 to count at 60 events, as a long run takes them, in a
// process of their own; its processor time (user and system, all its
// threads) from its end.
SeedsRun RunSeeds(const std::string &binary, int count) {
  std::vector<std::string> texts;
  for (char **v = environ; *v; ++v)
    if (std::string(*v).rfind("KIVO_SIM_", 0) != 0) texts.emplace_back(*v);
  texts.emplace_back("KIVO_SIM_FIRST=1");
  texts.emplace_back("KIVO_SIM_SEEDS=" + std::to_string(count));
  texts.emplace_back("KIVO_SIM_EVENTS=60");
  if (!std::getenv("QT_QPA_PLATFORM")) texts.emplace_back("QT_QPA_PLATFORM=offscreen");
  if (!std::getenv("TZ")) texts.emplace_back("TZ=Asia/Shanghai");
  std::vector<char *> env;
  for (std::string &text : texts) env.push_back(text.data());
  env.push_back(nullptr);
  std::string filter = "--gtest_filter=FiringSim.SeedsKeepTheMoneyRules";
  std::string path = binary;
  char *argv[] = {path.data(), filter.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  SeedsRun run;
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

void SeedsAMinute(benchmark::State &state, const std::string &binary, int busyLoops) {
  const int seeds = SeedCount();
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    SeedsRun run;
    {
      BusyLoops busy(busyLoops);
      run = RunSeeds(binary, seeds);
    }
    if (!run.passed) {
      state.SkipWithError(("the seeds did not all pass in " + binary).c_str());
      return;
    }
    state.SetIterationTime(run.wallSeconds);
    wall += run.wallSeconds;
    cpu += run.cpuSeconds;
  }
  const double runs = double(state.iterations());
  state.counters["seeds"] = seeds;
  state.counters["seeds_per_min"] = seeds * runs * 60 / wall;
  state.counters["seeds_per_cpu_min"] = cpu > 0 ? seeds * runs * 60 / cpu : 0;
  state.counters["wall_per_cpu"] = cpu > 0 ? wall / cpu : 0;
}

// This build's seeds and, where a reference is named, the reference's
// right after them, at rest and beside six busy loops.
[[maybe_unused]] const bool kRegistered = [] {
  const char *reference = std::getenv("KIVO_SIM_BENCH_REFERENCE");
  for (const int busy : {0, 6}) {
    const std::string args = "/busy:" + std::to_string(busy);
    std::vector<std::pair<std::string, std::string>> runs{{"BM_FiringSimSeeds" + args, ThisBuild()}};
    if (reference && *reference) runs.emplace_back("BM_FiringSimSeedsReference" + args, reference);
    for (const auto &run : runs)
      benchmark::RegisterBenchmark(run.first.c_str(),
                                   [binary = run.second, busy](benchmark::State &state) { SeedsAMinute(state, binary, busy); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kSecond);
  }
  return true;
}();

}  // namespace
