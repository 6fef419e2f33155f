/*
 * Carries calls to the brain server and turns their outcomes into data, nothing, or a JSON error
 * object. `ask`, `ask_keyed` and `entity_write` check `server_up` and then go through
 * `server_call`, which settles the timeout and sends. Both of these consult one process-wide
 * `fake` pointer, so a test can replace the server without its callers changing. Apart from that
 * path, `link_failure` picks out the error texts that concern the link, and `keep_link_failure`
 * remembers the latest under a mutex.
 */
#include "brain/link.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "core/fd.h"
#include "core/panic.h"
#include "core/shared_library.h"
#include "core/text.h"
#include "tovak/call.h"
#include "tovak/link.h"
#include "tovak/ops.h"

namespace brain {

namespace {
std::atomic<FakeServerForTesting*> fake{nullptr};

std::mutex failure_mutex;
std::optional<std::string> kept_failure;

// Said where a start's failure is said: standard error, and the brain server's log beside the
// lines of the server itself.
void say_failure(const std::string& failure) {
  std::filesystem::path log = tovak::link().log_path();
  std::string where =
      log.empty() ? std::string() : " (log: " + norva::lossy_utf8(log.string()) + ")";
  norva::write_all(STDERR_FILENO, "norva: brain server calls fail: " + failure + where + "\n");
  if (log.empty()) return;
  // Appending puts the line at the end even while another process writes to the same log. A
  // symbolic link at this path makes the open fail, and then the line on standard error is all
  // that is said.
  int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  norva::write_all(fd, "[tovak] brain server calls fail: " + failure + "\n");
  ::close(fd);
}
}  // namespace

std::optional<std::string> link_failure(std::string_view error) {
  // A library loaded on first use that cannot be loaded fails every call the same way, in words
  // that name it and say why (core/shared_library.h).
  if (error.find(norva::kCouldNotBeLoaded) != std::string_view::npos) return std::string(error);
  static constexpr std::string_view kLinkTexts[] = {tovak::kDecodeError, tovak::kBuilderError,
                                                    tovak::kBodyBroken};
  for (auto text : kLinkTexts) {
    if (error == text) return std::string(error);
  }
  // Built with an empty url and cut by one character, the text ends where a url would begin, so a
  // single prefix test matches a request to any address.
  std::string sending = tovak::sending_error("");
  sending.pop_back();  // the url's closing parenthesis
  if (error.starts_with(sending)) return std::string(error);
  return std::nullopt;
}

void keep_link_failure(std::optional<std::string> failure) {
  bool is_new = false;
  {
    std::lock_guard lock(failure_mutex);
    // Compared and stored under one lock, so two threads bringing the same failure cannot both
    // find it new. The slow writing waits until the lock is released. Given "x", "x", nothing,
    // "x", the failure is said twice.
    is_new = failure && failure != kept_failure;
    kept_failure = failure;
  }
  if (is_new && fake.load() == nullptr) say_failure(*failure);
}

std::optional<std::string> last_link_failure() {
  std::lock_guard lock(failure_mutex);
  return kept_failure;
}

bool server_up() {
  if (FakeServerForTesting* f = fake.load()) return f->up;
  return tovak::is_up();
}

std::uint64_t timeout_for(const Call& call) {
  if (call.timeout_s != 0) return call.timeout_s;
  if (auto table = tovak::timeout_of(call.op)) return *table;
  norva::panic("operation " + std::string(call.op) + " is not in the operation table");
}

norva::Result<Json> server_call(const Call& call) {
  // Settled before the fake is consulted, so an operation without any timeout panics in tests too.
  // The fake then records the call before reading `up`, which means a call to a down fake still
  // counts.
  std::uint64_t timeout_s = timeout_for(call);
  if (FakeServerForTesting* f = fake.load()) {
    f->calls.push_back({std::string(call.op), call.body, timeout_s});
    if (!f->up) return norva::error(std::string(tovak::kNotRunning));
    return f->reply(call.op, call.body);
  }
  return tovak::call_timeout(call.op, call.body, timeout_s);
}

Json failure(std::string_view error) { return Json{{"error", error}, {"ok", false}}; }

std::optional<Json> ask(const Call& call) {
  if (!server_up()) return std::nullopt;
  auto reply = server_call(call);
  if (!reply) return std::nullopt;
  return std::move(reply).value();
}

std::optional<Json> ask_keyed(const Call& call, std::string_view key) {
  auto data = ask(call);
  if (!data || !data->is_object() || !data->contains(key)) return std::nullopt;
  return data;
}

Json entity_write_failure(std::string_view error) {
  static constexpr std::string_view kBusyMarks[] = {
      "timed out",          "timeout",           "error sending request",
      "Connection refused", "connection closed", "channel closed"};
  // A mark may stand anywhere in the text, but case matters.
  for (auto mark : kBusyMarks) {
    if (error.find(mark) != std::string_view::npos) return failure(kBrainBusy);
  }
  return failure(error);
}

Json entity_write(const Call& call) {
  if (!server_up()) return failure(kBrainNotRunning);
  auto reply = server_call(call);
  if (!reply) return entity_write_failure(reply.error());
  return std::move(reply).value();
}

// `previous_` is the last member declared, so the exchange publishes this fake only once `up`,
// `reply` and `calls` are ready.
FakeServerForTesting::FakeServerForTesting(bool up_, Reply reply_)
    : up(up_), reply(std::move(reply_)), previous_(fake.exchange(this)) {}

// Fakes must go in the reverse order of their making, as nested scopes ensure; otherwise this
// would put back a pointer to one already destroyed.
FakeServerForTesting::~FakeServerForTesting() { fake.store(previous_); }

}  // namespace brain
