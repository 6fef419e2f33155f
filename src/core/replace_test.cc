#include "core/replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/fd.h"
#include "testing/temp_home.h"

namespace norva {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;

class Replace : public ::testing::Test {
 protected:
  fs::path p(const std::string& rel) const { return home_.path() / rel; }
  std::vector<std::string> names(const fs::path& folder) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
  static mode_t bits(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::lstat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
  }
  // A process id that no process holds any more: a child that has already been reaped.
  static pid_t gone_pid() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
  }
  TempHome home_;
};

// A writer killed half way through leaves the old file whole; its scratch file stays until the
// next write in that folder, which removes it.
TEST_F(Replace, AWriterKilledMidWriteLeavesTheOldFileAndTheNextWriteSweeps) {
  fs::path target = p("notes/plan.md");
  write_text(target, "the old plan");
  const std::string big(1 << 20, 'n');
  struct Case {
    const char* name;
    bool through_folder;
    std::string text;
  } cases[] = {{"by path, small", false, "x"},
               {"by path, large", false, big},
               {"in an open folder", true, big}};
  for (const auto& c : cases) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      set_replace_interrupt_for_testing([] { ::kill(::getpid(), SIGKILL); });
      if (c.through_folder) {
        Fd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY));
        (void)replace_file_at(folder.get(), "plan.md", c.text);
      } else {
        (void)replace_file(target, c.text);
      }
      ::_exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
    EXPECT_EQ(read_text(target), "the old plan") << c.name;
  }
  EXPECT_EQ(names(target.parent_path()).size(), 4u);  // the note and three scratch files

  ASSERT_TRUE(replace_file(target, "the new plan"));
  EXPECT_EQ(read_text(target), "the new plan");
  EXPECT_EQ(names(target.parent_path()), std::vector<std::string>{"plan.md"});
}

TEST_F(Replace, KeepsOrSetsThePermissionBits) {
  ::umask(022);
  struct Case {
    const char* name;
    std::optional<mode_t> before;  // none: no file yet
    FileMode mode;
    mode_t after;
  } cases[] = {
      {"kept", 0640, FileMode::keep(), 0640},
      {"kept, executable", 0750, FileMode::keep(), 0750},
      {"new, less the mask", std::nullopt, FileMode::keep(), 0644},
      {"exact over loose bits", 0666, FileMode::exactly(0600), 0600},
      {"exact for a new file", std::nullopt, FileMode::exactly(0600), 0600},
  };
  int n = 0;
  for (const auto& c : cases) {
    fs::path file = p("modes/f" + std::to_string(n++));
    if (c.before) {
      write_text(file, "old");
      ::chmod(file.c_str(), *c.before);
    } else {
      fs::create_directories(file.parent_path());
    }
    ASSERT_TRUE(replace_file(file, "new", c.mode)) << c.name;
    EXPECT_EQ(read_text(file), "new") << c.name;
    EXPECT_EQ(bits(file), c.after) << c.name;
  }
}

TEST_F(Replace, ALinkInPlaceIsReplacedNeverFollowed) {
  write_text(p("outside/secret.txt"), "keep me");
  fs::create_directories(p("notes"));
  fs::create_symlink(p("outside/secret.txt"), p("notes/n.md"));
  ASSERT_TRUE(replace_file(p("notes/n.md"), "note"));
  EXPECT_EQ(read_text(p("outside/secret.txt")), "keep me");
  EXPECT_FALSE(fs::is_symlink(p("notes/n.md")));
  EXPECT_EQ(read_text(p("notes/n.md")), "note");
}

TEST_F(Replace, CopiesFromAnOpenFile) {
  write_text(p("from.bin"), std::string(300000, 'c'));
  Fd source(::open(p("from.bin").c_str(), O_RDONLY));
  ASSERT_TRUE(replace_file_copy(p("to.bin"), source.get(), FileMode::exactly(0604)));
  EXPECT_EQ(read_text(p("to.bin")), std::string(300000, 'c'));
  EXPECT_EQ(bits(p("to.bin")), 0604u);
}

TEST_F(Replace, FailuresAreReportedAndLeaveNothing) {
  auto missing = replace_file(p("no/such/folder/f.md"), "x");
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  fs::create_directories(p("d/inner"));
  auto over_folder = replace_file(p("d/inner"), "x");
  EXPECT_FALSE(over_folder);
  EXPECT_EQ(names(p("d")), std::vector<std::string>{"inner"});
  EXPECT_FALSE(replace_file(fs::path(std::string("a\0b", 3)), "x"));
}

// A disk with less room than the text: the write stops short, then fails; the replace reports it
// and the old file stays whole, with no scratch file left behind. The disk is a small file system
// of the test's own, mounted in a mount namespace of a child process (which needs root: skipped
// without it).
TEST_F(Replace, ADiskWithLessRoomThanTheTextLeavesTheOldFile) {
  fs::path disk = p("small");
  fs::create_directories(disk);
  // What went wrong in the child, or 0; 77 when it may not mount.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
      ::_exit(77);
    fs::path file = disk / "settings.json";
    if (!replace_file(file, "{\"a\":1}\n")) ::_exit(1);
    const std::string large(256 * 1024, 'x');
    auto by_text = replace_file(file, large);
    if (by_text || by_text.error() != "No space left on device (os error 28)") ::_exit(2);
    write_text(p("large.bin"), large);  // outside the small disk
    Fd source(::open(p("large.bin").c_str(), O_RDONLY));
    if (replace_file_copy(file, source.get(), FileMode::keep())) ::_exit(3);
    if (read_text(file) != "{\"a\":1}\n") ::_exit(4);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(disk)) entries += e.path() != file ? 1 : 0;
    if (entries != 0) ::_exit(5);
    // The room the failed writes took is given back.
    if (!replace_file(file, std::string(48 * 1024, 'y'))) ::_exit(6);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a small disk here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
}

TEST(ScratchNames, TellTheirWriter) {
  struct Case {
    const char* name;
    std::optional<pid_t> writer;
  } cases[] = {
      {".plan.md.tmp-1234-0", 1234},
      {".agents.json.tmp-77-a3f09c12", 77},
      {". spaced name.md.tmp-9-ff", 9},
      {".a.tmp-b.tmp-5-1", 5},
      {"plan.md.tmp-1234-0", std::nullopt},    // not hidden
      {"..tmp-1234-0", std::nullopt},          // no target name
      {".plan.md.tmp-1234-", std::nullopt},    // no counter
      {".plan.md.tmp--0", std::nullopt},       // no pid
      {".plan.md.tmp-12x4-0", std::nullopt},   // pid not a number
      {".plan.md.tmp-1234-0G", std::nullopt},  // counter not hex
      {".plan.md.tmp-0-0", std::nullopt},
      {".plan.md.tmp-99999999999-0", std::nullopt},
      {".norva-write-0123456789abcdef", std::nullopt},
      {".plan.md", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(scratch_writer(c.name), c.writer) << c.name;

  // A mark of 28 hex digits names the owner beyond its id; a shorter one names nothing more.
  // namespace f0000173, start a1b2c, counter 7
  auto full = scratch_owner(".inbox.json.tmp-2-f00001730000000a1b2c00000007");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->pid, 2);
  EXPECT_EQ(full->ns, 0xf0000173u);
  EXPECT_EQ(full->start, 0xa1b2cu);
  auto older = scratch_owner(".inbox.json.tmp-2-a3f09c12");
  ASSERT_TRUE(older);
  EXPECT_EQ(older->ns, 0u);
  EXPECT_EQ(older->start, 0u);
}

TEST(ScratchNames, TheStatTextGivesTheStartTime) {
  EXPECT_EQ(
      start_of_stat("42 (a (b) c) S 1 42 42 0 -1 4194304 1 0 0 0 0 0 0 0 20 0 1 0 165988 3133440"),
      165988u);
  EXPECT_EQ(start_of_stat("42 (cut) S 1 42"), 0u);
  EXPECT_EQ(start_of_stat("no brackets"), 0u);
}

// Only scratch files whose writer is gone go: judged by the owner the name records (its id, its
// process-id namespace and start time), or, for an owner that cannot be judged from here, by how
// long nothing touched the file. A running writer's, this process's, and anything that merely
// looks alike stay.
TEST_F(Replace, TheSweepRemovesOnlyDeadWritersScratchFiles) {
  pid_t live = ::fork();
  ASSERT_GE(live, 0);
  if (live == 0) {
    ::pause();
    ::_exit(0);
  }
  pid_t dead = gone_pid();
  Owner me = self_owner();
  ASSERT_NE(me.ns, 0u);
  ASSERT_NE(me.start, 0u);
  std::uint64_t live_start =
      start_of_stat(read_text(fs::path("/proc") / std::to_string(live) / "stat"));
  fs::path folder = p("notes");
  auto mark = [](std::uint32_t ns, std::uint64_t start) {
    char text[32];
    std::snprintf(text, sizeof text, "%08x%012llx0000001f", ns,
                  static_cast<unsigned long long>(start));
    return std::string(text);
  };
  auto scratch = [&](const std::string& target, pid_t pid, const std::string& tail,
                     bool idle = false) {
    std::string name = "." + target + ".tmp-" + std::to_string(pid) + "-" + tail;
    write_text(folder / name, "partial");
    if (idle) {
      struct timespec times[2] = {{::time(nullptr) - 20 * 60, 0}, {::time(nullptr) - 20 * 60, 0}};
      ::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0);
    }
    return name;
  };
  scratch("a.md", dead, mark(me.ns, 77));                     // its writer ended
  scratch("agents.json", live, mark(me.ns, live_start + 1));  // its id was handed out again
  scratch("inbox.json", dead, mark(me.ns + 1, 77), true);     // another namespace, long idle
  scratch("old.md", dead, "1f", true);                        // an older name, long idle
  std::vector<std::string> kept = {scratch("b.md", live, mark(me.ns, live_start)),
                                   scratch("c.md", me.pid, mark(me.ns, me.start)),
                                   scratch("d.json", dead, mark(me.ns + 1, 77)),
                                   scratch("e.md", dead, "1f"),
                                   ".norva-write-0123456789abcdef",
                                   "notes.md.tmp-1-1",
                                   "z.md"};
  for (const auto& name : kept) {
    if (!fs::exists(folder / name)) write_text(folder / name, "user");
  }
  ASSERT_TRUE(replace_file(folder / "z.md", "saved"));
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names(folder), kept);
}

}  // namespace
}  // namespace norva
