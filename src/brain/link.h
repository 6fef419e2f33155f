#pragma once

// How command bodies reach the brain server. In use this is `tovak::is_up` and
// `tovak::call_timeout`; a test puts a scripted server in their place for its own lifetime.
//
// Nearly every command that asks the server is "ask whether it is up, call one operation, answer
// the data, else a fixed reply". The forwarding calls below are that sentence once, with the
// timeout taken from the operation table (tovak/ops.h) unless the caller names one:
//
//   return brain::forward_or({"memory_graph"}, offline_graph());
//   return brain::forward_or_keyed({"memories_list", body, timeout}, "memories", offline());

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace brain {

using norva::Json;

// One call to one operation. A zero timeout means the operation table's; an operation outside
// the table with no timeout of its own is a programming mistake and throws (the body dies).
struct Call {
  std::string_view op;
  Json body = Json::object();
  std::uint64_t timeout_s = 0;
};

bool server_up();
norva::Result<Json> server_call(const Call& call);
// The timeout a call will use.
std::uint64_t timeout_for(const Call& call);

// The server's data, or nothing when it is down or the call fails: for bodies whose fallback is
// local work rather than a fixed reply.
std::optional<Json> ask(const Call& call);
// As `ask`; data that is not an object holding `key` counts as a failed call.
std::optional<Json> ask_keyed(const Call& call, std::string_view key);

// Down or failed: `offline`. Otherwise the server's data as it came.
Json forward_or(const Call& call, Json offline);

// As `forward_or`; data that is not an object holding `key` counts as a failed call.
Json forward_or_keyed(const Call& call, std::string_view key, Json offline);

// Down: `offline`. Failed: what `on_failure` makes of the call's text.
Json forward_or_else(const Call& call, Json offline,
                     const std::function<Json(const std::string& error)>& on_failure);

// As above, with the down reply made only when the server is down: for a reply that does
// something each time it is given (writes a line), not for a fixed value.
Json forward_or_else(const Call& call, const std::function<Json()>& on_down,
                     const std::function<Json(const std::string& error)>& on_failure);

// Down: `offline`. Failed: {"error": <the call's text>, "ok": false}.
Json forward_or_failure(const Call& call, Json offline);

// No up-check first: a server that is down is a failed call ("tovak not running"), and a failed
// call is {"error": <the call's text>, "ok": false}.
Json call_or_failure(const Call& call);

// For `off_thread_result` bodies. Down: rejected with `down_text`, nothing sent. Failed: rejected
// with `failed_text` when given, else with the call's own text.
norva::Result<Json> forward_or_reject(const Call& call, std::string_view down_text,
                                      std::optional<std::string_view> failed_text = std::nullopt);

// The {"error": text, "ok": false} object that failed calls answer.
Json failure(std::string_view error);

inline constexpr std::string_view kBrainNotRunning =
    "The brain is not running. Start it and try again.";
inline constexpr std::string_view kBrainBusy =
    "The brain is busy finishing a background task. Try again in a moment.";

// The entity edits' call: the server's value as it stands, or {"ok": false, "error": ...} with a
// message the user can act on. Never an error text.
Json entity_write(const Call& call);

// How a failed entity edit reads to the user: the busy message for the texts of a server that is
// slow or going away, the text itself otherwise.
Json entity_write_failure(std::string_view error);

// A scripted brain server for unit tests: `up` answers server_up, `reply` every call. Each call is
// recorded in `calls` (operation, body, timeout). One made inside the life of another stands in
// for it until it goes, so a fixture can keep a server down and a test script one for a while.
class FakeServerForTesting {
 public:
  struct Call {
    std::string op;
    Json body;
    std::uint64_t timeout_seconds = 0;
  };
  using Reply = std::function<norva::Result<Json>(std::string_view op, const Json& body)>;

  FakeServerForTesting(bool up, Reply reply);
  ~FakeServerForTesting();
  FakeServerForTesting(const FakeServerForTesting&) = delete;
  FakeServerForTesting& operator=(const FakeServerForTesting&) = delete;

  bool up;
  Reply reply;
  std::vector<Call> calls;

 private:
  FakeServerForTesting* previous_;
};

}  // namespace brain
