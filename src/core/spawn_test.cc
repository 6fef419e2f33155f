/*
 * Starts real programs and checks what spawn_process promises about errors, output, environment,
 * signals and process groups. The parameterised tests run twice, with die_with_parent off and on,
 * since the two settings take different routes to exec and must behave alike. The last test covers
 * only the tied route, where the thread that asks for the child ends first.
 */
#include "core/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "testing/processes.h"
#include "testing/temp_home.h"

namespace norva {
namespace {

using namespace std::chrono_literals;
using testing_support::process_alive;
using testing_support::read_text;
using testing_support::write_text;

// Reaps the child, retrying when a signal interrupts the wait. A child killed by a signal has no
// exit code and gives -1, so it cannot pass for one that exited with 0.
int wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Spawn : public ::testing::TestWithParam<bool> {
 protected:
  SpawnSpec spec(std::vector<std::string> argv) {
    SpawnSpec s;
    s.argv = std::move(argv);
    s.die_with_parent = GetParam();
    return s;
  }
  testing_support::TempHome home_;
};

TEST_P(Spawn, RefusalsAndFailuresGiveTheirErrorNumbers) {
  auto plain = home_.path() / "plain.txt";
  write_text(plain, "not a program");
  ::chmod(plain.c_str(), 0644);
  struct Case {
    std::string name;
    std::vector<std::string> argv;
    int error;
  };
  // The NUL case needs the explicit length 3, as a plain literal would end after the "a". The text
  // file and the folder both exist, so exec refuses them with EACCES rather than ENOENT.
  const std::vector<Case> cases{
      {"empty vector", {}, EINVAL},
      {"empty program", {""}, EINVAL},
      {"NUL byte in an argument", {"true", std::string("a\0b", 3)}, EINVAL},
      {"missing path", {"/nonexistent/norva-node"}, ENOENT},
      {"missing name on PATH", {"norva-no-such-program"}, ENOENT},
      {"file that is not executable", {plain.string()}, EACCES},
      {"folder", {home_.path().string()}, EACCES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Spawned started = spawn_process(spec(c.argv));
    EXPECT_EQ(started.error, c.error);
    EXPECT_EQ(started.pid, -1);
  }
}

TEST_P(Spawn, TheChildGetsItsOutputItsEnvironmentAndCleanSignals) {
  auto out_path = home_.path() / "out";
  int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  // Whatever this process ignores or blocks, the child starts with SIGPIPE at its default and
  // nothing blocked.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> env{"PATH=/usr/bin:/bin", "NORVA_PROBE=seen"};
  // Standard input is /dev/null, so read meets end of file at once and line stays empty. Field 5
  // of the stat file is the process group of the shell itself.
  SpawnSpec s = spec({"sh", "-c",
                      "read line; echo \"in:$line|env:$NORVA_PROBE\"; "
                      "grep -E '^(SigBlk|SigIgn)' /proc/self/status; echo \"pgid:$(cut -d' ' -f5 "
                      "/proc/$$/stat)\""});
  s.env = &env;
  s.stdout_fd = out;
  s.group = ProcessGroup::own_group;
  Spawned started = spawn_process(s);
  ::close(out);
  ASSERT_TRUE(started.ok()) << started.error;
  EXPECT_EQ(wait_exit(started.pid), 0);
  std::string text = read_text(out_path);
  EXPECT_NE(text.find("in:|env:seen\n"), std::string::npos) << text;
  EXPECT_NE(text.find("SigBlk:\t0000000000000000\n"), std::string::npos) << text;
  // Bit 13 is SIGPIPE.
  auto ignored = text.find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos);
  // The label with its tab is 8 characters, and 16 hex digits follow. SIGPIPE is 13, so the bit
  // tested is 1 << 12, or 0x1000.
  unsigned long long mask = std::stoull(text.substr(ignored + 8, 16), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << text;
  EXPECT_NE(text.find("pgid:" + std::to_string(started.pid) + "\n"), std::string::npos)
      << "the child leads its own group: " << text;
}

INSTANTIATE_TEST_SUITE_P(BothWays, Spawn, ::testing::Bool(), [](const auto& info) {
  return info.param ? std::string("DieWithParent") : std::string("Plain");
});

// The kernel ties the parent-death signal to the thread that forked; a child asked for by a
// thread that then ends must live on.
TEST(SpawnDieWithParent, TheChildOutlivesTheThreadThatAskedForIt) {
  Spawned started;
  std::thread asker([&] {
    SpawnSpec s;
    s.argv = {"sleep", "30"};
    s.die_with_parent = true;
    started = spawn_process(s);
  });
  asker.join();
  ASSERT_TRUE(started.ok()) << started.error;
  // A child tied to the ended thread would be killed by now; without the pause the check could run
  // before the signal took effect.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(process_alive(started.pid));
  ::kill(started.pid, SIGKILL);
  ::waitpid(started.pid, nullptr, 0);
}

}  // namespace
}  // namespace norva
