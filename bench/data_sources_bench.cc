// The data-source scan on a generated tree of 5,000 files, beside `rg --files -j1` listing the same
// tree, printed as a ratio.
//
//   data_sources_bench [--files=5000] [--corpus=/tmp/norva-data-sources-5000] [benchmark flags]
//
// The tree is written once, shaped like a home folder of notes: loose Markdown in nested folders,
// two Obsidian vaults with sub-folders, PDFs in and out of them, other files, and the folders the
// walk leaves out (tool folders by name, hidden ones, a code project with its manifest).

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
#include <string>
#include <vector>

#include "commands/data_sources.h"
#include "core/json.h"
#include "ignore/ignore.h"
#include "support.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::size_t g_files = 5000;
fs::path g_base;
fs::path g_root;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Where the i-th file goes: a third in two vaults, the rest loose, three levels at most.
fs::path folder_of(std::size_t i) {
  fs::path area = i % 3 == 0   ? fs::path(i % 2 ? "Work Vault" : "Journal")
                  : i % 3 == 1 ? fs::path("Documents") / ("area-" + std::to_string(i % 10))
                               : fs::path("Projects") / ("p-" + std::to_string(i % 25));
  if (i % 4 == 0) area /= "topic-" + std::to_string(i % 7);
  return area;
}

std::string name_of(std::size_t i) {
  static const char* const kKinds[] = {".md", ".md", ".md", ".md", ".pdf", ".png", ".txt", ".MD"};
  return "file-" + std::to_string(i) + kKinds[i % std::size(kKinds)];
}

void generate(std::size_t total) {
  fs::path marker = g_base / ".complete";
  if (fs::exists(marker)) return;
  fs::remove_all(g_base);
  write(g_root / "Work Vault" / ".obsidian" / "app.json", "{}");
  write(g_root / "Journal" / ".obsidian" / "app.json", "{}");
  const std::string note = "---\ntags: [plan]\n---\n# Plan\n\nSee [[other]] for #context.\n";
  std::size_t written = 0;
  for (std::size_t i = 0; written < total; ++i, ++written) {
    write(g_root / folder_of(i) / name_of(i), note);
  }
  // Folders the walk leaves out; their files are not part of the 5,000.
  for (const char* skipped : {"node_modules/pkg", ".git/objects", "build/out", ".cache/x"}) {
    for (int k = 0; k < 50; ++k) write(g_root / skipped / ("f-" + std::to_string(k) + ".md"), note);
  }
  write(g_root / "code-project" / "package.json", "{}");
  for (int k = 0; k < 20; ++k) {
    write(g_root / "code-project" / ("doc-" + std::to_string(k) + ".md"), "# doc\n");
  }
  std::ofstream(marker) << "ok";
}

double run_rg_once() {
  return bench_support::seconds_to_run({"rg", "--files", "-j1", g_root.string()});
}

// The command's whole body: the path rule, the ignore rules, the walk and the reply.
void BM_DataSourcesScan(benchmark::State& state) {
  norva::Json reply = commands::data_sources_scan(g_root.string());
  for (auto _ : state) {
    reply = commands::data_sources_scan(g_root.string());
    benchmark::DoNotOptimize(reply);
  }
  state.counters["markdown"] =
      reply.value("markdownLoose", 0.0) + reply.value("markdownInVaults", 0.0);
  state.counters["pdf"] = reply.value("pdf", 0.0);
}

// The same with the folder verdicts of the ignore rules worked out afresh, as on a first scan.
void BM_DataSourcesScanFreshVerdicts(benchmark::State& state) {
  for (auto _ : state) {
    ignore::invalidate();
    benchmark::DoNotOptimize(commands::data_sources_scan(g_root.string()));
  }
}

void BM_RipgrepFiles(benchmark::State& state) {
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

}  // namespace

int main(int argc, char** argv) {
  bench_support::Options options(argc, argv, {"files", "corpus"});
  g_files = options.count("files", g_files);
  g_base = options.text("corpus").value_or(fs::temp_directory_path() /
                                           ("norva-data-sources-" + std::to_string(g_files)));
  // The corpus's own folder is HOME, so the root lies inside the memory locations.
  setenv("HOME", g_base.c_str(), 1);
  unsetenv("NORVA_HOME");
  g_root = g_base / "home";
  generate(g_files);

  benchmark::RegisterBenchmark("BM_DataSourcesScan", BM_DataSourcesScan)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2);
  benchmark::RegisterBenchmark("BM_DataSourcesScanFreshVerdicts", BM_DataSourcesScanFreshVerdicts)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RipgrepFiles", BM_RipgrepFiles)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->MinTime(2);

  benchmark::Initialize(options.rest_argc(), options.rest_argv());
  bench_support::SecondsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto scan = reporter.seconds.find("BM_DataSourcesScan");
  auto rg = reporter.seconds.find("BM_RipgrepFiles");
  std::printf("\ntree: %s (%zu files)\n", g_root.c_str(), g_files);
  if (scan != reporter.seconds.end() && rg != reporter.seconds.end() && rg->second > 0) {
    std::printf(
        "data-source scan: %.2f ms   rg --files -j1: %.2f ms   ratio: %.2fx (target <= 2x)\n",
        scan->second * 1e3, rg->second * 1e3, scan->second / rg->second);
  }
  benchmark::Shutdown();
  return 0;
}
