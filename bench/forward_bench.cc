// Forwarded commands per second: `gdrive_status` called by name through the dispatcher, its
// arguments read, its body run on the blocking pool and its one call made to the checkout's
// stand-in server, against the floor of the same operation called on the link directly. The
// target is under 1 ms a round trip.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "ipc/dispatcher.h"
#include "support.h"
#include "tovak/call.h"
#include "tovak/link.h"
#include "tovak/which_node.h"

namespace {

using norva::Json;

std::filesystem::path g_home;
std::string g_skip_reason;
// The floor's time a call, for the ratio the forwarded figure is printed with.
std::atomic<double> g_floor_seconds{0};

// The process-wide link is the one the commands call, so that is the one started here, on a home
// of its own: an empty Drive state, as most users' is.
void start_server() {
  auto script = std::filesystem::path(NORVA_SOURCE_DIR) / "tovak" / "server.js";
  auto node = brain::which_node();
  if (!node || !std::filesystem::exists(script)) {
    g_skip_reason = "no JavaScript runtime or no tovak/server.js in the checkout";
    return;
  }
  auto home = bench_support::fresh_home("norva-bench");
  if (!home) {
    g_skip_reason = "no temporary folder";
    return;
  }
  g_home = *home;
  ::unsetenv("NORVA_TOVAK_TEST");
  ::setenv("NORVA_TOVAK_NODE", node->c_str(), 1);
  ::setenv("NORVA_TOVAK_ENTRY", script.c_str(), 1);
  tovak::start("bench");
  if (!tovak::is_up()) {
    g_skip_reason = "the brain server did not announce itself";
    return;
  }
  // The runtime compiles the server's hot paths over its first calls; neither figure should
  // carry that.
  for (int i = 0; i < 300; ++i) (void)tovak::call_timeout("gdrive_status", Json::object(), 20);
}

void BM_LinkDriveStatus(benchmark::State& state) {
  if (!g_skip_reason.empty()) {
    state.SkipWithError(g_skip_reason.c_str());
    return;
  }
  const Json body{{"fresh", false}};
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto reply = tovak::call_timeout("gdrive_status", body, 20);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(reply);
  }
  g_floor_seconds = bench_support::seconds_since(start) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinkDriveStatus)->UseRealTime();

void BM_ForwardDriveStatus(benchmark::State& state) {
  if (!g_skip_reason.empty()) {
    state.SkipWithError(g_skip_reason.c_str());
    return;
  }
  ipc::Dispatcher dispatcher;
  const Json args{{"fresh", false}};
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto reply =
        bench_support::invoke_and_wait(dispatcher, "gdrive_status", ipc::Payload::of(args));
    // A fallback carries `unavailable`; the server's own status never does.
    if (!reply.ok || reply.value_json.view().find("\"unavailable\"") != std::string::npos) {
      state.SkipWithError("gdrive_status fell back: the server did not answer");
      return;
    }
  }
  double per_call = bench_support::seconds_since(start) / static_cast<double>(state.iterations());
  state.counters["ms_per_call"] = per_call * 1e3;
  if (g_floor_seconds > 0) state.counters["x_link_call"] = per_call / g_floor_seconds;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ForwardDriveStatus)->UseRealTime();

// Several status polls at once, as the interface's overview screens send them.
void BM_ForwardDriveStatusConcurrent(benchmark::State& state) {
  if (!g_skip_reason.empty()) {
    state.SkipWithError(g_skip_reason.c_str());
    return;
  }
  ipc::Dispatcher dispatcher;
  const Json args{{"fresh", false}};
  const int in_flight = static_cast<int>(state.range(0));
  std::mutex mutex;
  std::condition_variable answered;
  for (auto _ : state) {
    int left = in_flight;
    for (int i = 0; i < in_flight; ++i) {
      dispatcher.invoke("gdrive_status", ipc::Payload::of(args), "main", [&](ipc::Reply) {
        std::lock_guard lock(mutex);
        if (--left == 0) answered.notify_one();
      });
    }
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return left == 0; });
  }
  state.SetItemsProcessed(state.iterations() * in_flight);
}
BENCHMARK(BM_ForwardDriveStatusConcurrent)->Arg(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  start_server();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tovak::shutdown();
  if (!g_home.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
  }
  return 0;
}
