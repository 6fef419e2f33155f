// The memory screen's two reloads, `list_memories` (with and without a query) and `memory_stats`,
// as whole round trips through the brain server link, against the checkout's stand-in serving a
// generated store of memories.
//
//   memories_bench [--memories=50000] [benchmark flags]
//
// The screen reloads both at every step of a memory build, so each figure is printed against the
// 100 ms that a user notices, and beside two floors: the round trip of an operation that answers
// at once, and a plain read and parse of the same store file in this process.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "commands/memories.h"
#include "core/json.h"
#include "support.h"
#include "tovak/call.h"
#include "tovak/link.h"

namespace fs = std::filesystem;
using norva::Json;

namespace {

std::size_t g_memories = 50000;
fs::path g_home;
std::string g_skip_reason;

const char* const kWords[] = {
    "plan",    "review",  "meeting", "project", "design",   "memory",   "notes",  "garden",
    "weekly",  "budget",  "launch",  "team",    "customer", "research", "draft",  "idea",
    "roadmap", "sprint",  "release", "bug",     "feature",  "music",    "travel", "recipe",
    "health",  "reading", "book",    "client",  "invoice",  "contract", "lesson", "course",
    "python",  "rust",    "kernel",  "network", "storage",  "cache",    "index",  "search",
    "prefers", "decided", "moved",   "über",    "café",     "naïve",    "straße", "日本語"};
const char* const kNames[] = {"Ann",    "Bob",   "Acme",   "Lisbon", "Marta",  "Q3 plan",
                              "Kernel", "Tovak", "Berlin", "Tea",    "Invoice"};
const char* const kKinds[] = {"fact", "preference", "decision", "event", "relationship", "insight"};

// Memories shaped like a built store: a sentence, a kind, a source note, a few names, scores and
// times, one in ten replaced by a later memory.
Json generate_store(std::size_t count) {
  std::mt19937 rng(42);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  Json memories = Json::array();
  const std::int64_t start_ms = 1'700'000'000'000;
  for (std::size_t i = 1; i <= count; ++i) {
    std::string text;
    std::size_t words = 8 + pick(16);
    for (std::size_t w = 0; w < words; ++w) {
      if (w) text += ' ';
      text += kWords[pick(std::size(kWords))];
    }
    text += '.';
    std::size_t note = pick(3000);
    Json entities = Json::array();
    for (std::size_t e = pick(4); e > 0; --e) entities.push_back(kNames[pick(std::size(kNames))]);
    std::int64_t time = start_ms + static_cast<std::int64_t>(i) * 60'000;
    Json memory{{"id", i},
                {"text", text},
                {"kind", kKinds[pick(std::size(kKinds))]},
                {"sourcePath", "/home/user/Notes/folder" + std::to_string(note % 40) + "/note" +
                                   std::to_string(note) + ".md"},
                {"sourceTitle", "Note " + std::to_string(note)},
                {"entities", std::move(entities)},
                {"confidence", 0.5 + static_cast<double>(pick(50)) / 100},
                {"importance", 1 + pick(5)},
                {"createdAt", time},
                {"updatedAt", time + static_cast<std::int64_t>(pick(100'000))}};
    if (pick(10) == 0) memory["status"] = "replaced";
    memories.push_back(std::move(memory));
  }
  return Json{{"memories", std::move(memories)}};
}

fs::path store_file() { return g_home / ".norva" / "memories.json"; }

void start_server() {
  auto home = bench_support::fresh_home("norva-memories-bench");
  if (!home) {
    g_skip_reason = "no temporary folder";
    return;
  }
  g_home = *home;
  fs::create_directories(g_home / ".norva");
  std::ofstream(store_file()) << norva::to_pretty_json_text(generate_store(g_memories));
  tovak::start("bench");
  if (!tovak::is_up()) g_skip_reason = "the brain server did not start (no JavaScript runtime?)";
}

bool skipped(benchmark::State& state) {
  if (g_skip_reason.empty()) return false;
  state.SkipWithError(g_skip_reason.c_str());
  return true;
}

// What the interface receives: the command's reply as compact JSON text.
std::size_t reply_bytes(const Json& reply) { return norva::to_json_text(reply).size(); }

void BM_ListMemories(benchmark::State& state) {
  if (skipped(state)) return;
  std::size_t bytes = 0;
  for (auto _ : state) {
    Json reply = commands::list_memories(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    if (reply.contains("unavailable")) {
      state.SkipWithError("list_memories answered its offline reply");
      break;
    }
    bytes = reply_bytes(reply);
  }
  state.counters["reply_kB"] = static_cast<double>(bytes) / 1024;
}

void BM_ListMemoriesQuery(benchmark::State& state) {
  if (skipped(state)) return;
  static const char* queries[] = {"plan review", "café", "kernel network storage", "ann",
                                  "nothingmatches"};
  std::size_t i = 0;
  std::size_t listed = 0;
  for (auto _ : state) {
    Json reply = commands::list_memories(std::string(queries[i++ % std::size(queries)]),
                                         std::nullopt, std::nullopt, std::nullopt);
    if (reply.contains("unavailable")) {
      state.SkipWithError("list_memories answered its offline reply");
      break;
    }
    listed += reply["memories"].size();
    benchmark::DoNotOptimize(reply_bytes(reply));
  }
  state.counters["memories/query"] =
      static_cast<double>(listed) /
      static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

void BM_MemoryStats(benchmark::State& state) {
  if (skipped(state)) return;
  for (auto _ : state) {
    Json reply = commands::memory_stats();
    if (!reply.contains("live")) {
      state.SkipWithError("memory_stats answered its offline reply");
      break;
    }
    benchmark::DoNotOptimize(reply_bytes(reply));
  }
}

// A build step as the screen sees it: the brain server has just written the store (not timed),
// then the list and the counts reload.
void BM_ReloadAfterStoreWrite(benchmark::State& state) {
  if (skipped(state)) return;
  std::int64_t step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Json edit =
        Json::array({Json{{"id", 1}, {"newText", "Rewritten at step " + std::to_string(++step)}}});
    auto written = tovak::call_timeout(
        "forget_apply",
        Json{{"topic", "edit"}, {"mode", "update"}, {"memories", edit}, {"files", Json::array()}},
        120);
    if (!written) {
      state.SkipWithError(written.error().c_str());
      break;
    }
    state.ResumeTiming();
    Json list = commands::list_memories(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    Json stats = commands::memory_stats();
    if (list.contains("unavailable") || !stats.contains("live")) {
      state.SkipWithError("an offline reply");
      break;
    }
    benchmark::DoNotOptimize(reply_bytes(list) + reply_bytes(stats));
  }
}

// Floor: a round trip that the server answers without reading anything.
void BM_RoundTripFloor(benchmark::State& state) {
  if (skipped(state)) return;
  for (auto _ : state) {
    auto reply = tovak::call_timeout("gmail_status", Json::object(), 20);
    benchmark::DoNotOptimize(reply);
  }
}

// Floor: the store read and parsed once, in this process.
void BM_ReadStoreFloor(benchmark::State& state) {
  if (skipped(state)) return;
  for (auto _ : state) {
    std::ifstream in(store_file(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = norva::parse_json(text);
    benchmark::DoNotOptimize(parsed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::Options options(argc, argv, {"memories"});
  g_memories = options.count("memories", g_memories);
  start_server();
  if (g_skip_reason.empty()) {
    // The server's first answers parse the store and fill its search words; the screen pays that
    // once per change of the store, not per reload.
    (void)commands::list_memories(std::string("warm"), std::nullopt, std::nullopt, std::nullopt);
    (void)commands::memory_stats();
  }

  using Body = void (*)(benchmark::State&);
  const std::pair<const char*, Body> benchmarks[] = {
      {"BM_ListMemories", BM_ListMemories},
      {"BM_ListMemoriesQuery", BM_ListMemoriesQuery},
      {"BM_MemoryStats", BM_MemoryStats},
      {"BM_ReloadAfterStoreWrite", BM_ReloadAfterStoreWrite},
      {"BM_RoundTripFloor", BM_RoundTripFloor},
      {"BM_ReadStoreFloor", BM_ReadStoreFloor}};
  for (const auto& [name, body] : benchmarks) {
    benchmark::RegisterBenchmark(name, body)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(2);
  }
  benchmark::Initialize(options.rest_argc(), options.rest_argv());
  bench_support::SecondsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto ms = [&](const char* name) -> std::optional<double> {
    auto it = reporter.seconds.find(name);
    if (it == reporter.seconds.end()) return std::nullopt;
    return it->second * 1e3;
  };
  auto trip = ms("BM_RoundTripFloor");
  auto read = ms("BM_ReadStoreFloor");
  std::printf("\nstore: %zu memories\n", g_memories);
  for (const char* name :
       {"BM_ListMemories", "BM_ListMemoriesQuery", "BM_MemoryStats", "BM_ReloadAfterStoreWrite"}) {
    auto value = ms(name);
    if (!value) continue;
    std::printf("%-22s %8.2f ms  = %5.1f%% of 100 ms", name, *value, *value);
    if (trip && *trip > 0) std::printf("   %6.1fx round trip (%.2f ms)", *value / *trip, *trip);
    if (read && *read > 0) std::printf("   %5.2fx read+parse (%.1f ms)", *value / *read, *read);
    std::printf("\n");
  }
  benchmark::Shutdown();
  tovak::shutdown();
  if (!g_home.empty()) {
    std::error_code ignored;
    fs::remove_all(g_home, ignored);
  }
  return 0;
}
