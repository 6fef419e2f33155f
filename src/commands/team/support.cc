// Help and the features the team service opens per account: the support chat and its hand-over to
// a person, the account's feature flags, and the request to open a feature. Every command asks
// whether the server is up first.
//
// The chat keeps a failed call's text: the chat screen shows why a message did not get through,
// and tells a server that is still starting ("unavailable") from one that could not reach the
// support service ("unreachable"). The chat's message and e-mail address are sent, never kept.

#include <string>

#include "commands/frame.h"

namespace commands {
namespace {

// The interface builds the chat's request itself (message, chat, version, platform): it goes to
// the server as it came, whatever JSON it is.
Json the_body_argument(const Args& args) {
  const Json* body = args.find("body");
  return body ? *body : Json();
}

Json chat_starting_up() {
  return Json{{"code", "unavailable"},
              {"error", "Norva is still starting up. Try again in a moment."},
              {"ok", false}};
}

Json chat_unreachable(const std::string& error) {
  return Json{{"code", "unreachable"}, {"error", error}, {"ok", false}};
}

const ipc::Registration support_chat_status_command{forwarder({
    .name = "support_chat_status",
    .down = Json{{"enabled", false}, {"ok", false}},
})};

const ipc::Registration support_chat_command{forwarder({
    .name = "support_chat",
    .args = {json_value("body")},
    .down = chat_starting_up(),
    .failed = chat_unreachable,
    .body = the_body_argument,
})};

const ipc::Registration support_chat_escalate_command{forwarder({
    .name = "support_chat_escalate",
    .args = {json_value("body")},
    .down = chat_starting_up(),
    .failed = chat_unreachable,
    .body = the_body_argument,
})};

const ipc::Registration feature_request_command{forwarder({
    .name = "feature_request",
    .args = {text("featureKey"), optional_text("message", "")},
    .down = Json{{"error", "Access requests are available inside the Norva app."},
                 {"ok", false},
                 {"unavailable", true}},
})};

// Without the server nothing is known of the account: not signed in, no team features, and the
// gated areas offered for request. A server's answer is passed on as it is, never filled in from
// this one, so a flag it leaves out stays out.
Json capabilities_unknown() {
  return Json{{"featureRequests", Json::object()},
              {"features", Json::array()},
              {"flags",
               {{"marketplaceMode", "requestable"},
                {"openaiMode", "requestable"},
                {"teamMode", "requestable"}}},
              {"signedIn", false},
              {"teamFeatures", false}};
}

const ipc::Registration capabilities_command{forwarder({
    .name = "capabilities",
    .down = capabilities_unknown(),
})};

}  // namespace
}  // namespace commands
