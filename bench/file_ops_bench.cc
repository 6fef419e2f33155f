// The file commands on a note folder shaped like a user's: open a note, list a folder, save a
// note, rename and duplicate a note, each beside its floor (the same work done with plain system
// calls by name, nothing checked), printed as a ratio.
//
//   file_ops_bench [--home=DIR] [benchmark flags]
//
// The folder is made once under a HOME of its own (a new folder under the temporary folder unless
// --home names one, removed at the end): `notes/` with 200 notes of about 4 KB in
// nested sub-folders, three levels deep, so that each path passes a few folders.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "commands/file_ops.h"
#include "commands/listing.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

fs::path g_home;
fs::path g_folder;  // the listed folder, three levels below home
fs::path g_note;    // a note in it
std::string g_text;

void make_home() {
  g_folder = g_home / "notes" / "area" / "topic";
  fs::create_directories(g_folder / "deeper");
  std::string body = "---\ntitle: \"Weekly plan\"\ntags: [plan, team]\n---\n# Plan\n\n";
  while (body.size() < 4000) body += "Meeting with the team about the [[roadmap]] and #launch.\n";
  g_text = body;
  for (int i = 0; i < 200; ++i) {
    fs::path file =
        (i % 4 == 0 ? g_folder / "deeper" : g_folder) / ("note-" + std::to_string(i) + ".md");
    std::ofstream(file) << body;
  }
  g_note = g_folder / "note-1.md";
}

void BM_ReadFile(benchmark::State& state) {
  for (auto _ : state) {
    auto read = fsx::read_file(g_note.native());
    if (!read) state.SkipWithError(read.error().c_str());
    benchmark::DoNotOptimize(read);
  }
}

void BM_ReadFloor(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    int fd = ::open(g_note.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    ::fstat(fd, &st);
    out.resize(static_cast<std::size_t>(st.st_size));
    benchmark::DoNotOptimize(::read(fd, out.data(), out.size()));
    ::close(fd);
  }
}

void BM_ListDir(benchmark::State& state) {
  for (auto _ : state) {
    auto listed = fsx::list_dir(g_folder.native(), false);
    if (!listed) state.SkipWithError(listed.error().c_str());
    benchmark::DoNotOptimize(listed);
  }
}

// A listing reads the folder and looks at each entry's size and time, as list_dir must.
void BM_ListFloor(benchmark::State& state) {
  for (auto _ : state) {
    DIR* dir = ::opendir(g_folder.c_str());
    std::size_t total = 0;
    while (dirent* entry = ::readdir(dir)) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0) total += st.st_size;
    }
    ::closedir(dir);
    benchmark::DoNotOptimize(total);
  }
}

void BM_WriteFile(benchmark::State& state) {
  for (auto _ : state) {
    auto written = fsx::write_file(g_note.native(), g_text);
    if (!written) state.SkipWithError(written.error().c_str());
  }
}

// The durable write with plain calls: scratch file, write, sync, rename, sync the folder.
void BM_WriteFloor(benchmark::State& state) {
  fs::path scratch = g_folder / ".floor-scratch";
  for (auto _ : state) {
    int fd = ::open(scratch.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    benchmark::DoNotOptimize(::write(fd, g_text.data(), g_text.size()));
    ::fsync(fd);
    ::close(fd);
    ::rename(scratch.c_str(), g_note.c_str());
    int dir = ::open(g_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
  }
}

void BM_RenameNote(benchmark::State& state) {
  fs::path a = g_folder / "note-2.md";
  fs::path b = g_folder / "renamed.md";
  for (auto _ : state) {
    fsx::FileOpArgs there{"rename", a.native(), std::string("renamed"), std::nullopt};
    fsx::FileOpArgs back{"rename", b.native(), std::string("note-2"), std::nullopt};
    auto first = fsx::file_op(there);
    auto second = fsx::file_op(back);
    if (!first || !second) state.SkipWithError("rename failed");
  }
}

void BM_RenameFloor(benchmark::State& state) {
  fs::path a = g_folder / "note-2.md";
  fs::path b = g_folder / "renamed.md";
  for (auto _ : state) {
    ::rename(a.c_str(), b.c_str());
    ::rename(b.c_str(), a.c_str());
  }
}

void BM_DuplicateNote(benchmark::State& state) {
  fs::path copy = g_folder / "note-3 copy.md";
  for (auto _ : state) {
    auto made =
        fsx::file_op({"duplicate", (g_folder / "note-3.md").native(), std::nullopt, std::nullopt});
    if (!made) state.SkipWithError(made.error().c_str());
    state.PauseTiming();
    ::unlink(copy.c_str());
    state.ResumeTiming();
  }
}

void BM_DuplicateFloor(benchmark::State& state) {
  fs::path from = g_folder / "note-3.md";
  fs::path copy = g_folder / "note-3 copy.md";
  std::string buffer(1 << 16, '\0');
  for (auto _ : state) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ssize_t got = 0;
    while ((got = ::read(in, buffer.data(), buffer.size())) > 0) {
      benchmark::DoNotOptimize(::write(out, buffer.data(), static_cast<std::size_t>(got)));
    }
    ::fsync(out);
    ::close(in);
    ::close(out);
    state.PauseTiming();
    ::unlink(copy.c_str());
    state.ResumeTiming();
  }
}

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.iterations > 0) {
        seconds[run.benchmark_name()] =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  bench_support::Options options(argc, argv, {"home"});
  // Without --home a new folder of its own, so that two runs never work in the same one.
  if (auto given = options.text("home")) {
    g_home = *given;
    fs::remove_all(g_home);
    fs::create_directories(g_home);
  } else if (auto fresh = bench_support::fresh_home("norva-file-ops-bench")) {
    g_home = *fresh;
  } else {
    std::fprintf(stderr, "could not make a folder under %s\n", fs::temp_directory_path().c_str());
    return 1;
  }
  g_home = fs::canonical(g_home);
  setenv("HOME", g_home.c_str(), 1);
  unsetenv("NORVA_HOME");
  make_home();

  struct Pair {
    const char* name;
    void (*command)(benchmark::State&);
    const char* floor_name;
    void (*floor)(benchmark::State&);
  } pairs[] = {
      {"BM_ReadFile", BM_ReadFile, "BM_ReadFloor", BM_ReadFloor},
      {"BM_ListDir", BM_ListDir, "BM_ListFloor", BM_ListFloor},
      {"BM_WriteFile", BM_WriteFile, "BM_WriteFloor", BM_WriteFloor},
      {"BM_RenameNote", BM_RenameNote, "BM_RenameFloor", BM_RenameFloor},
      {"BM_DuplicateNote", BM_DuplicateNote, "BM_DuplicateFloor", BM_DuplicateFloor},
  };
  for (const auto& pair : pairs) {
    benchmark::RegisterBenchmark(pair.name, pair.command)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(pair.floor_name, pair.floor)->Unit(benchmark::kMicrosecond);
  }

  benchmark::Initialize(options.rest_argc(), options.rest_argv());
  Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nfolder: %s (200 notes)\n", g_folder.c_str());
  for (const auto& pair : pairs) {
    auto command = reporter.seconds.find(pair.name);
    auto floor = reporter.seconds.find(pair.floor_name);
    if (command == reporter.seconds.end() || floor == reporter.seconds.end() || floor->second <= 0)
      continue;
    std::printf("%-18s %9.1f us   floor %9.1f us   ratio %.2fx\n", pair.name + 3,
                command->second * 1e6, floor->second * 1e6, command->second / floor->second);
  }
  benchmark::Shutdown();
  fs::remove_all(g_home);
  return 0;
}
