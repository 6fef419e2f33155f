#pragma once

// The brain server as a child process: started with its environment, its ready line read within a
// bounded wait, its error output copied to `tovak.log`, watched and restarted after an unexpected
// exit (at most 12 times in the life of the link), asked to end at shutdown (SIGTERM, so that it
// can write out what it holds) and killed with its process group once it has or a bound has passed.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "tovak/ready_line.h"

namespace tovak {

inline constexpr std::uint32_t kRestartLimit = 12;
inline constexpr std::uintmax_t kLogLimitBytes = 2'000'000;
inline constexpr std::string_view kLogName = "tovak.log";

// The process environment as "NAME=value" entries, taken once so that every start of the child
// (restarts included, which run on a watchdog thread) reads the same values without touching the
// live environment.
using Environment = std::vector<std::string>;
Environment current_environment();
std::optional<std::string> env_get(const Environment& env, std::string_view name);

// The runtime and the script of the brain server.
struct ServerPaths {
  std::string node;
  std::string entry;
  friend bool operator==(const ServerPaths&, const ServerPaths&) = default;
};

// Where the child's program and script are: NORVA_TOVAK_NODE and NORVA_TOVAK_ENTRY when both are
// set as UTF-8 text, else the checkout's `tovak/server.js` with a runtime found on the machine.
std::optional<ServerPaths> resolve_server();
std::optional<ServerPaths> resolve_server(
    const Environment& env, const std::filesystem::path& checkout,
    const std::function<std::optional<std::string>()>& which_node);

// The same search, answering why nothing was found: the places tried.
norva::Result<ServerPaths> find_server(
    const Environment& env, const std::filesystem::path& checkout,
    const std::function<std::optional<std::string>()>& which_node, std::string_view runtime_places);

// The Google OAuth client values the build carries, if any. They are settings of the build and
// never written in the source.
struct BuiltinClient {
  std::optional<std::string> id;
  std::optional<std::string> secret;
};
BuiltinClient builtin_client();

// The child's environment: the application's own with NORVA_HOME, NORVA_APP_VERSION and the OAuth
// client values set as the brain server expects them.
Environment child_environment(const Environment& parent, const std::filesystem::path& data_dir,
                              const std::optional<std::string>& app_version,
                              const BuiltinClient& client);

struct Timing {
  std::chrono::milliseconds watch_interval{1500};  // how often the watchdog polls the child
  std::chrono::milliseconds backoff_unit{500};     // restart n waits (min(n, 10) + 1) units
  std::chrono::milliseconds ready_wait{15000};     // the longest a start waits for the ready line
  std::chrono::milliseconds stop_grace{5000};      // the longest shutdown waits after SIGTERM
};

// The default timing; when NORVA_TOVAK_TEST is set, NORVA_TOVAK_TEST_WATCH_MS,
// NORVA_TOVAK_TEST_BACKOFF_MS and NORVA_TOVAK_TEST_READY_MS shorten it for the end-to-end tests.
Timing timing_from(const Environment& env);

class Link : public std::enable_shared_from_this<Link> {
 public:
  struct Options {
    Timing timing;
    // Where the server is, or why it is nowhere; `find_server` over the environment of the
    // start when absent.
    std::function<norva::Result<ServerPaths>(const Environment&)> resolve;
    // The data folder; `norva::data_dir` when absent.
    std::function<std::filesystem::path()> data_dir;
    BuiltinClient client;
  };

  static std::shared_ptr<Link> create(Options options);

  // Starts one child with its three threads and waits for its ready line (bounded). `version`,
  // when not empty, is kept once and passed to every later start as NORVA_APP_VERSION. A start
  // that finds no server, cannot spawn it, or gets no ready line says why on standard error and
  // in the log.
  void start(std::string_view version);

  // The same first start run on a worker of the blocking pool: returns at once, so that the
  // window's thread goes on drawing while the server starts. Until this start has its ready line
  // (or has given up), `call_timeout` and `await_start` wait for it instead of answering "tovak
  // not running" for a server that is only starting.
  void start_in_background(std::string_view version);

  // Returns once no start begun by `start_in_background` is still waiting for its ready line, or
  // once that start's longest wait has passed. Returns at once when there is none; restarts after
  // an exit are not waited for: a server down is down.
  void await_start() const;

  // Marks the link as shutting down, sends the child SIGTERM and waits (at most `stop_grace`) for
  // it to end, then kills what is left of its process group and reaps the child. The token stays:
  // calls after it fail to connect.
  void shutdown();

  bool is_up() const;
  std::optional<Endpoint> endpoint() const;
  std::uint32_t restarts() const { return restarts_.load(); }
  std::optional<pid_t> child_pid() const;
  std::filesystem::path log_path() const;

  // A call to this link's server, made once a background start has settled; "tovak not
  // running" without a token.
  norva::Result<norva::Json> call_timeout(std::string_view op, const norva::Json& body,
                                          std::uint64_t timeout_s) const;

  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

 private:
  explicit Link(Options options);

  // Takes the version and the environment that every start of the child reads.
  void keep_start_values(std::string_view version);
  void start_child();
  // Says why a start left no server answering: on standard error and in the log.
  void report(const std::filesystem::path& log, std::string_view reason) const;
  void watch(std::filesystem::path log_path);
  // Sleeps `duration` unless shutdown comes first; answers false when it did.
  bool sleep_unless_shutdown(std::chrono::milliseconds duration);

  Options options_;

  mutable std::mutex handle_mutex_;
  std::optional<std::string> token_;
  std::uint16_t port_ = 0;

  mutable std::mutex child_mutex_;
  std::optional<pid_t> child_;
  std::optional<pid_t> starting_;  // spawned, its ready line still awaited

  std::atomic<std::uint32_t> restarts_{0};
  std::atomic<bool> shutting_down_{false};

  mutable std::mutex version_mutex_;
  std::optional<std::string> app_version_;
  std::optional<Environment> environment_;  // the environment of the first start
  std::filesystem::path log_path_;

  std::mutex sleep_mutex_;
  std::condition_variable sleep_wake_;

  // The start begun by `start_in_background`, while it waits for its ready line.
  class PendingStart;
  mutable std::mutex pending_mutex_;
  mutable std::condition_variable pending_settled_;
  bool start_pending_ = false;
  std::chrono::steady_clock::time_point pending_until_{};
};

// The process-wide link that the commands use.
Link& link();

void start(std::string_view version);
void start_in_background(std::string_view version);
void shutdown();

}  // namespace tovak
