#pragma once

// Forwarding commands as rows of data. A command that asks the brain server one operation with a
// body made of its arguments, and answers the server's data unchanged or a reply of its own when
// the server is down or the call fails, is a row: this is the one way the core forwards. A row
// says only what differs from one command to the next:
//
//   const ipc::Registration gdrive_list_files_command{forwarder({
//       .name = "gdrive_list_files",
//       .args = {optional_text("query"), optional_integer("page", 1),
//                optional_flag("fresh", false)},
//       .down = offline_refusal(),
//   })};
//
//   const ipc::Registration team_create_command{forwarder({
//       .name = "team_create",
//       .args = {text("name")},
//       .shape = Shape::unguarded,
//   })};
//
// - `args`, in reading order: the key, its kind and what is sent when the argument is absent or
//   null (null unless the row says otherwise; `omitted_when_absent` leaves the key out). Each
//   kind is read by the argument reader of ipc/args.h, so a rejection is its text, and the
//   registration's parameters match the command table.
// - the body sent is an object of every argument under its key (`body` replaces it where a
//   command sends something else); the operation is the command's own name unless `op` names
//   another; the timeout is always the operation table's (tovak/ops.h), never the row's.
// - `shape`: a guarded row asks whether the server is up first and answers `down` without a
//   request, or even a body, when it is not; an unguarded row calls at once, so a server that is
//   down is a failed call with the text "tovak not running".
// - `failed`: what a failed call answers: `same_as_down` (its text dropped; a guarded row's
//   default), `keep_error` ({"error": <the call's text>, "ok": false}; an unguarded row's
//   default), a function of the call's text (and of the arguments, where the reply names them),
//   or `refused(text)`.
// - `down` is a fixed value; a function for a reply that does something each time it is given
//   (a log line) or that is made from the arguments; or `refused(text)`. A row that may refuse
//   runs under `off_thread_result`, and its failed call is refused with the call's own text
//   unless `failed` names another.
// - `needs`: data that is not an object holding this key counts as a failed call, answered as
//   when the server is down.
//
// The forwarding itself is brain/link.h's call; this file only turns a row into a command. A
// command that does local work, or picks its operation from its arguments, is written as a body
// of its own and registered with `ipc::task`, next to the rows of its family. A body that dies is
// the runner's business: the call answers the worker failure object.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "ipc/command.h"

namespace commands {

using norva::Json;

enum class Kind {
  text,               // a string, required
  optional_text,      // a string, or absent / null
  flag,               // true or false, required
  optional_flag,      // true or false, or absent / null
  integer,            // a whole number in the signed 64-bit range, required
  optional_integer,   // a whole number in the signed 64-bit range, or absent / null
  optional_unsigned,  // a whole number from 0 to the unsigned 64-bit range, or absent / null
  optional_number,    // any number, or absent / null
  json,               // any JSON value, null included, required
  optional_json,      // any JSON value but null, or absent / null
  text_list,          // an array of strings, required
  integer_list,       // an array of signed 64-bit whole numbers, required
  json_list,          // an array of any JSON values, required
};

struct Arg {
  std::string_view key{};
  Kind kind = Kind::text;
  // Sent when an optional argument is absent or null.
  Json absent = nullptr;
  // Left out of the body instead when absent or null.
  bool omit_absent = false;
};

inline Arg text(std::string_view key) { return {key, Kind::text}; }
inline Arg optional_text(std::string_view key, Json absent = nullptr) {
  return {key, Kind::optional_text, std::move(absent)};
}
inline Arg flag(std::string_view key) { return {key, Kind::flag}; }
// An optional flag names what is sent when it is absent: a default, or null where the server
// tells "not given" apart.
inline Arg optional_flag(std::string_view key, Json absent) {
  return {key, Kind::optional_flag, std::move(absent)};
}
inline Arg integer(std::string_view key) { return {key, Kind::integer}; }
inline Arg optional_integer(std::string_view key, Json absent = nullptr) {
  return {key, Kind::optional_integer, std::move(absent)};
}
inline Arg optional_unsigned(std::string_view key, Json absent = nullptr) {
  return {key, Kind::optional_unsigned, std::move(absent)};
}
inline Arg optional_number(std::string_view key, Json absent = nullptr) {
  return {key, Kind::optional_number, std::move(absent)};
}
inline Arg json_value(std::string_view key) { return {key, Kind::json}; }
inline Arg optional_json_value(std::string_view key, Json absent = nullptr) {
  return {key, Kind::optional_json, std::move(absent)};
}
inline Arg text_list(std::string_view key) { return {key, Kind::text_list}; }
inline Arg integer_list(std::string_view key) { return {key, Kind::integer_list}; }
inline Arg json_list(std::string_view key) { return {key, Kind::json_list}; }
// The same argument, left out of the body when absent.
inline Arg omitted_when_absent(Arg arg) {
  arg.omit_absent = true;
  return arg;
}

// The arguments of one call as read: each key with its value, or nothing when an optional
// argument was absent or null.
class Args {
 public:
  // `absent` is what the row sends for the key when the value is absent.
  void add(std::string_view key, std::optional<Json> value, Json absent = nullptr);
  // The value read for `key`; nothing when it was absent or is not an argument of the row.
  const Json* find(std::string_view key) const;
  // The value read for `key`, or the row's default for it when absent; null for a key that is
  // not an argument of the row.
  Json value_or_default(std::string_view key) const;

 private:
  struct Value {
    std::string_view key;
    std::optional<Json> value;
    Json absent;
  };
  std::vector<Value> values_;
};

enum class Shape { guarded, unguarded };

struct SameAsDown {};
struct KeepError {};
inline constexpr SameAsDown same_as_down;
inline constexpr KeepError keep_error;
// A rejection of the call with a fixed text.
struct Refusal {
  std::string_view text;
};
inline Refusal refused(std::string_view text) { return Refusal{text}; }

using FailureReply = std::function<Json(const std::string& error)>;
using FailureReplyFromArgs = std::function<Json(const std::string& error, const Args& args)>;
using OnFailure = std::variant<SameAsDown, KeepError, FailureReply, FailureReplyFromArgs, Refusal>;

using DownReply =
    std::variant<Json, std::function<Json()>, std::function<Json(const Args& args)>, Refusal>;

struct Row {
  std::string_view name{};
  std::vector<Arg> args{};
  Shape shape = Shape::guarded;
  // Guarded rows only, and required there.
  std::optional<DownReply> down{};
  // Unset: a guarded row answers its down reply, an unguarded one keeps the error.
  std::optional<OnFailure> failed{};
  // The operation; the command's own name when empty.
  std::string_view op{};
  // The request body; every argument under its key when empty.
  std::function<Json(const Args&)> body{};
  // When set, data that is not an object holding this key counts as a failed call.
  std::string_view needs{};
};

// The fixed replies shared by many rows.
Json offline_refusal();          // {"error": "brain_offline", "ok": false}
Json disconnect_acknowledged();  // {"ok": true}
Json unavailable_refusal();      // {"ok": false, "unavailable": true}

// Reads a row's arguments in order; the first that fails rejects the call with the reader's text.
norva::Result<Args> read_args(const Row& row, const ipc::Payload& payload);

// The body a row sends for arguments read.
Json request_body(const Row& row, const Args& args);

// The command's body: forward, or the row's own reply (a rejection only for a row that refuses).
norva::Result<Json> forward(const Row& row, const Args& args);

// Whether a row may answer a rejection, and so runs under `off_thread_result`.
bool refuses(const Row& row);

// The command a row makes, without registering anything (tests use this for rows of their own).
ipc::Command command_of(Row row);

// `command_of`, with the row kept in `registered_rows` for the checks that run over all of them.
// Pass it to an `ipc::Registration`. Panics on a row that cannot work: a guarded row without a
// down reply, an unguarded one with a down reply it would never give, a row needing a key whose
// failed call would not answer as when the server is down.
ipc::Command forwarder(Row row);

std::vector<std::shared_ptr<const Row>> registered_rows();

}  // namespace commands
