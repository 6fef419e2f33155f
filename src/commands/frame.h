#pragma once

// Forwarding commands as rows of data. Most commands of the integrations and of the team service
// are the same sentence: read the arguments, ask the brain server one operation with a body made
// of them, answer its data unchanged, or a reply of the command's own when the server is down or
// the call fails. A row says only what differs from one command to the next:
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
//   registration's parameters match the command table. A flag is never sent as null: an
//   optional flag always names its default.
// - the body sent is an object of every argument under its key (`body` replaces it where a
//   command sends something else); the operation is the command's own name unless `op` names
//   another; the timeout is always the operation table's (tovak/ops.h), never the row's.
// - `shape`: a guarded row asks whether the server is up first and answers `down` without a
//   request when it is not; an unguarded row calls at once, so a server that is down is a failed
//   call with the text "tovak not running".
// - `failed`: what a failed call answers: `same_as_down` (its text dropped; a guarded row's
//   default), `keep_error` ({"error": <the call's text>, "ok": false}; an unguarded row's
//   default) or a function of the call's text.
// - `down` is a fixed value, or a function for a reply that does something each time it is
//   given (a log line).
//
// The forwarding itself is brain/link.h's; this file only turns a row into a command. A command
// that does local work or picks its operation from its arguments is written as a body of its
// own and registered with `ipc::task`, next to the rows of its family. A body that dies is the
// runner's business: the call answers the worker failure object.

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
  text,              // a string, required
  optional_text,     // a string, or absent / null
  flag,              // true or false, required
  optional_flag,     // true or false, or absent / null
  optional_integer,  // a whole number in the signed 64-bit range, or absent / null
  json,              // any JSON value, null included, required
  optional_json,     // any JSON value but null, or absent / null
  text_list,         // an array of strings, required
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
inline Arg optional_flag(std::string_view key, bool absent) {
  return {key, Kind::optional_flag, absent};
}
inline Arg optional_integer(std::string_view key, Json absent = nullptr) {
  return {key, Kind::optional_integer, std::move(absent)};
}
inline Arg json_value(std::string_view key) { return {key, Kind::json}; }
inline Arg optional_json_value(std::string_view key, Json absent = nullptr) {
  return {key, Kind::optional_json, std::move(absent)};
}
inline Arg text_list(std::string_view key) { return {key, Kind::text_list}; }
// The same argument, left out of the body when absent.
inline Arg omitted_when_absent(Arg arg) {
  arg.omit_absent = true;
  return arg;
}

// The arguments of one call as read: each key with its value, or nothing when an optional
// argument was absent or null.
class Args {
 public:
  void add(std::string_view key, std::optional<Json> value);
  // The value read for `key`; nothing when it was absent or is not an argument of the row.
  const Json* find(std::string_view key) const;

 private:
  std::vector<std::pair<std::string_view, std::optional<Json>>> values_;
};

enum class Shape { guarded, unguarded };

struct SameAsDown {};
struct KeepError {};
inline constexpr SameAsDown same_as_down;
inline constexpr KeepError keep_error;
using FailureReply = std::function<Json(const std::string& error)>;
using OnFailure = std::variant<SameAsDown, KeepError, FailureReply>;

using DownReply = std::variant<Json, std::function<Json()>>;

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
};

// The fixed replies shared by many rows.
Json offline_refusal();          // {"error": "brain_offline", "ok": false}
Json disconnect_acknowledged();  // {"ok": true}

// Reads a row's arguments in order; the first that fails rejects the call with the reader's text.
norva::Result<Args> read_args(const Row& row, const ipc::Payload& payload);

// The body a row sends for arguments read.
Json request_body(const Row& row, const Args& args);

// The command's body: forward, or the row's own reply.
Json forward(const Row& row, const Args& args);

// The command a row makes, without registering anything (tests use this for rows of their own).
ipc::Command command_of(Row row);

// `command_of`, with the row kept in `registered_rows` for the checks that run over all of them.
// Pass it to an `ipc::Registration`. Panics on a row that cannot work: a guarded row without a
// down reply, an unguarded one with a down reply it would never give.
ipc::Command forwarder(Row row);

std::vector<std::shared_ptr<const Row>> registered_rows();

}  // namespace commands
