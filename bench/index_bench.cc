// Notes index benchmark on a generated vault.
//
//   index_bench [--notes=5000] [--corpus=/tmp/norva-index-corpus-5000] [benchmark flags]
//
// Writes the corpus once (Markdown notes with front matter, headings, tags, wiki links and
// code blocks in nested folders, plus folders the walkers skip), then times the warm index
// build, the build_index reply, the local search per query, and `rg -j1 -c '\[\['` over the
// same folder, and prints the build's ratio to that scan.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/json.h"
#include "ignore/ignore.h"
#include "index/index.h"
#include "index/search.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace norva;

namespace {

std::size_t g_notes = 5000;
fs::path g_base;
fs::path g_root;

const char* const kWords[] = {
    "plan",    "review",  "meeting", "project", "design",   "memory",   "notes",  "garden",
    "weekly",  "budget",  "launch",  "team",    "customer", "research", "draft",  "idea",
    "roadmap", "sprint",  "release", "bug",     "feature",  "music",    "travel", "recipe",
    "health",  "reading", "book",    "client",  "invoice",  "contract", "lesson", "course",
    "python",  "rust",    "kernel",  "network", "storage",  "cache",    "index",  "search",
    "über",    "café",    "naïve",   "straße",  "日本語",   "データ",   "привет", "ελληνικά"};

std::string sentence(std::mt19937& rng, int words) {
  std::string out;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  for (int i = 0; i < words; ++i) {
    if (i) out += ' ';
    out += kWords[pick(rng)];
  }
  out += ".";
  return out;
}

std::string note_name(std::size_t i) { return "note-" + std::to_string(i); }

fs::path note_folder(std::size_t i) {
  // Nested folders: area / topic / (every third note) a deeper sub-folder.
  fs::path folder =
      fs::path("area-" + std::to_string(i % 12)) / ("topic-" + std::to_string((i / 12) % 20));
  if (i % 3 == 0) folder /= "deep-" + std::to_string(i % 7);
  return folder;
}

std::string note_text(std::size_t i, std::size_t total, std::mt19937& rng) {
  std::string text;
  std::uniform_int_distribution<std::size_t> other(0, total - 1);
  if (i % 2 == 0) {
    text += "---\ntitle: \"" + sentence(rng, 3) + "\"\ntags: [" + kWords[i % 16] + ", " +
            kWords[(i / 3) % 16] + "]\naliases: x\n---\n";
  }
  text += "# " + sentence(rng, 4) + "\n\n";
  // About 4 KB a note.
  while (text.size() < 3600) {
    switch (rng() % 6) {
      case 0:
        text += "## " + sentence(rng, 3) + "\n";
        break;
      case 1:
        text += "See [[" + note_name(other(rng)) + "]] and [[" + note_name(other(rng)) +
                "|the other one]] for #" + kWords[rng() % 16] + " context.\n";
        break;
      case 2:
        text += "```python\n# not a heading #nottag\nprint('[[inside code]]')\n```\n";
        break;
      case 3:
        text += "Inline `code #x` then " + sentence(rng, 12) + "\n";
        break;
      default:
        text += sentence(rng, 40) + "\n\n";
    }
  }
  return text;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void generate(std::size_t total) {
  fs::path marker = g_base / ".complete";
  if (fs::exists(marker)) return;
  fs::remove_all(g_base);
  std::mt19937 rng(42);
  for (std::size_t i = 0; i < total; ++i) {
    write(g_root / note_folder(i) / (note_name(i) + ".md"), note_text(i, total, rng));
  }
  // Folders every walker leaves out: tool folders by name, hidden ones, a code project.
  for (const char* skipped :
       {"node_modules/pkg", ".git/info", "build/out", "apache-maven-3.9.6/doc"}) {
    for (int k = 0; k < 50; ++k) {
      write(g_root / skipped / ("readme-" + std::to_string(k) + ".md"), note_text(k, total, rng));
    }
  }
  write(g_root / "code-project/package.json", "{}");
  for (int k = 0; k < 20; ++k)
    write(g_root / "code-project" / ("doc-" + std::to_string(k) + ".md"), "# doc\n");
  std::ofstream(marker) << "ok";
}

double run_rg_once() {
  std::string root = g_root.string();
  const char* argv[] = {"rg", "-j1", "-c", "\\[\\[", root.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "rg", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_IndexBuildWarm(benchmark::State& state) {
  index::build(g_root.string());  // page cache and folder heuristics warm
  std::size_t count = 0;
  for (auto _ : state) {
    auto data = index::build(g_root.string());
    count = data.count;
    benchmark::DoNotOptimize(data);
  }
  state.counters["notes"] = static_cast<double>(count);
}

void BM_IndexBuildNoHeuristicCache(benchmark::State& state) {
  for (auto _ : state) {
    ignore::invalidate();
    auto data = index::build(g_root.string());
    benchmark::DoNotOptimize(data);
  }
}

void BM_BuildIndexReply(benchmark::State& state) {
  for (auto _ : state) {
    auto out = index::build_index(g_root.string(), true);
    std::string text = out->json_text();  // what the command answers
    benchmark::DoNotOptimize(text);
  }
}

void BM_RipgrepScan(benchmark::State& state) {
  run_rg_once();
  for (auto _ : state) {
    double seconds = run_rg_once();
    if (seconds < 0) {
      state.SkipWithError("rg not found");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

void BM_SearchTablesFirstSearch(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    index::clear_cache();
    (void)index::ensure_cache(g_root.string(), false);
    state.ResumeTiming();
    auto out = index::local_search(g_root.string(), "plan", 20);
    benchmark::DoNotOptimize(out);
  }
}

void BM_LocalSearch(benchmark::State& state) {
  static const char* queries[] = {"plan review",    "pla",    "meeting budget notes",
                                  "über café",      "日本語", "kernel network storage cache",
                                  "nothingmatches", "re"};
  (void)index::build_index(g_root.string(), true);
  (void)index::local_search(g_root.string(), "warm", 20);
  std::size_t i = 0;
  std::uint64_t results = 0;
  for (auto _ : state) {
    auto out = index::local_search(g_root.string(), queries[i++ % std::size(queries)], 20);
    results += out.value("count", 0u);
    benchmark::DoNotOptimize(out);
  }
  state.counters["results/query"] =
      static_cast<double>(results) / static_cast<double>(state.iterations());
}

// Remembers each benchmark's time per iteration in seconds for the summary lines.
class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.error_occurred == false)
        seconds[run.run_name.function_name] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  std::string corpus;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--notes=", 0) == 0) {
      g_notes = std::stoul(arg.substr(8));
    } else if (arg.rfind("--corpus=", 0) == 0) {
      corpus = arg.substr(9);
    } else {
      rest.push_back(argv[i]);
    }
  }
  g_base = corpus.empty()
               ? fs::temp_directory_path() / ("norva-index-corpus-" + std::to_string(g_notes))
               : fs::path(corpus);
  // The corpus's own folder is HOME, so the root lies inside the memory locations.
  setenv("HOME", g_base.c_str(), 1);
  unsetenv("NORVA_HOME");
  g_root = g_base / "vault";
  generate(g_notes);

  benchmark::RegisterBenchmark("BM_IndexBuildWarm", BM_IndexBuildWarm)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2);
  benchmark::RegisterBenchmark("BM_RipgrepScan", BM_RipgrepScan)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->MinTime(2);
  benchmark::RegisterBenchmark("BM_IndexBuildNoHeuristicCache", BM_IndexBuildNoHeuristicCache)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_BuildIndexReply", BM_BuildIndexReply)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_SearchTablesFirstSearch", BM_SearchTablesFirstSearch)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("BM_LocalSearch", BM_LocalSearch)
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(1);

  int rest_argc = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_argc, rest.data());
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto build = reporter.seconds.find("BM_IndexBuildWarm");
  auto rg = reporter.seconds.find("BM_RipgrepScan");
  auto search = reporter.seconds.find("BM_LocalSearch");
  std::printf("\ncorpus: %s (%zu notes)\n", g_root.c_str(), g_notes);
  if (build != reporter.seconds.end() && rg != reporter.seconds.end() && rg->second > 0) {
    std::printf(
        "warm index build: %.1f ms   rg -j1 -c '\\[\\[': %.1f ms   ratio: %.2fx (target <= 1.5x)\n",
        build->second * 1e3, rg->second * 1e3, build->second / rg->second);
  }
  if (search != reporter.seconds.end()) {
    std::printf("local search: %.3f ms per query (target < 1 ms)\n", search->second * 1e3);
  }
  benchmark::Shutdown();
  return 0;
}
