#include "core/owner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace norva {
namespace {

TEST(OwnerClock, TheBootOffsetIsReadFromTheOffsetsText) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ticks;
  } cases[] = {
      {"monotonic           0         0\nboottime            0         0\n", 0},
      {"monotonic        3600         0\nboottime        86400         0\n", 8640000},
      {"boottime 2 500000000\n", 250},
      {"boottime -5 0\n", -500},
      {"monotonic 5 0\n", std::nullopt},
      {"boottime x 0\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(boot_offset_of(c.text, 100), c.ticks) << c.text;
}

// A process started in a sandbox of the given kind that reports itself as an owner (and its id as
// this namespace numbers it) through a pipe, then waits to be killed. `holder_below_init` starts
// the reporting process below the sandbox's first one, so that the sandbox outlives it.
struct Sandboxed {
  pid_t middle = -1;  // our child, which made the namespace and reaps what it started
  pid_t outer = -1;   // the reporting process, as this namespace numbers it
  Owner owner;
  std::string skipped;  // why no sandbox could be made here
};

void write_all(int fd, const void* data, std::size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, at, size);
    if (n <= 0) return;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
}

bool read_all(int fd, void* data, std::size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, at, size);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct Report {
  int err = 0;  // the errno of a sandbox that could not be made
  pid_t outer = 0;
  Owner owner;
};

void report_self(int fd) {
  Report r;
  r.owner = self_owner();
  std::array<char, 32> buf{};
  ssize_t n = ::readlink("/proc/self", buf.data(), buf.size() - 1);
  r.outer = n > 0 ? static_cast<pid_t>(std::atoi(buf.data())) : 0;
  write_all(fd, &r, sizeof r);
}

Sandboxed start_sandboxed(int flags, bool holder_below_init) {
  Sandboxed s;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    s.skipped = "no pipe";
    return s;
  }
  s.middle = ::fork();
  if (s.middle == 0) {
    ::close(fds[0]);
    if (::unshare(flags) != 0) {
      Report r;
      r.err = errno;
      write_all(fds[1], &r, sizeof r);
      ::_exit(0);
    }
    if (flags & CLONE_NEWTIME) {
      // A boot clock a day ahead, set before anything lives in the namespace.
      int offsets = ::open("/proc/self/timens_offsets", O_WRONLY | O_CLOEXEC);
      const char line[] = "boottime 86400 0\n";
      if (offsets < 0 || ::write(offsets, line, sizeof line - 1) < 0) {
        Report r;
        r.err = errno;
        write_all(fds[1], &r, sizeof r);
        ::_exit(0);
      }
      ::close(offsets);
    }
    pid_t first = ::fork();  // the namespaces hold from the children on
    if (first == 0) {
      // Ends with its parent, and with it (as a namespace's first process) all of its namespace.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (holder_below_init && ::fork() != 0) {
        for (;;) ::pause();
      }
      report_self(fds[1]);
      for (;;) ::pause();
    }
    ::waitpid(first, nullptr, 0);
    ::_exit(0);
  }
  ::close(fds[1]);
  Report r;
  bool got = read_all(fds[0], &r, sizeof r);
  ::close(fds[0]);
  if (!got || r.err != 0) {
    s.skipped =
        std::string("this machine does not let a test make the namespace: ") + std::strerror(r.err);
    ::waitpid(s.middle, nullptr, 0);
    s.middle = -1;
    return s;
  }
  s.outer = r.outer;
  s.owner = r.owner;
  return s;
}

// Waits until the process has ended, reaped or left a zombie.
void await_end(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 500; ++i) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return;
    std::array<char, 512> buf{};
    std::size_t n = std::fread(buf.data(), 1, buf.size() - 1, f);
    std::fclose(f);
    std::string text(buf.data(), n);
    auto close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z') return;
    ::usleep(10000);
  }
}

void end_sandbox(Sandboxed& s) {
  if (s.middle <= 0) return;
  ::kill(s.outer, SIGKILL);
  ::kill(s.middle, SIGKILL);
  ::waitpid(s.middle, nullptr, 0);
  s.middle = -1;
  await_end(s.outer);
}

// Start times in /proc run a day ahead inside the sandbox; owners are named on the machine's clock
// so that a reader outside judges a live one alive and a dead one gone.
TEST(OwnerState, AnOwnerWhoseBootClockRunsAheadIsJudgedOnTheMachinesClock) {
  Sandboxed s = start_sandboxed(CLONE_NEWTIME, false);
  if (!s.skipped.empty()) GTEST_SKIP() << s.skipped;
  Owner me = self_owner();
  EXPECT_EQ(s.owner.ns, me.ns);
  EXPECT_NE(s.owner.start, 0u);
  EXPECT_LT(s.owner.start, me.start + 8640000) << "the sandbox's day ahead is taken off";
  EXPECT_EQ(owner_state(s.owner), OwnerState::alive);
  Owner later = s.owner;
  later.start += 8640000;  // the start as the sandbox's own clock reads it
  EXPECT_EQ(owner_state(later), OwnerState::gone);
  Owner dead = s.owner;
  end_sandbox(s);
  EXPECT_EQ(owner_state(dead), OwnerState::gone);
}

TEST(OwnerState, AnOwnerOfAnotherProcessIdNamespaceIsLookedForWhereItCanBeSeen) {
  {
    // Its namespace outlives it: its processes show here, and it is not among them once it ended.
    Sandboxed s = start_sandboxed(CLONE_NEWPID, true);
    if (!s.skipped.empty()) GTEST_SKIP() << s.skipped;
    EXPECT_NE(s.owner.ns, self_owner().ns);
    EXPECT_EQ(s.owner.pid, 2);
    EXPECT_EQ(owner_state(s.owner), OwnerState::alive);
    Owner reused = s.owner;
    reused.start += 1;
    EXPECT_EQ(owner_state(reused), OwnerState::gone);
    ::kill(s.outer, SIGKILL);
    await_end(s.outer);
    // Not reaped by the sandbox's first process, which only waits: a zombie, which holds nothing.
    EXPECT_EQ(owner_state(s.owner), OwnerState::gone);
    end_sandbox(s);
  }
  {
    // Its namespace ended with it: nothing of it shows, so it cannot be judged.
    Sandboxed s = start_sandboxed(CLONE_NEWPID, false);
    if (!s.skipped.empty()) GTEST_SKIP() << s.skipped;
    EXPECT_EQ(s.owner.pid, 1);
    EXPECT_EQ(owner_state(s.owner), OwnerState::alive);
    Owner dead = s.owner;
    ::kill(s.outer, SIGKILL);
    ::waitpid(s.middle, nullptr, 0);
    s.middle = -1;
    EXPECT_EQ(owner_state(dead), OwnerState::unknown);
  }
}

}  // namespace
}  // namespace norva
