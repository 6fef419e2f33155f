// The notes index beside one grep pass, in one process, on a vault shaped like a user's
// (bench/vault_corpus.py):
//   - CPU (user + system, every thread) of a forced build_index with its reply text written out
//     as the window's bridge writes it, beside `rg -j1 -c '\[\['`'s own CPU over the same folder
//     (target <= 2x);
//   - wall time of the same build beside rg's (target <= 1.2x on an idle machine);
//   - the index's own memory: the heap it holds once built and once the rounds' builds have
//     replaced it, and the growth of the resident size, beside the bytes of the notes it read
//     (target <= 2x).
// Builds and scans alternate round by round, so a change of load falls on both alike.
//
//   index_floor_bench [--notes=5000] [--corpus=/tmp/norva-index-vault/home-5000] [--rounds=15]

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/heap.h"
#include "index/index.h"
#include "support.h"

namespace fs = std::filesystem;
using namespace norva;

namespace {

struct Cost {
  double wall = 0;  // seconds
  double cpu = 0;   // seconds, user and system
};

double seconds(const struct timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

double cpu_seconds(const struct rusage& usage) {
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One `rg -j1` scan, its output thrown away: its wall time and its own CPU.
Cost run_rg(const fs::path& root) {
  auto cost = bench_support::cost_to_run({"rg", "-j1", "-c", "\\[\\[", root.string()});
  if (cost.wall < 0) {
    std::fprintf(stderr, "rg could not be started: install ripgrep\n");
    std::exit(1);
  }
  return {cost.wall, cost.cpu};
}

// One forced build_index with its reply text, as the window is sent it.
Cost run_build(const fs::path& root) {
  struct rusage before {
  }, after{};
  ::getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  auto out = index::build_index(root.string(), true);
  if (!out) {
    std::fprintf(stderr, "build_index failed\n");
    std::exit(1);
  }
  auto text = bench_support::text_as_sent(*out->json_text());
  double wall = bench_support::seconds_since(start);
  ::getrusage(RUSAGE_SELF, &after);
  return {wall, cpu_seconds(after) - cpu_seconds(before)};
}

std::size_t heap_in_use() {
  struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
}

std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  norva::keep_large_blocks_mapped();  // as the application does
  bench_support::Options options(argc, argv, {"notes", "corpus", "rounds"});
  std::size_t notes = options.count("notes", 5000);
  std::size_t rounds = std::max<std::size_t>(1, options.count("rounds", 15));
  fs::path base =
      options.text("corpus").value_or("/tmp/norva-index-vault/home-" + std::to_string(notes));
  // The corpus's own folder is HOME, so the root lies inside the memory locations.
  setenv("HOME", base.c_str(), 1);
  unsetenv("NORVA_HOME");
  fs::path root = base / "vault";
  if (!fs::exists(root / ".corpus")) {
    std::string command = "python3 \"" NORVA_SOURCE_DIR "/bench/vault_corpus.py\" " +
                          std::to_string(notes) + " \"" + root.string() + "\"";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "could not write the corpus: %s\n", command.c_str());
      return 1;
    }
  }
  run_rg(root);  // the page cache warm for both

  // The first build of the process, on a heap that held no index before.
  std::size_t heap_before = heap_in_use();
  std::size_t resident_before = resident_bytes();
  Cost first = run_build(root);
  std::size_t heap_held = heap_in_use() - heap_before;
  std::size_t resident_grown = resident_bytes() - resident_before;
  std::uint64_t note_bytes = 0, count = 0;
  {
    auto out = index::build_index(root.string(), false);
    for (const auto& note : out->data->files) {
      if (note->size <= index::kMaxReadBytes) note_bytes += note->size;
    }
    count = out->data->count;
  }

  std::vector<double> rg_wall, rg_cpu, build_wall, build_cpu;
  for (std::size_t round = 0; round < rounds; ++round) {
    Cost rg = run_rg(root);
    Cost build = run_build(root);
    rg_wall.push_back(rg.wall);
    rg_cpu.push_back(rg.cpu);
    build_wall.push_back(build.wall);
    build_cpu.push_back(build.cpu);
  }
  // What stays once the rounds' forced builds have replaced the index again and again, as an
  // application that rebuilds it during a session holds it.
  std::size_t heap_after_rounds = heap_in_use() - heap_before;
  double rg_w = median(rg_wall), rg_c = median(rg_cpu);
  double b_w = median(build_wall), b_c = median(build_cpu);
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);

  auto ms = [](double s) { return s * 1e3; };
  auto mib = [](double bytes) { return bytes / (1024.0 * 1024.0); };
  std::printf("corpus: %s, %llu notes indexed, %.1f MiB of notes read; %zu rounds, load %.1f\n",
              root.c_str(), static_cast<unsigned long long>(count), mib(note_bytes), rounds,
              load[0]);
  std::printf("%-46s %9s %9s  %s\n", "figure (medians)", "index", "floor", "ratio");
  std::printf("%-46s %7.1f ms %6.1f ms  %5.2fx rg -j1 CPU (target <= 2x)\n",
              "CPU of a forced build_index, every thread", ms(b_c), ms(rg_c), b_c / rg_c);
  std::printf("%-46s %7.1f ms %6.1f ms  %5.2fx rg -j1 wall (target <= 1.2x, idle)\n",
              "wall of a forced build_index", ms(b_w), ms(rg_w), b_w / rg_w);
  std::printf("%-46s %7.1f ms %6.1f ms  %5.2fx rg -j1 wall; CPU %.1f ms, %.2fx\n",
              "first build of the process, wall", ms(first.wall), ms(rg_w), first.wall / rg_w,
              ms(first.cpu), first.cpu / rg_c);
  std::printf("%-46s %6.1f MiB %5.1f MiB  %5.2fx the notes (target <= 2x)\n",
              "heap the index holds", mib(static_cast<double>(heap_held)),
              mib(static_cast<double>(note_bytes)),
              static_cast<double>(heap_held) / static_cast<double>(note_bytes));
  std::printf("%-46s %6.1f MiB %5.1f MiB  %5.2fx the notes (target <= 2x)\n",
              "heap held after the rounds' builds", mib(static_cast<double>(heap_after_rounds)),
              mib(static_cast<double>(note_bytes)),
              static_cast<double>(heap_after_rounds) / static_cast<double>(note_bytes));
  std::printf("%-46s %6.1f MiB %5.1f MiB  %5.2fx the notes\n", "resident size grown by the build",
              mib(static_cast<double>(resident_grown)), mib(static_cast<double>(note_bytes)),
              static_cast<double>(resident_grown) / static_cast<double>(note_bytes));
  return 0;
}
