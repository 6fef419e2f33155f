/*
 * Appends a text record to the crash log for an error that is ending the process, or for one a
 * caller has caught. The terminate handler rebuilds the error from the current exception, while
 * the signal handler knows only the signal; both pass through `record` and then hand over to the
 * handlers saved by `install`. Thread-local state supplies the thread's name and ties an abort to
 * the error already recorded.
 */
#include "crash/crash.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/home.h"

namespace crash {

namespace {

thread_local std::string t_thread_name;
// Set once this thread's fatal error has its record: the abort that ends it raises SIGABRT, which
// is the same fatal error and must not leave a second record.
thread_local volatile sig_atomic_t t_recorded = 0;

std::terminate_handler g_previous_terminate = nullptr;
// Indexed by signal number; only the slots of the fatal signals are filled.
struct sigaction g_previous_actions[NSIG];
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// On Linux the main thread's id equals the process id.
bool is_main_thread() { return ::getpid() == static_cast<pid_t>(::syscall(SYS_gettid)); }

long long unix_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 counts as 0.
  return seconds < 0 ? 0 : static_cast<long long>(seconds);
}

void on_terminate() {
  // If recording ends in terminate again on this thread, the second entry skips straight to the
  // previous handler.
  static thread_local bool inside = false;
  if (!inside) {
    inside = true;
    Fatal fatal;
    if (std::current_exception()) {
      fatal = fatal_from_current_exception();
    } else {
      fatal.message = "terminate called without an active exception";
    }
    record(fatal);
    // Must be set before the previous handler runs, since that one usually aborts and so raises
    // SIGABRT.
    t_recorded = 1;
  }
  // Abort follows in case there is no previous handler or it returns.
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void on_fatal_signal(int signo, siginfo_t* info, void* context) {
  // Not everything here is async-signal-safe; the process is going down anyway, and a record
  // that is sometimes lost beats none.
  static volatile sig_atomic_t inside = 0;
  // `inside` is shared by all threads and never cleared, so a fault while recording, or a later
  // signal, goes directly to the previous action.
  if (!inside && !(signo == SIGABRT && t_recorded)) {
    inside = 1;
    Fatal fatal;
    fatal.message =
        std::string("fatal signal ") + std::to_string(signo) + " (" + ::strsignal(signo) + ")";
    record(fatal);
  }
  // SA_SIGINFO tells which handler form was saved. When there is no handler to call, the default
  // action is restored and the signal raised again, so the process ends by the original signal.
  const struct sigaction& previous = g_previous_actions[signo];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) {
      previous.sa_sigaction(signo, info, context);
      return;
    }
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signo);
    return;
  }
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

}  // namespace

std::filesystem::path log_path() { return norva::home() / ".norva" / "logs" / "crash.log"; }

void name_this_thread(std::string_view name) {
  t_thread_name = std::string(name);
  // Linux allows 15 bytes plus the terminator and rejects longer names. Records keep the full
  // name.
  std::string system_name(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), system_name.c_str());
}

std::string this_thread_name() {
  if (!t_thread_name.empty()) return t_thread_name;
  return is_main_thread() ? "main" : "unnamed";
}

std::string format_record(const Fatal& fatal, long long unix_seconds, std::string_view thread) {
  std::string location = "unknown location";
  if (!fatal.where.file.empty()) {
    location = fatal.where.file + ":" + std::to_string(fatal.where.line) + ":" +
               std::to_string(fatal.where.column);
  }
  std::string out = "=== panic at unix " + std::to_string(unix_seconds) + " | ";
  out += kVersionLabel;
  out += " | thread '";
  out += thread;
  out += "'\n";
  out += fatal.has_message ? fatal.message : "non-string panic payload";
  out += "\nat " + location + "\n" + fatal.backtrace + "\n\n";
  return out;
}

void record(const Fatal& fatal) {
  try {
    Fatal full = fatal;
    // A stack carried by a Panic shows where it was thrown, so it is kept; otherwise the stack is
    // taken here.
    if (full.backtrace.empty()) full.backtrace = norva::capture_backtrace(2);
    std::string text = format_record(full, unix_now(), this_thread_name());

    auto path = log_path();
    std::error_code ignored;
    // Two levels up from the log is `.norva`. It is made before `logs`, and a folder that already
    // exists is fine; a real failure shows when the file is opened.
    auto data = path.parent_path().parent_path();
    ::mkdir(data.c_str(), 0700);
    ::mkdir(path.parent_path().c_str(), 0700);
    struct stat info {};
    // A missing log fails stat and skips rotation. Renaming replaces an earlier crash.log.1, so
    // one old generation is kept.
    if (::stat(path.c_str(), &info) == 0 &&
        static_cast<std::uintmax_t>(info.st_size) > kRotateAbove) {
      auto older = path;
      older += ".1";
      ::rename(path.c_str(), older.c_str());
    }
    // O_APPEND puts each write at the current end, and O_NOFOLLOW refuses a symbolic link as the
    // log. The mode applies only when the file is created.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const char* data_ptr = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      // A write may take fewer bytes than asked, so the loop goes on with the rest.
      ssize_t wrote = ::write(fd, data_ptr, left);
      if (wrote <= 0) break;
      data_ptr += wrote;
      left -= static_cast<std::size_t>(wrote);
    }
    ::close(fd);
  } catch (...) {
    // A failure while recording is dropped: the record may be lost, the process is not.
  }
}

Fatal fatal_from_current_exception() {
  Fatal fatal;
  try {
    // Rethrows to find the type, so an exception must be in flight; otherwise this would
    // terminate.
    throw;
  } catch (const norva::Panic& p) {
    fatal.message = p.what();
    fatal.where = p.where();
    fatal.backtrace = p.backtrace();
  } catch (const std::exception& e) {
    fatal.message = e.what();
  } catch (const std::string& s) {
    fatal.message = s;
  } catch (const char* s) {
    // Building a std::string from a null pointer is undefined, so null becomes an empty message.
    fatal.message = s ? s : "";
  } catch (...) {
    fatal.has_message = false;
  }
  return fatal;
}

// Call once per process: a second call would save these handlers as their own predecessors, and
// handing over would loop.
void install() {
  g_previous_terminate = std::set_terminate(on_terminate);
  for (int signo : kFatalSignals) {
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    // SA_ONSTACK runs the handler on the thread's alternate stack if one is set, which a stack
    // overflow needs.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(signo, &action, &g_previous_actions[signo]);
  }
}

}  // namespace crash
