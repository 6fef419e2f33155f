#pragma once

// For the command tests: a registered command run the way the dispatcher runs it, its reply as
// the interface receives it, scripted brain-server replies, and the text of an argument refusal.

#include <string>
#include <string_view>

#include "brain/link.h"
#include "core/json.h"
#include "ipc/command.h"

namespace testing_support {

// Arguments read, then the body under its runner; a name nobody registered fails the test and
// answers the rejection "not registered".
ipc::Reply run_command(std::string_view name, const norva::Json& args);

// The reply's value, failing the test when the call is rejected (then "unparsed").
norva::Json reply_value(std::string_view name, const norva::Json& args);

// The reply as compact text with sorted keys; a rejection reads "rejected: <text>".
std::string reply_text(std::string_view name, const norva::Json& args);

// JSON written as text in a table, so that 7.0 stays a float; text that does not parse fails the
// test and reads as null.
norva::Json parsed(std::string_view text);

// A scripted server that answers every call with `value`, or fails every call with `text`.
brain::FakeServerForTesting::Reply answering(norva::Json value);
brain::FakeServerForTesting::Reply failing(std::string text);

// What a call whose argument `key` is refused answers before anything is sent, in the form
// "reject invalid args `<key>` for command `<command>`: <reason>".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace testing_support
