#pragma once

// What the benchmarks share: the time per iteration of each benchmark for their summary lines, the
// elapsed time of a measured floor, and a fresh HOME for a brain server of their own.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" char** environ;

namespace bench_support {

// Remembers each benchmark's time per iteration in seconds, by function name, for the summary
// lines printed after the runs.
class SecondsReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        seconds[run.run_name.function_name] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// How long a program (found on PATH) takes from its start to its end, its output thrown away: a
// floor that a figure is set against. Below zero when it could not be started.
inline double seconds_to_run(std::initializer_list<std::string> words) {
  std::vector<std::string> args(words);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  waitpid(pid, nullptr, 0);
  return seconds_since(start);
}

// A new folder under the system's temporary folder, named from `prefix`, made HOME (with
// NORVA_HOME removed) so that the stores and the server's files land in it; nothing when it could
// not be made.
inline std::optional<std::filesystem::path> fresh_home(std::string_view prefix) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  ::setenv("HOME", pattern.c_str(), 1);
  ::unsetenv("NORVA_HOME");
  return std::filesystem::path(pattern);
}

}  // namespace bench_support
