/*
 * Runs a command's body so that a throw becomes a crash record and a reply instead of leaving the
 * call. run_guarded takes a task number, lets the test hook throw first, then runs the body;
 * whatever is caught is recorded, described with the task number and shaped by background_failure
 * to suit the command's runner. The task counter and the hook's list are shared by all threads.
 */
#include "ipc/runners.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "core/panic.h"
#include "crash/crash.h"

namespace ipc {

namespace {

// Quotes a message the way the failure text shows it: inner quotes, backslashes and control
// characters escaped with a backslash.
std::string quoted(const std::string& message) {
  std::string out = "\"";
  for (unsigned char c : message) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// Test hook: NORVA_TEST_PANIC="name=message;other" makes those bodies die before they run
// ("other" without a message dies with a value that is not text). Read once; absent in use.
struct InjectedPanic {
  std::string command;
  std::optional<std::string> message;
};

const std::vector<InjectedPanic>& injected_panics() {
  static const std::vector<InjectedPanic> list = [] {
    std::vector<InjectedPanic> out;
    const char* env = std::getenv("NORVA_TEST_PANIC");
    if (!env) return out;
    std::string_view rest(env);
    while (!rest.empty()) {
      auto end = rest.find(';');
      std::string_view item = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (item.empty()) continue;
      // Splits at the first '=', so a message may contain '=' but not ';'. "a=b=c;d" gives a with
      // the message "b=c", and d with none.
      auto eq = item.find('=');
      InjectedPanic entry;
      entry.command = std::string(item.substr(0, eq));
      if (eq != std::string_view::npos) entry.message = std::string(item.substr(eq + 1));
      out.push_back(std::move(entry));
    }
    return out;
  }();
  return list;
}

struct NonTextPanic {};

void die_if_injected(const std::string& command) {
  for (const auto& entry : injected_panics()) {
    if (entry.command != command) continue;
    if (entry.message) norva::panic(*entry.message);
    throw NonTextPanic{};
  }
}

Reply background_failure(Runner runner, const std::string& description) {
  std::string text = std::string(kBackgroundFailed) + description;
  switch (runner) {
    case Runner::off_thread:
      return to_reply(Json{{"error", text}, {"unavailable", true}});
    // The one shape that leaves out the kBackgroundFailed prefix.
    case Runner::preview_thumb:
      return to_reply(Json{{"error", description}, {"ok", false}});
    case Runner::off_thread_result:
    case Runner::off_thread_typed:
    case Runner::none:
      break;
  }
  return Reply::reject(text);
}

}  // namespace

std::uint64_t next_task_id() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

std::string describe_panic(std::uint64_t task_id, const std::string* message) {
  std::string text = "task " + std::to_string(task_id) + " panicked";
  if (message) text += " with message " + quoted(*message);
  return text;
}

Reply run_guarded(const Command& command, const Payload& payload) {
  // Taken before the body runs, so successful runs use up numbers as well and those in failure
  // texts can have gaps.
  std::uint64_t task_id = next_task_id();
  try {
    if (!injected_panics().empty()) die_if_injected(command.name);
    return command.read_and_run(payload);
  } catch (...) {
    // Must stay inside the handler, where there is a current exception to read.
    crash::Fatal fatal = crash::fatal_from_current_exception();
    crash::record(fatal);
    return background_failure(
        command.runner, describe_panic(task_id, fatal.has_message ? &fatal.message : nullptr));
  }
}

}  // namespace ipc
