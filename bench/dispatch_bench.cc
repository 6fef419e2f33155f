// Dispatch overhead: name match, argument reading, running and answering, for an immediate
// command and for a task command that goes through the blocking pool.
#include <benchmark/benchmark.h>

#include "ipc/dispatcher.h"
#include "support.h"

namespace {

using norva::Json;

// Built on the first call and shared by the three benchmarks, so registering the commands stays
// out of the timed loops. Both commands have the same body and argument names, which leaves the
// way they are run as the difference between them.
ipc::Registry& bench_registry() {
  static ipc::Registry registry = [] {
    ipc::Registry r;
    r.add(ipc::immediate("bench_immediate", {"path", "force"},
                         [](std::string path, std::optional<bool> force) {
                           return Json{{"path", path}, {"force", force.value_or(false)}};
                         }));
    r.add(ipc::task("bench_task", ipc::Runner::off_thread, {"path", "force"},
                    [](std::string path, std::optional<bool> force) {
                      return Json{{"path", path}, {"force", force.value_or(false)}};
                    }));
    return r;
  }();
  return registry;
}

const Json& bench_args() {
  static const Json args = {{"path", "/home/user/notes/today.md"}, {"force", true}};
  return args;
}

void BM_ImmediateCommand(benchmark::State& state) {
  ipc::Dispatcher dispatcher(bench_registry());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The callback adds to a local by reference and takes no lock. That holds only while an
    // immediate command answers on this thread before the function returns; a task command needs
    // invoke_and_wait instead.
    dispatcher.invoke("bench_immediate", ipc::Payload::of(bench_args()), "main",
                      [&](ipc::Reply reply) { bytes += reply.value_json.view().size(); });
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_ImmediateCommand);

void BM_TaskCommandRoundTrip(benchmark::State& state) {
  ipc::Dispatcher dispatcher(bench_registry());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        bench_support::invoke_and_wait(dispatcher, "bench_task", ipc::Payload::of(bench_args())));
  }
}
// Wall time, because this thread mostly waits while the pool runs the body, and its own CPU time
// would leave that wait out.
BENCHMARK(BM_TaskCommandRoundTrip)->UseRealTime();

void BM_UnknownName(benchmark::State& state) {
  ipc::Dispatcher dispatcher(bench_registry());
  for (auto _ : state) {
    // The registry has no such name, so this times the miss alone: the payload is empty and there
    // is no callback to answer.
    benchmark::DoNotOptimize(dispatcher.invoke("bench_missing", ipc::Payload{}, "main", nullptr));
  }
}
BENCHMARK(BM_UnknownName);

}  // namespace

BENCHMARK_MAIN();
