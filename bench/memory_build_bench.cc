// Memory building through the checkout's stand-in brain server, on the generated vault of
// scripts/bench-index.sh (5,000 notes by default), driven by the commands as the interface calls
// them.
//
//   memory_build_bench [--notes=5000] [--corpus=DIR] [benchmark flags]
//
// Times a first build from `build_memories` until `tovak_progress` says "done", polling
// `tovak_progress` and `build_coverage` all the while, and a rebuild of the same vault. Each
// figure is printed beside its floor: the build beside the stand-in reading the same notes for its
// notes index (`build_index`), each poll during the build beside the same poll while idle.
// The vault is made by index_bench (built beside this program) when it is not there yet: without
// --corpus in a new folder under the temporary folder, removed at the end, so that two runs never
// share the data folder the build writes.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "ipc/command.h"
#include "ipc/runners.h"
#include "support.h"
#include "tovak/call.h"
#include "tovak/link.h"

extern char** environ;

namespace fs = std::filesystem;
using norva::Json;
using Clock = std::chrono::steady_clock;

namespace {

fs::path g_base;
fs::path g_root;
std::size_t g_notes = 5000;
std::string g_skip;

struct Polls {
  std::vector<double> progress_ms;
  std::vector<double> coverage_ms;
};

Polls g_during;
Polls g_idle;
double g_build_s = 0;
double g_read_s = 0;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Json run(std::string_view name, Json args) {
  const ipc::Command* command = ipc::Registry::global().find(name);
  if (!command) return nullptr;
  ipc::Reply reply = ipc::run_guarded(*command, ipc::Payload::of(std::move(args)));
  if (!reply.ok) return nullptr;
  return norva::parse_json(reply.value_json).value_or(nullptr);
}

Json timed(std::string_view name, Json args, std::vector<double>& into) {
  auto start = Clock::now();
  Json value = run(name, std::move(args));
  into.push_back(ms_since(start));
  return value;
}

std::string phase_of(const Json& progress) {
  if (!progress.is_object() || !progress.contains("memories")) return "";
  return progress["memories"].value("phase", "");
}

// Starts a build with `command` and polls both status commands until the build is done; answers
// the seconds it took, or a negative number when it did not start or stopped in error.
double build_until_done(std::string_view command, Polls& polls) {
  auto start = Clock::now();
  Json started = run(command, Json{{"root", g_root.string()}});
  if (!started.is_object() || started.contains("error")) return -1;
  for (;;) {
    std::string phase = phase_of(timed("tovak_progress", Json::object(), polls.progress_ms));
    if (phase == "done") break;
    if (phase == "error" || phase == "idle" || ms_since(start) > 30 * 60 * 1000.0) return -1;
    timed("build_coverage", Json{{"root", g_root.string()}}, polls.coverage_ms);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[at];
}

double mean(const std::vector<double>& values) {
  if (values.empty()) return 0;
  double sum = 0;
  for (double v : values) sum += v;
  return sum / static_cast<double>(values.size());
}

void BM_FirstBuildToDone(benchmark::State& state) {
  if (!g_skip.empty()) {
    state.SkipWithError(g_skip.c_str());
    return;
  }
  for (auto _ : state) {
    double seconds = build_until_done("build_memories", g_during);
    if (seconds < 0) {
      state.SkipWithError("the build did not finish");
      return;
    }
    g_build_s = seconds;
    state.SetIterationTime(seconds);
  }
  Json coverage = run("build_coverage", Json{{"root", g_root.string()}});
  state.counters["notes"] = coverage["coverage"].value("done", 0);
  state.counters["memories"] = coverage["coverage"].value("memoriesActive", 0);
  state.counters["polls"] = static_cast<double>(g_during.progress_ms.size());
}

void BM_RebuildToDone(benchmark::State& state) {
  if (!g_skip.empty()) {
    state.SkipWithError(g_skip.c_str());
    return;
  }
  Polls polls;
  for (auto _ : state) {
    double seconds = build_until_done("build_rebuild_all", polls);
    if (seconds < 0) {
      state.SkipWithError("the rebuild did not finish");
      return;
    }
    state.SetIterationTime(seconds);
  }
  g_during.progress_ms.insert(g_during.progress_ms.end(), polls.progress_ms.begin(),
                              polls.progress_ms.end());
  g_during.coverage_ms.insert(g_during.coverage_ms.end(), polls.coverage_ms.begin(),
                              polls.coverage_ms.end());
}

// The floor of the build: the stand-in walking and reading the same notes for its own index.
void BM_StandInReadsTheNotes(benchmark::State& state) {
  if (!g_skip.empty()) {
    state.SkipWithError(g_skip.c_str());
    return;
  }
  for (auto _ : state) {
    auto start = Clock::now();
    auto reply =
        tovak::call_timeout("build_index", Json{{"force", true}, {"root", g_root.string()}}, 600);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      return;
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    g_read_s = seconds;
    state.SetIterationTime(seconds);
  }
}

// The floor of a poll: the same poll while nothing runs.
void BM_PollsWhileIdle(benchmark::State& state) {
  if (!g_skip.empty()) {
    state.SkipWithError(g_skip.c_str());
    return;
  }
  for (auto _ : state) {
    timed("tovak_progress", Json::object(), g_idle.progress_ms);
    timed("build_coverage", Json{{"root", g_root.string()}}, g_idle.coverage_ms);
  }
}

// The vault of scripts/bench-index.sh, made by its own generator when it is missing: the
// generator marks a vault written whole with `.corpus`.
bool ensure_corpus(const char* self) {
  if (fs::exists(g_root / ".corpus")) return true;
  fs::path generator = fs::canonical("/proc/self/exe").parent_path() / "index_bench";
  if (!fs::exists(generator)) generator = fs::path(self).parent_path() / "index_bench";
  std::string notes = "--notes=" + std::to_string(g_notes);
  std::string corpus = "--corpus=" + g_base.string();
  std::string filter = "--benchmark_filter=^$";
  const char* argv[] = {generator.c_str(), notes.c_str(), corpus.c_str(), filter.c_str(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, generator.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) !=
      0)
    return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return fs::exists(g_root / ".corpus");
}

void start_server() {
  // The corpus folder is HOME, so the vault lies in the home folder; its data folder starts empty
  // so that the first build reads every note.
  setenv("HOME", g_base.c_str(), 1);
  unsetenv("NORVA_HOME");
  std::error_code ignored;
  fs::remove_all(g_base / ".norva", ignored);
  tovak::start("bench");
  if (!tovak::is_up()) g_skip = "the brain server did not start (no JavaScript runtime?)";
}

void print_polls(const char* name, const std::vector<double>& during,
                 const std::vector<double>& idle) {
  double idle_median = percentile(idle, 0.5);
  std::printf(
      "%-15s during the build: median %.3f ms, p99 %.3f ms, mean %.3f ms, max %.1f ms (%zu polls)"
      "   idle: median %.3f ms   ratio %.2fx (target < 1 ms)\n",
      name, percentile(during, 0.5), percentile(during, 0.99), mean(during),
      during.empty() ? 0.0 : *std::max_element(during.begin(), during.end()), during.size(),
      idle_median, idle_median > 0 ? percentile(during, 0.5) / idle_median : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::Options options(argc, argv, {"notes", "corpus"});
  g_notes = options.count("notes", g_notes);
  const auto given = options.text("corpus");
  if (given) {
    g_base = *given;
  } else if (auto fresh = bench_support::fresh_home("norva-memory-build")) {
    g_base = *fresh;
  } else {
    std::fprintf(stderr, "could not make a folder under %s\n", fs::temp_directory_path().c_str());
    return 1;
  }
  g_root = g_base / "vault";
  if (!ensure_corpus(argv[0])) {
    std::fprintf(stderr, "no vault at %s: run scripts/bench-index.sh 5000 first\n", g_root.c_str());
    return 1;
  }
  start_server();

  benchmark::RegisterBenchmark("BM_FirstBuildToDone", BM_FirstBuildToDone)
      ->Unit(benchmark::kSecond)
      ->UseManualTime()
      ->Iterations(1);
  benchmark::RegisterBenchmark("BM_RebuildToDone", BM_RebuildToDone)
      ->Unit(benchmark::kSecond)
      ->UseManualTime()
      ->Iterations(2);
  benchmark::RegisterBenchmark("BM_StandInReadsTheNotes", BM_StandInReadsTheNotes)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("BM_PollsWhileIdle", BM_PollsWhileIdle)
      ->Unit(benchmark::kMicrosecond)
      ->Iterations(500);

  benchmark::Initialize(options.rest_argc(), options.rest_argv());
  benchmark::RunSpecifiedBenchmarks();

  std::printf("\nvault: %s\n", g_root.c_str());
  if (g_build_s > 0 && g_read_s > 0) {
    std::printf("first build: %.2f s   stand-in reading the same notes: %.2f s   ratio %.1fx\n",
                g_build_s, g_read_s, g_build_s / g_read_s);
  }
  print_polls("tovak_progress", g_during.progress_ms, g_idle.progress_ms);
  print_polls("build_coverage", g_during.coverage_ms, g_idle.coverage_ms);

  benchmark::Shutdown();
  tovak::shutdown();
  std::error_code ignored;
  fs::remove_all(given ? g_base / ".norva" : g_base, ignored);
  return 0;
}
