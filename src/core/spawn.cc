#include "core/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

extern char** environ;

namespace norva {

namespace {

std::vector<char*> c_strings(const std::vector<std::string>& items) {
  std::vector<char*> out;
  out.reserve(items.size() + 1);
  for (const auto& item : items) out.push_back(const_cast<char*>(item.c_str()));
  out.push_back(nullptr);
  return out;
}

Spawned posix_spawn_child(const SpawnSpec& spec) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (spec.stdout_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, spec.stdout_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (spec.stderr_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, spec.stderr_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (spec.group == ProcessGroup::own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  } else if (spec.group == ProcessGroup::own_session) {
    flags |= POSIX_SPAWN_SETSID;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> argv = c_strings(spec.argv);
  std::vector<char*> envp;
  if (spec.env) envp = c_strings(*spec.env);
  pid_t pid = -1;
  int rc =
      ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), spec.env ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return Spawned{-1, rc};
  return Spawned{pid, 0};
}

// --- children that die with this process ------------------------------------------------------

// Everything the child needs, made before the fork: between fork and exec the child makes only
// async-signal-safe calls, since another thread may have held the allocator's lock.
struct ForkPlan {
  std::vector<std::string> programs;  // where argv[0] may be, tried in order as execvp would
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::vector<char*> programs_c;
  std::vector<char*> argv;
  std::vector<char*> envp;
  int out = -1;
  int err = -1;
  ProcessGroup group = ProcessGroup::inherit;
  pid_t parent = 0;
};

std::vector<std::string> program_candidates(const std::string& name) {
  if (name.find('/') != std::string::npos) return {name};
  const char* path = std::getenv("PATH");
  std::string_view dirs = path && *path ? path : "/bin:/usr/bin";
  std::vector<std::string> out;
  for (;;) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    out.push_back((dir.empty() ? std::string(".") : std::string(dir)) + "/" + name);
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return out;
}

ForkPlan plan_fork(const SpawnSpec& spec) {
  ForkPlan plan;
  plan.programs = program_candidates(spec.argv[0]);
  plan.args = spec.argv;
  if (spec.env) {
    plan.env = *spec.env;
  } else {
    for (char** entry = environ; entry && *entry; ++entry) plan.env.emplace_back(*entry);
  }
  plan.programs_c = c_strings(plan.programs);
  plan.argv = c_strings(plan.args);
  plan.envp = c_strings(plan.env);
  plan.out = spec.stdout_fd;
  plan.err = spec.stderr_fd;
  plan.group = spec.group;
  plan.parent = ::getpid();
  return plan;
}

void put_on(int fd, int target) {
  if (fd == target) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    return;
  }
  ::dup2(fd, target);
}

void put_null_on(int target, int mode) {
  int fd = ::open("/dev/null", mode);
  if (fd < 0) return;
  put_on(fd, target);
  if (fd != target) ::close(fd);
}

// Runs in the forked child. Signals arrive blocked (the forking thread blocks them all), so no
// handler of the application can run here before the dispositions are reset.
[[noreturn]] void exec_child(const ForkPlan& plan, int report) {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0) continue;
    bool handled =
        (old.sa_flags & SA_SIGINFO) || (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN);
    if (handled || sig == SIGPIPE) {
      struct sigaction plain {};
      plain.sa_handler = SIG_DFL;
      ::sigemptyset(&plain.sa_mask);
      ::sigaction(sig, &plain, nullptr);
    }
  }
  if (plan.group == ProcessGroup::own_group) {
    ::setpgid(0, 0);
  } else if (plan.group == ProcessGroup::own_session) {
    ::setsid();
  }
  // The parent may have died before this line: then the signal was never armed for us.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != plan.parent) ::_exit(127);

  if (plan.out >= 0) {
    put_on(plan.out, 1);
  } else {
    put_null_on(1, O_WRONLY);
  }
  if (plan.err >= 0) {
    put_on(plan.err, 2);
  } else {
    put_null_on(2, O_WRONLY);
  }
  put_null_on(0, O_RDONLY);

  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  int failure = ENOENT;
  bool denied = false;
  for (char* const* program = plan.programs_c.data(); *program; ++program) {
    ::execve(*program, plan.argv.data(), plan.envp.data());
    failure = errno;
    if (failure == EACCES) denied = true;
    if (failure != ENOENT && failure != ENOTDIR && failure != EACCES) break;
  }
  if (denied && (failure == ENOENT || failure == ENOTDIR)) failure = EACCES;
  while (::write(report, &failure, sizeof failure) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

Spawned fork_and_exec(const ForkPlan& plan) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return Spawned{-1, errno};
  pid_t pid = ::fork();
  if (pid < 0) {
    int failure = errno;
    ::close(report[0]);
    ::close(report[1]);
    return Spawned{-1, failure};
  }
  if (pid == 0) exec_child(plan, report[1]);
  ::close(report[1]);
  // The pipe closes on a successful exec; otherwise the child writes why before it exits.
  int failure = 0;
  ssize_t n;
  while ((n = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n != static_cast<ssize_t>(sizeof failure)) return Spawned{pid, 0};
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return Spawned{-1, failure};
}

// One thread for the life of the process that forks every child tied to it. Were the fork made
// on the asking thread, the child would be killed as soon as that thread ended (a restart runs
// on a watchdog thread that ends right after it).
class Forker {
 public:
  static Forker& get() {
    static Forker* const forker = new Forker;  // never destroyed: its thread outlives main
    return *forker;
  }

  Spawned spawn(const ForkPlan& plan) {
    if (!running_) return fork_and_exec(plan);
    std::packaged_task<Spawned()> job([&plan] { return fork_and_exec(plan); });
    auto result = job.get_future();
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  Forker() {
    try {
      std::thread([this] { serve(); }).detach();
      running_ = true;
    } catch (const std::system_error&) {
      // Without the thread the caller forks itself: the child is still tied to a thread.
    }
  }

  void serve() {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, nullptr);
    for (;;) {
      std::packaged_task<Spawned()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  bool running_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Spawned()>> jobs_;
};

}  // namespace

Spawned spawn_process(const SpawnSpec& spec) {
  if (spec.argv.empty() || spec.argv[0].empty()) return Spawned{-1, EINVAL};
  for (const auto& arg : spec.argv) {
    if (arg.find('\0') != std::string::npos) return Spawned{-1, EINVAL};
  }
  if (!spec.die_with_parent) return posix_spawn_child(spec);
  ForkPlan plan = plan_fork(spec);
  return Forker::get().spawn(plan);
}

}  // namespace norva
