#include "tovak/link.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "core/blocking_pool.h"
#include "core/curl_library.h"
#include "core/fd.h"
#include "core/home.h"
#include "core/spawn.h"
#include "core/text.h"
#include "tovak/call.h"
#include "tovak/which_node.h"

extern char** environ;

namespace tovak {

namespace {

constexpr std::size_t kReadBuffer = 8192;
// Finding the server and spawning it come before the ready wait's own clock starts; callers
// waiting for a background start allow them this much on top of that wait.
constexpr std::chrono::seconds kSpawnAllowance{5};
// A line longer than this cannot be a ready line worth reading; it is skipped to its end rather
// than held in memory.
constexpr std::size_t kLongestLine = 1 << 20;

std::string_view entry_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

void set_entry(Environment& env, std::string_view name, std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  for (auto& existing : env) {
    if (entry_name(existing) == name) {
      existing = std::move(entry);
      return;
    }
  }
  env.push_back(std::move(entry));
}

std::optional<std::string> non_blank(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view trimmed = norva::trim_ws(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A built-in client value reaches the child unless the application's environment already holds a
// usable one, which then wins.
void apply_client_value(Environment& env, const Environment& parent, std::string_view name,
                        const std::optional<std::string>& builtin) {
  if (!builtin || !norva::is_valid_utf8(*builtin)) return;
  auto value = non_blank(builtin);
  if (!value) return;
  auto inherited = env_get(parent, name);
  if (inherited && norva::is_valid_utf8(*inherited) && !norva::trim_ws(*inherited).empty()) return;
  set_entry(env, name, *value);
}

std::optional<std::uint64_t> positive_ms(const Environment& env, std::string_view name) {
  auto text = env_get(env, name);
  if (!text || text->empty() || text->size() > 9) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value == 0) return std::nullopt;
  return value;
}

int open_log(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

ssize_t read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// Copies the server's error output into the log, one line at a time, until the stream ends. A
// line that is not UTF-8 is written with its bad bytes replaced: stopping would leave the server
// writing into a pipe nobody reads.
void pipe_stderr_to_log(std::filesystem::path log_path, int fd) {
  int log = open_log(log_path);
  std::string pending;
  char buffer[kReadBuffer];
  auto emit = [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (log < 0) return;
    std::string out = norva::is_valid_utf8(line) ? std::string(line) : norva::lossy_utf8(line);
    out += '\n';
    norva::write_all(log, out);
  };
  for (;;) {
    ssize_t n = read_some(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      emit(std::string_view(pending).substr(start, nl - start));
    }
    pending.erase(0, start);
    // An endless line is written in pieces rather than held.
    if (pending.size() > kLongestLine) {
      if (log >= 0) norva::write_all(log, pending);
      pending.clear();
    }
  }
  if (!pending.empty()) emit(pending);
  if (log >= 0) ::close(log);
  ::close(fd);
}

// Reads and drops whatever the server writes after its ready line so that it never stalls on a
// full pipe.
void drain_stdout(int fd) {
  char buffer[kReadBuffer];
  while (read_some(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
}

// How the wait for the ready line ended.
enum class WaitEnd { ready, closed, not_utf8, read_failed, deadline };

struct ReadyWait {
  WaitEnd end = WaitEnd::deadline;
  std::optional<Endpoint> endpoint;
};

// Reads lines of the child's output until a valid ready line, the end of the stream, a read
// failure, a line that is not UTF-8, or the deadline. Never blocks past the deadline.
ReadyWait wait_for_ready(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string pending;
  bool skipping = false;  // inside a line too long to keep
  char buffer[kReadBuffer];
  ReadyWait result;
  // Answers whether the wait should stop.
  auto take_line = [&result](std::string_view line) {
    if (!norva::is_valid_utf8(line)) {
      result.end = WaitEnd::not_utf8;
      return true;
    }
    result.endpoint = parse_ready_line(line);
    if (result.endpoint) result.end = WaitEnd::ready;
    return result.endpoint.has_value();
  };
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return ReadyWait{WaitEnd::deadline, std::nullopt};
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return ReadyWait{WaitEnd::read_failed, std::nullopt};
    }
    if (ready == 0) continue;  // the loop head checks the deadline
    ssize_t n = read_some(fd, buffer, sizeof buffer);
    if (n <= 0) {
      // The end of the stream: a last line without its line end still counts.
      if (n == 0 && !skipping && !pending.empty() && take_line(pending)) return result;
      return ReadyWait{n == 0 ? WaitEnd::closed : WaitEnd::read_failed, std::nullopt};
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      if (skipping) {
        skipping = false;
        continue;
      }
      if (take_line(std::string_view(pending).substr(start, nl + 1 - start))) return result;
    }
    pending.erase(0, start);
    if (pending.size() > kLongestLine) {
      pending.clear();
      skipping = true;
    }
  }
}

// How the child ended, when it has: looked at without reaping it, so that the watchdog still
// sees the exit and restarts the server. A child whose output has just closed may need a moment
// to become waitable; `grace` bounds that moment.
std::optional<std::string> ended_how(pid_t pid, std::chrono::milliseconds grace) {
  auto until = std::chrono::steady_clock::now() + grace;
  for (;;) {
    siginfo_t info{};
    int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc == 0 && info.si_pid == pid) {
      if (info.si_code == CLD_EXITED) return "exited with status " + std::to_string(info.si_status);
      return "was killed by signal " + std::to_string(info.si_status) + " (" +
             ::strsignal(info.si_status) + ")";
    }
    if ((rc != 0 && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string duration_text(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
  return std::to_string(wait.count()) + " ms";
}

// Why a start that spawned its child got no ready line.
std::string no_ready_line_text(const ReadyWait& wait, pid_t pid, std::chrono::milliseconds bound) {
  if (auto ended = ended_how(pid, wait.end == WaitEnd::closed ? std::chrono::milliseconds(250)
                                                              : std::chrono::milliseconds(0))) {
    return "the brain server " + *ended + " before its ready line";
  }
  std::string why;
  switch (wait.end) {
    case WaitEnd::closed:
      why = "closed its output without a ready line";
      break;
    case WaitEnd::not_utf8:
      why = "wrote a line that is not UTF-8 before its ready line";
      break;
    case WaitEnd::read_failed:
      why = "could not be read from before its ready line";
      break;
    case WaitEnd::deadline:
    case WaitEnd::ready:
      why = "printed no ready line within " + duration_text(bound);
      break;
  }
  return "the brain server " + why + "; it keeps running, unreachable";
}

struct Spawned {
  pid_t pid;
  int out;
  int err;
};

// Spawns the runtime with the script as its one argument, in a process group of its own, with
// standard output and error on pipes whose other ends close on exec.
norva::Result<Spawned> spawn_child(const ServerPaths& paths, const Environment& env) {
  auto no_pipe = [] {
    return norva::error(std::string("could not start the brain server: ") + std::strerror(errno));
  };
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return no_pipe();
  if (::pipe2(err, O_CLOEXEC) != 0) {
    auto failed = no_pipe();
    ::close(out[0]);
    ::close(out[1]);
    return failed;
  }
  auto close_all = [&] {
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
  };

  norva::SpawnSpec spec;
  spec.argv = {paths.node, paths.entry};
  spec.stdout_fd = out[1];
  spec.stderr_fd = err[1];
  spec.group = norva::ProcessGroup::own_group;
  spec.env = &env;
  // The kernel ends the server with the application, whatever way the application ends.
  spec.die_with_parent = true;
  norva::Spawned started = norva::spawn_process(spec);
  pid_t pid = started.pid;
  int rc = paths.node.empty() ? ENOENT : started.error;
  if (rc != 0) {
    close_all();
    return norva::error("could not start the brain server (" + paths.node + " " + paths.entry +
                        "): " + std::strerror(rc));
  }
  ::close(out[1]);
  ::close(err[1]);
  return Spawned{pid, out[0], err[0]};
}

void kill_and_reap(pid_t pid) {
  if (::kill(-pid, SIGKILL) != 0) ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Whether the child has ended, leaving it unreaped: while it is a zombie its pid, and so its
// process group's id, cannot be handed to anyone else.
bool ended_unreaped(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno != EINTR;
  return info.si_pid == pid;
}

// The server holds memories and records not yet written: it is asked to end first and given
// `grace` to write them. Whatever is still running then (the server itself, or anything it left
// in its group) is killed.
void stop_and_reap(pid_t pid, std::chrono::milliseconds grace) {
  ::kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + grace;
  while (!ended_unreaped(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill_and_reap(pid);
}

// Makes the data folder and its missing parents; the folder itself is private.
void make_data_dir(const std::filesystem::path& dir) {
  std::error_code ignored;
  if (dir.has_parent_path()) std::filesystem::create_directories(dir.parent_path(), ignored);
  ::mkdir(dir.c_str(), 0700);
}

void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

template <typename F>
bool start_thread(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

Environment current_environment() {
  Environment env;
  for (char** entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  return env;
}

std::optional<std::string> env_get(const Environment& env, std::string_view name) {
  for (const auto& entry : env) {
    auto eq = entry.find('=');
    if (eq != std::string::npos && std::string_view(entry).substr(0, eq) == name)
      return entry.substr(eq + 1);
  }
  return std::nullopt;
}

norva::Result<ServerPaths> find_server(
    const Environment& env, const std::filesystem::path& checkout,
    const std::function<std::optional<std::string>()>& which_node,
    std::string_view runtime_places) {
  auto node = env_get(env, "NORVA_TOVAK_NODE");
  auto entry = env_get(env, "NORVA_TOVAK_ENTRY");
  if (node && entry && norva::is_valid_utf8(*node) && norva::is_valid_utf8(*entry))
    return ServerPaths{*node, *entry};

  auto script = checkout / "tovak" / "server.js";
  std::error_code ec;
  if (!std::filesystem::exists(script, ec)) {
    return norva::error(
        "no brain server found: NORVA_TOVAK_NODE and NORVA_TOVAK_ENTRY are not both set, and " +
        norva::lossy_utf8(script.string()) + " does not exist");
  }
  auto runtime = which_node();
  if (!runtime) {
    return norva::error("no JavaScript runtime found for the brain server; tried " +
                        std::string(runtime_places));
  }
  return ServerPaths{*runtime, script.string()};
}

std::optional<ServerPaths> resolve_server(
    const Environment& env, const std::filesystem::path& checkout,
    const std::function<std::optional<std::string>()>& which_node) {
  auto found = find_server(env, checkout, which_node, "");
  if (!found) return std::nullopt;
  return *found;
}

namespace {

// The places `brain::which_node` looks, for the message that says none had a runtime.
std::string runtime_places() {
  std::string places = norva::lossy_utf8((norva::home() / ".nvm" / "versions" / "node").string()) +
                       "/<version 18 or later>/bin/node";
  for (const auto& place : brain::node_fallbacks()) places += ", " + place;
  return places;
}

norva::Result<ServerPaths> find_installed_server(const Environment& env) {
  return find_server(
      env, NORVA_SOURCE_DIR, [] { return brain::which_node(); }, runtime_places());
}

}  // namespace

std::optional<ServerPaths> resolve_server() {
  auto found = find_installed_server(current_environment());
  if (!found) return std::nullopt;
  return *found;
}

BuiltinClient builtin_client() {
  BuiltinClient client;
#ifdef NORVA_BUILTIN_GOOGLE_CLIENT_ID
  client.id = NORVA_BUILTIN_GOOGLE_CLIENT_ID;
#endif
#ifdef NORVA_BUILTIN_GOOGLE_CLIENT_SECRET
  client.secret = NORVA_BUILTIN_GOOGLE_CLIENT_SECRET;
#endif
  return client;
}

Environment child_environment(const Environment& parent, const std::filesystem::path& data_dir,
                              const std::optional<std::string>& app_version,
                              const BuiltinClient& client) {
  Environment env = parent;
  set_entry(env, "NORVA_HOME", data_dir.string());
  if (app_version) set_entry(env, "NORVA_APP_VERSION", *app_version);
  apply_client_value(env, parent, "NORVA_GOOGLE_CLIENT_ID", client.id);
  apply_client_value(env, parent, "NORVA_GOOGLE_CLIENT_SECRET", client.secret);
  // OLLAMA_HOST reaches the child as the application holds it; a blank one changes nothing.
  return env;
}

Timing timing_from(const Environment& env) {
  Timing timing;
  auto test = env_get(env, "NORVA_TOVAK_TEST");
  if (!test || test->empty()) return timing;
  if (auto ms = positive_ms(env, "NORVA_TOVAK_TEST_WATCH_MS"))
    timing.watch_interval = std::chrono::milliseconds(*ms);
  if (auto ms = positive_ms(env, "NORVA_TOVAK_TEST_BACKOFF_MS"))
    timing.backoff_unit = std::chrono::milliseconds(*ms);
  if (auto ms = positive_ms(env, "NORVA_TOVAK_TEST_READY_MS"))
    timing.ready_wait = std::chrono::milliseconds(*ms);
  return timing;
}

// --- Link -----------------------------------------------------------------------------------

Link::Link(Options options) : options_(std::move(options)) {
  if (!options_.resolve) options_.resolve = find_installed_server;
  if (!options_.data_dir) options_.data_dir = [] { return norva::data_dir(); };
}

std::shared_ptr<Link> Link::create(Options options) {
  return std::shared_ptr<Link>(new Link(std::move(options)));
}

// Settles the background start when its run ends, whichever way it ends, and wakes every caller
// waiting for it.
class Link::PendingStart {
 public:
  explicit PendingStart(Link& link) : link_(link) {}
  ~PendingStart() {
    {
      std::lock_guard lock(link_.pending_mutex_);
      link_.start_pending_ = false;
    }
    link_.pending_settled_.notify_all();
  }
  PendingStart(const PendingStart&) = delete;
  PendingStart& operator=(const PendingStart&) = delete;

 private:
  Link& link_;
};

void Link::keep_start_values(std::string_view version) {
  ignore_sigpipe_once();
  std::lock_guard lock(version_mutex_);
  if (!version.empty() && !app_version_) app_version_ = std::string(version);
  environment_ = current_environment();
}

void Link::start(std::string_view version) {
  keep_start_values(version);
  start_child();
}

void Link::start_in_background(std::string_view version) {
  // Taken here, on the caller's thread: the environment is read before any worker could race a
  // change of it.
  keep_start_values(version);
  {
    std::lock_guard lock(pending_mutex_);
    start_pending_ = true;
    pending_until_ =
        std::chrono::steady_clock::now() + options_.timing.ready_wait + kSpawnAllowance;
  }
  // Whichever of the worker and this thread claims the start runs it, once.
  auto claimed = std::make_shared<std::atomic<bool>>(false);
  auto run = [self = shared_from_this(), claimed] {
    if (claimed->exchange(true)) return;
    {
      PendingStart settles(*self);
      self->start_child();
    }
    // Every call to the server goes through libcurl, opened on its first use with its TLS chain:
    // tens of milliseconds that the application's first call, which follows the start closely,
    // would otherwise wait for. Opened here, while the caller is still getting ready.
    if (self->is_up()) (void)norva::curl_library();
  };
  try {
    norva::BlockingPool::shared().submit(run);
  } catch (const std::system_error&) {
    // No worker to be had: the start runs here, as a blocking start would.
    run();
  }
}

void Link::await_start() const {
  std::unique_lock lock(pending_mutex_);
  pending_settled_.wait_until(lock, pending_until_, [this] { return !start_pending_; });
}

void Link::start_child() {
  if (shutting_down_.load()) return;
  Environment parent;
  std::optional<std::string> version;
  {
    std::lock_guard lock(version_mutex_);
    parent = environment_ ? *environment_ : current_environment();
    version = app_version_;
  }
  auto data = options_.data_dir();
  make_data_dir(data);
  auto log = data / std::string(kLogName);
  {
    std::lock_guard lock(version_mutex_);
    log_path_ = log;
  }
  std::error_code ec;
  auto size = std::filesystem::file_size(log, ec);
  if (!ec && size > kLogLimitBytes) std::filesystem::remove(log, ec);

  auto paths = options_.resolve(parent);
  if (!paths) return report(log, paths.error());
  auto child = spawn_child(*paths, child_environment(parent, data, version, options_.client));
  if (!child) return report(log, child.error());
  {
    // Known to shutdown from here on, so that an exit during the wait cannot leave it behind.
    std::lock_guard lock(child_mutex_);
    starting_ = child->pid;
    // A shutdown that came before the child was known here found nothing to end; ending it now
    // keeps this start from waiting out the whole ready wait.
    if (shutting_down_.load()) ::kill(-child->pid, SIGKILL);
  }

  int err_fd = child->err;
  if (!start_thread([log, err_fd] { pipe_stderr_to_log(log, err_fd); })) ::close(err_fd);

  auto deadline = std::chrono::steady_clock::now() + options_.timing.ready_wait;
  ReadyWait wait = wait_for_ready(child->out, deadline);
  if (wait.endpoint) {
    std::lock_guard lock(handle_mutex_);
    token_ = std::move(wait.endpoint->token);
    port_ = wait.endpoint->port;
  }

  int out_fd = child->out;
  if (!start_thread([out_fd] { drain_stdout(out_fd); })) ::close(out_fd);

  {
    std::lock_guard lock(child_mutex_);
    starting_.reset();
    // A shutdown that came while this start waited must not leave a server running unwatched.
    if (shutting_down_.load()) {
      kill_and_reap(child->pid);
      return;
    }
    child_ = child->pid;
  }
  if (!wait.endpoint) {
    std::string why = no_ready_line_text(wait, child->pid, options_.timing.ready_wait);
    if (!shutting_down_.load()) report(log, why);
  }
  start_thread([self = shared_from_this(), log] { self->watch(log); });
}

void Link::report(const std::filesystem::path& log, std::string_view reason) const {
  std::string text(reason);
  std::string where = norva::lossy_utf8(log.string());
  norva::write_all(STDERR_FILENO, "norva: " + text + " (log: " + where + ")\n");
  int fd = open_log(log);
  if (fd < 0) return;
  norva::write_all(fd, "[tovak] " + text + "\n");
  ::close(fd);
}

bool Link::sleep_unless_shutdown(std::chrono::milliseconds duration) {
  std::unique_lock lock(sleep_mutex_);
  return !sleep_wake_.wait_for(lock, duration, [this] { return shutting_down_.load(); });
}

void Link::watch(std::filesystem::path log_path) {
  for (;;) {
    if (!sleep_unless_shutdown(options_.timing.watch_interval)) return;
    bool exited = false;
    {
      std::lock_guard lock(child_mutex_);
      if (!child_) {
        exited = true;
      } else {
        int status = 0;
        pid_t r = ::waitpid(*child_, &status, WNOHANG);
        if (r == *child_) {
          // Reaped here: the handle goes at once so no one signals a pid that may be reused.
          exited = true;
          child_.reset();
        }
      }
    }
    if (!exited) continue;
    if (shutting_down_.load()) return;
    {
      std::lock_guard lock(handle_mutex_);
      token_.reset();
    }
    std::uint32_t n = restarts_.fetch_add(1);
    if (n >= kRestartLimit) return;
    int log = open_log(log_path);
    if (log >= 0) {
      norva::write_all(log, "[tovak] tovak exited unexpectedly (restart " + std::to_string(n + 1) +
                                " of " + std::to_string(kRestartLimit) + ")\n");
      ::close(log);
    }
    auto units = std::min<std::uint32_t>(n, 10) + 1;
    if (!sleep_unless_shutdown(options_.timing.backoff_unit * units)) return;
    start_child();
    return;
  }
}

void Link::shutdown() {
  {
    std::lock_guard lock(sleep_mutex_);
    shutting_down_.store(true);
  }
  sleep_wake_.notify_all();
  std::lock_guard lock(child_mutex_);
  if (child_) {
    stop_and_reap(*child_, options_.timing.stop_grace);
    child_.reset();
  }
  // A start still waiting for its ready line sees its output end and reaps the child itself.
  if (starting_) ::kill(-*starting_, SIGKILL);
}

bool Link::is_up() const {
  std::lock_guard lock(handle_mutex_);
  return token_.has_value();
}

std::optional<Endpoint> Link::endpoint() const {
  std::lock_guard lock(handle_mutex_);
  if (!token_) return std::nullopt;
  return Endpoint{port_, *token_};
}

std::optional<pid_t> Link::child_pid() const {
  std::lock_guard lock(child_mutex_);
  return child_;
}

std::filesystem::path Link::log_path() const {
  std::lock_guard lock(version_mutex_);
  return log_path_;
}

norva::Result<norva::Json> Link::call_timeout(std::string_view op, const norva::Json& body,
                                              std::uint64_t timeout_s) const {
  await_start();
  auto target = endpoint();
  if (!target) return norva::error(std::string(kNotRunning));
  return post(*target, op, body, timeout_s);
}

Link& link() {
  static std::shared_ptr<Link>* const process_link = [] {
    Link::Options options;
    options.timing = timing_from(current_environment());
    options.client = builtin_client();
    return new std::shared_ptr<Link>(Link::create(std::move(options)));
  }();
  return **process_link;
}

void start(std::string_view version) { link().start(version); }

void start_in_background(std::string_view version) { link().start_in_background(version); }

void shutdown() { link().shutdown(); }

}  // namespace tovak
