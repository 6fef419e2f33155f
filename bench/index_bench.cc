// Notes index benchmark, in process, on a vault shaped like a user's (bench/vault_corpus.py).
//
//   index_bench [--notes=5000] [--corpus=/tmp/norva-index-vault/home-5000] [benchmark flags]
//
// The corpus folder is HOME and holds the vault in vault/ (written by the generator when it is
// missing). Times the forced build and an answer from the cache, each with its reply text written
// out as the window's bridge writes it, a revalidation of an unchanged vault and of one edited
// note, the local search per query, and `rg -j1 -c '\[\['` over the same folder; then prints the
// search's median and p95 and each build figure's ratio to that scan.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/heap.h"
#include "core/json.h"
#include "ignore/ignore.h"
#include "index/index.h"
#include "index/search.h"
#include "support.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace norva;

namespace {

std::size_t g_notes = 5000;
fs::path g_base;
fs::path g_root;

// The .corpus marker alone decides whether the vault is taken as it stands; the wanted note count
// is not compared with it. The default folder has the count in its name, so runs with 5000 and
// 1000 notes keep separate vaults. A generator that ends with an error stops the program, since no
// figure would mean anything without the corpus.
void generate(std::size_t total) {
  if (fs::exists(g_root / ".corpus")) return;
  std::string command = "python3 \"" NORVA_SOURCE_DIR "/bench/vault_corpus.py\" " +
                        std::to_string(total) + " \"" + g_root.string() + "\"";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "could not write the corpus: %s\n", command.c_str());
    std::exit(1);
  }
}

double run_rg_once() {
  // The literal reaches rg as \[\[, a pattern for two plain opening brackets, the start of a wiki
  // link.
  return bench_support::seconds_to_run({"rg", "-j1", "-c", "\\[\\[", g_root.string()});
}

// Whole words, beginnings of words, pairs, non-ASCII text and a word meant to find nothing. The
// order is free, but search_percentiles finds a query's times by its position here, so the list
// must stay the same during a run.
const char* const kQueries[] = {"plan",
                                "pla",
                                "review meeting",
                                "project roadmap",
                                "the",
                                "memory cache",
                                "weekly",
                                "kernel network",
                                "café",
                                "straße",
                                "日本語",
                                "anel",
                                "quarterly goals",
                                "metrics dash",
                                "incident postmortem",
                                "nothingmatches",
                                "se",
                                "budget invoice",
                                "de",
                                "api"};

void BM_IndexBuildWarm(benchmark::State& state) {
  // Untimed, so that the first timed build does not pay for cold files.
  index::build(g_root.string());  // page cache and folder heuristics warm
  std::size_t count = 0;
  for (auto _ : state) {
    auto data = index::build(g_root.string());
    count = data->count;
    benchmark::DoNotOptimize(data);
  }
  state.counters["notes"] = static_cast<double>(count);
}

void BM_BuildIndexForced(benchmark::State& state) {
  for (auto _ : state) {
    // The flag true forces a build in each round; BM_BuildIndexFromCache passes false after one
    // forced build, and the two loops are otherwise the same.
    auto out = index::build_index(g_root.string(), true);
    auto text = bench_support::text_as_sent(*out->json_text());
    benchmark::DoNotOptimize(text.data());
  }
}

void BM_BuildIndexFromCache(benchmark::State& state) {
  (void)index::build_index(g_root.string(), true);
  for (auto _ : state) {
    auto out = index::build_index(g_root.string(), false);
    auto text = bench_support::text_as_sent(*out->json_text());
    benchmark::DoNotOptimize(text.data());
  }
}

void BM_RefreshUnchanged(benchmark::State& state) {
  auto data = index::build(g_root.string());
  for (auto _ : state) {
    // The result is not put back into data, so each round checks the same first build against the
    // same files.
    auto again = index::refresh(g_root.string(), data);
    benchmark::DoNotOptimize(again);
  }
}

void BM_RefreshOneEdited(benchmark::State& state) {
  auto data = index::build(g_root.string());
  // A note a third of the way into the list: with 5000 files, number 1666. The vault must hold at
  // least one note.
  fs::path edited = data->files[data->files.size() / 3]->path;
  std::string original;
  {
    std::ifstream in(edited, std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Each round writes the original text plus one line, so the note does not grow with the
    // rounds, and the round number makes the text differ from the last one. The temporary stream
    // closes at the end of this statement, so the edit is in the file before the clock resumes.
    std::ofstream(edited, std::ios::binary) << original << "\nedit " << round++ << " [[Inbox]]\n";
    state.ResumeTiming();
    // Keeping the result makes the next round start from this edit, so exactly one note differs
    // each time.
    data = index::refresh(g_root.string(), data);
    benchmark::DoNotOptimize(data);
  }
  // The corpus outlives the run and the later benchmarks read it too, so the note gets its first
  // text back.
  std::ofstream(edited, std::ios::binary) << original;
}

void BM_RipgrepScan(benchmark::State& state) {
  // An untimed scan first, to bring the files into the page cache as the warm build does.
  run_rg_once();
  for (auto _ : state) {
    double seconds = run_rg_once();
    if (seconds < 0) {
      state.SkipWithError("rg not found");
      break;
    }
    // Goes with UseManualTime in main: the reported figure is the time measured for the rg run,
    // not the time of the loop around it.
    state.SetIterationTime(seconds);
  }
}

void BM_SearchTablesFirstSearch(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Emptying and refilling the cache happens with the clock stopped, so the figure is the first
    // search after a refill, without the refill itself.
    index::clear_cache();
    (void)index::ensure_cache(g_root.string(), false);
    state.ResumeTiming();
    auto out = index::local_search(g_root.string(), "plan", 20);
    benchmark::DoNotOptimize(out);
  }
}

void BM_LocalSearch(benchmark::State& state) {
  (void)index::build_index(g_root.string(), true);
  (void)index::local_search(g_root.string(), "warm", 20);
  std::size_t i = 0;
  std::uint64_t results = 0;
  for (auto _ : state) {
    // Goes round the list of 20 queries: i = 20 is the first one again. The figure is thus an
    // average over the mix, not the time of one query.
    auto out = index::local_search(g_root.string(), kQueries[i++ % std::size(kQueries)], 20);
    results += out.value("count", 0u);
    benchmark::DoNotOptimize(out);
  }
  state.counters["results/query"] =
      static_cast<double>(results) / static_cast<double>(state.iterations());
}

// Median and p95 of single searches, each query many times, in milliseconds.
std::pair<double, double> search_percentiles() {
  (void)index::build_index(g_root.string(), false);
  (void)index::local_search(g_root.string(), "warm", 20);
  // Filled in query order, round after round: 50 rounds of 20 queries give 1000 times, and query q
  // of round r is at r * 20 + q.
  std::vector<double> times;
  for (int round = 0; round < 50; ++round) {
    for (const char* query : kQueries) {
      auto start = std::chrono::steady_clock::now();
      auto out = index::local_search(g_root.string(), query, 20);
      times.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      benchmark::DoNotOptimize(out);
    }
  }
  // Must come before the sort of times below, which destroys the order that ties a time to its
  // query.
  if (std::getenv("NORVA_BENCH_PER_QUERY")) {
    std::size_t n = std::size(kQueries);
    for (std::size_t q = 0; q < n; ++q) {
      std::vector<double> one;
      // For q = 2 this takes entries 2, 22, 42 and so on, 50 in all; the median printed is entry
      // 25 once they are sorted.
      for (std::size_t k = q; k < times.size(); k += n) one.push_back(times[k]);
      std::sort(one.begin(), one.end());
      std::printf("  %-20s %.3f ms\n", kQueries[q], one[one.size() / 2]);
    }
  }
  std::sort(times.begin(), times.end());
  // With 1000 times these are entries 500 and 949 (0.95 * 999 = 949.05, cut down). Taking one off
  // the size keeps the index inside the list.
  return {times[times.size() / 2], times[static_cast<std::size_t>(0.95 * (times.size() - 1))]};
}

}  // namespace

int main(int argc, char** argv) {
  norva::keep_large_blocks_mapped();  // as the application does
  bench_support::Options options(argc, argv, {"notes", "corpus"});
  g_notes = options.count("notes", g_notes);
  g_base =
      options.text("corpus").value_or("/tmp/norva-index-vault/home-" + std::to_string(g_notes));
  // The corpus's own folder is HOME, so the root lies inside the memory locations.
  setenv("HOME", g_base.c_str(), 1);
  // A value inherited from the shell must not reach the code under test; both variables are
  // settled before the first index call.
  unsetenv("NORVA_HOME");
  g_root = g_base / "vault";
  // Needs g_root, and must finish before any benchmark runs, as they all read the vault.
  generate(g_notes);

  // The names given here are looked up again after the run, for the table below. A name changed in
  // one place only drops its row without an error.
  benchmark::RegisterBenchmark("BM_IndexBuildWarm", BM_IndexBuildWarm)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2);
  benchmark::RegisterBenchmark("BM_BuildIndexForced", BM_BuildIndexForced)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2);
  benchmark::RegisterBenchmark("BM_BuildIndexFromCache", BM_BuildIndexFromCache)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RefreshUnchanged", BM_RefreshUnchanged)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RefreshOneEdited", BM_RefreshOneEdited)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_RipgrepScan", BM_RipgrepScan)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->MinTime(2);
  // A fixed count, because the refill in each round is untimed: left to reach a minimum time, the
  // library could repeat that slow part very often.
  benchmark::RegisterBenchmark("BM_SearchTablesFirstSearch", BM_SearchTablesFirstSearch)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);
  benchmark::RegisterBenchmark("BM_LocalSearch", BM_LocalSearch)
      ->Unit(benchmark::kMicrosecond)
      ->MinTime(1);

  benchmark::Initialize(options.rest_argc(), options.rest_argv());
  bench_support::SecondsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto rg = reporter.seconds.find("BM_RipgrepScan");
  std::printf("\ncorpus: %s (%zu notes)\n", g_root.c_str(), g_notes);
  // Without a figure for rg, for instance when a filter left it out, there is nothing to divide
  // by, so the whole table is skipped; the search line further down is still printed.
  if (rg != reporter.seconds.end() && rg->second > 0) {
    std::printf("rg -j1 -c '\\[\\[': %.1f ms (the floor)\n", rg->second * 1e3);
    const std::pair<const char*, const char*> rows[] = {
        {"BM_IndexBuildWarm", "index build"},
        {"BM_BuildIndexForced", "forced build_index with its reply text (target <= 1.2x)"},
        {"BM_BuildIndexFromCache", "build_index from the cache (target <= 20 ms)"},
        {"BM_RefreshUnchanged", "revalidation, vault unchanged"},
        {"BM_RefreshOneEdited", "revalidation, one note edited"}};
    for (const auto& [name, what] : rows) {
      auto it = reporter.seconds.find(name);
      if (it == reporter.seconds.end()) continue;
      // Figures are kept in seconds: 0.150 for a row and 0.100 for rg print as 150.00 ms and
      // 1.50x.
      std::printf("%-58s %9.2f ms  %6.2fx rg\n", what, it->second * 1e3, it->second / rg->second);
    }
  }
  // Timed by hand outside the library, which reports a mean per run and not the spread of single
  // searches. It runs whatever filter was given and prepares its own index.
  auto [median, p95] = search_percentiles();
  std::printf(
      "local search, scores and snippets: median %.3f ms, p95 %.3f ms (target p95 <= 0.25 ms)\n",
      median, p95);
  benchmark::Shutdown();
  return 0;
}
