#pragma once

// What the benchmarks share: their own command-line options, the time per iteration of each
// benchmark for their summary lines, the elapsed time of a measured floor, a fresh HOME for a brain
// server of their own, and one command sent through the dispatcher and waited for.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/heap.h"
#include "core/json.h"
#include "ipc/dispatcher.h"

extern "C" char** environ;

namespace bench_support {

// The benchmark's own `--name=value` options taken off the command line; the rest (the program's
// name first) is left for the benchmark library.
class Options {
 public:
  Options(int argc, char** argv, std::initializer_list<std::string_view> names) {
    for (int i = 0; i < argc; ++i) {
      std::string_view arg = argv[i];
      bool taken = false;
      for (std::string_view name : names) {
        std::string prefix = "--" + std::string(name) + "=";
        if (i > 0 && arg.starts_with(prefix)) {
          values_[std::string(name)] = std::string(arg.substr(prefix.size()));
          taken = true;
          break;
        }
      }
      if (!taken) rest_.push_back(argv[i]);
    }
  }
  std::optional<std::string> text(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  std::size_t count(const std::string& name, std::size_t fallback) const {
    auto value = text(name);
    return value ? std::stoul(*value) : fallback;
  }
  // What is left, for benchmark::Initialize.
  int* rest_argc() {
    rest_count_ = static_cast<int>(rest_.size());
    return &rest_count_;
  }
  char** rest_argv() { return rest_.data(); }

 private:
  std::map<std::string, std::string> values_;
  std::vector<char*> rest_;
  int rest_count_ = 0;
};

// Sends one command through the dispatcher, as the page's bridge does, and waits for its reply.
inline ipc::Reply invoke_and_wait(ipc::Dispatcher& dispatcher, std::string_view name,
                                  ipc::Payload payload) {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<ipc::Reply> got;
  dispatcher.invoke(name, std::move(payload), "main", [&](ipc::Reply reply) {
    std::lock_guard lock(mutex);
    got = std::move(reply);
    answered.notify_one();
  });
  std::unique_lock lock(mutex);
  answered.wait(lock, [&] { return got.has_value(); });
  return std::move(*got);
}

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

// A reply's text as the window's bridge writes it out: into fresh memory of its size, asked for
// in large pages. A reply kept as pieces is measured with this writing, as the user waits for it.
inline std::string text_as_sent(const norva::JsonPieces& reply) {
  std::string out;
  norva::reserve_in_large_pages(out, reply.size());
  reply.append_to(out);
  return out;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What a program (found on PATH) cost from its start to its end, its output thrown away: a floor
// that a figure is set against. `wall` is below zero when it could not be started.
struct RunCost {
  double wall = -1;  // seconds
  double cpu = 0;    // seconds of its own, user and system
};

inline RunCost cost_to_run(std::vector<std::string> args) {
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
  if (rc != 0) return {};
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  auto seconds = [](const struct timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
  };
  return {seconds_since(start), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

inline double seconds_to_run(std::initializer_list<std::string> words) {
  return cost_to_run(std::vector<std::string>(words)).wall;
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
