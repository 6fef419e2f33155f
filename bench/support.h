#pragma once

// What the benchmarks share: the time per iteration of each benchmark for their summary lines, the
// elapsed time of a measured floor, and a fresh HOME for a brain server of their own.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
