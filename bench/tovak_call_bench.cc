// Round trips per second of a small operation through the brain server link, against the
// checkout's stand-in server run by a JavaScript runtime from the machine. Each call makes its own
// connection, as every call of the core does. The last pair puts a forwarding command on top: the
// session of the team service called by name through the dispatcher, against the same operation
// called on the link alone.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ipc/dispatcher.h"
#include "support.h"
#include "tovak/call.h"
#include "tovak/link.h"
#include "tovak/which_node.h"

namespace {

std::filesystem::path g_home;
std::shared_ptr<tovak::Link> g_link;
std::string g_skip_reason;

void start_server() {
  auto script = std::filesystem::path(NORVA_SOURCE_DIR) / "tovak" / "server.js";
  auto node = brain::which_node();
  if (!node || !std::filesystem::exists(script)) {
    g_skip_reason = "no JavaScript runtime or no tovak/server.js in the checkout";
    return;
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "norva-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    g_skip_reason = "no temporary folder";
    return;
  }
  g_home = pattern;
  ::setenv("HOME", g_home.c_str(), 1);  // the server's notes roots and memory locations
  tovak::Link::Options options;
  options.resolve = [node, script](const tovak::Environment&) {
    return tovak::ServerPaths{*node, script.string()};
  };
  options.data_dir = [] { return g_home / ".norva"; };
  g_link = tovak::Link::create(options);
  g_link->start("bench");
  if (!g_link->is_up()) g_skip_reason = "the brain server did not announce itself";
}

// The commands call the process-wide link, so the forwarding pair starts that one too, on the same
// home, the first time it runs.
std::string start_process_link() {
  static const std::string reason = [] {
    if (!g_skip_reason.empty()) return g_skip_reason;
    ::setenv("NORVA_TOVAK_NODE", brain::which_node()->c_str(), 1);
    ::setenv("NORVA_TOVAK_ENTRY",
             (std::filesystem::path(NORVA_SOURCE_DIR) / "tovak" / "server.js").c_str(), 1);
    ::unsetenv("NORVA_HOME");
    ::unsetenv("NORVA_TOVAK_TEST");
    tovak::start("bench");
    if (!tovak::is_up()) return std::string("the commands' brain server did not announce itself");
    // The runtime compiles the server's hot paths over its first calls; neither figure should
    // carry that.
    for (int i = 0; i < 300; ++i)
      (void)tovak::call_timeout("team_session", norva::Json::object(), 20);
    return std::string();
  }();
  return reason;
}

void BM_CallStatus(benchmark::State& state) {
  if (!g_skip_reason.empty()) {
    state.SkipWithError(g_skip_reason.c_str());
    return;
  }
  const norva::Json body = norva::Json::object();
  for (auto _ : state) {
    auto reply = g_link->call_timeout("status", body, 20);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallStatus)->UseRealTime()->Threads(1)->Threads(4);

void BM_CallFailedFast(benchmark::State& state) {
  if (!g_skip_reason.empty()) {
    state.SkipWithError(g_skip_reason.c_str());
    return;
  }
  const norva::Json body = norva::Json::object();
  for (auto _ : state) {
    auto reply = g_link->call_timeout("bots_no_such_route", body, 20);  // "not available"
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallFailedFast)->UseRealTime();

// The floor of the forwarding figure: one operation on the link, no command around it.
std::atomic<double> g_session_floor_seconds{0};

void BM_CallTeamSession(benchmark::State& state) {
  if (auto reason = start_process_link(); !reason.empty()) {
    state.SkipWithError(reason.c_str());
    return;
  }
  const norva::Json body = norva::Json::object();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto reply = tovak::call_timeout("team_session", body, 20);
    if (!reply) {
      state.SkipWithError(reply.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(reply);
  }
  g_session_floor_seconds =
      bench_support::seconds_since(start) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallTeamSession)->UseRealTime();

// `team_session` by name: the dispatcher, the arguments read on a worker, the up-check, the body
// and the one call, the reply made of the server's data.
void BM_ForwardTeamSession(benchmark::State& state) {
  if (auto reason = start_process_link(); !reason.empty()) {
    state.SkipWithError(reason.c_str());
    return;
  }
  ipc::Dispatcher dispatcher;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto reply = bench_support::invoke_and_wait(dispatcher, "team_session",
                                                ipc::Payload::of(norva::Json::object()));
    // The fixed reply carries `unavailable`; the server's session never does.
    if (!reply.ok || reply.value_json.view().find("\"unavailable\"") != std::string::npos) {
      state.SkipWithError("team_session fell back: the server did not answer");
      return;
    }
  }
  double per_call = bench_support::seconds_since(start) / static_cast<double>(state.iterations());
  state.counters["ms_per_call"] = per_call * 1e3;
  if (g_session_floor_seconds > 0)
    state.counters["x_link_call"] = per_call / g_session_floor_seconds;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ForwardTeamSession)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  start_server();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_link) g_link->shutdown();
  tovak::shutdown();
  if (!g_home.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
  }
  return 0;
}
