#pragma once

// How command bodies reach the brain server. In use this is `tovak::is_up` and
// `tovak::call_timeout`; a test puts a scripted server in their place for its own lifetime.
//
// A command that only forwards ("ask whether it is up, call one operation, answer the data, else
// a fixed reply") is a row of commands/frame.h, never a body. What is here is for the bodies that
// do local work around a call: the up-check, the call itself with the operation table's timeout
// (tovak/ops.h) unless the caller names one, and the data or nothing:
//
//   if (auto data = brain::ask_keyed({"memories_list", body, timeout}, "memories")) ...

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

// Why calls to the brain server fail although it runs, from a failed call's error: the library
// that carries the calls could not be loaded, a request could not be sent, an answer could not be
// read. Nothing when the server itself answered with an error.
std::optional<std::string> link_failure(std::string_view error);

// The link's last failure, kept until a call goes through (`keep_link_failure(std::nullopt)`).
// A new one is said on standard error and in the brain server's log once, not at every call.
void keep_link_failure(std::optional<std::string> failure);
std::optional<std::string> last_link_failure();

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
