// Round trips per second of a small operation through the brain server link, against the
// checkout's stand-in server run by a JavaScript runtime from the machine. Each call makes its own
// connection, as every call of the core does.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "brain/which_node.h"
#include "tovak/call.h"
#include "tovak/link.h"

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
    auto reply = g_link->call_timeout("local_models_status", body, 20);  // "not available"
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallFailedFast)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  start_server();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_link) g_link->shutdown();
  if (!g_home.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(g_home, ignored);
  }
  return 0;
}
