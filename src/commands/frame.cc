/*
 * Turns table rows into ipc commands that pass their arguments on to a server and shape its
 * answer. A row is checked once when its command is built; each call then reads the arguments,
 * builds a request body, calls the server and chooses a reply. Guarded rows look first whether the
 * server is up and carry a reply for when it is down, while unguarded rows always try the call.
 * Rows made through forwarder are also kept in a list under a mutex.
 */
#include "commands/frame.h"

#include <mutex>

#include "brain/link.h"
#include "core/panic.h"
#include "ipc/args.h"

namespace commands {

namespace {

// Reads one argument with the reader of its kind; nothing for an optional one that is absent.
template <typename T>
norva::Result<std::optional<Json>> read_as(const ipc::Payload& payload, std::string_view command,
                                           std::string_view key) {
  // There are three outcomes: an error when the argument cannot be read, an empty optional when an
  // optional argument is absent, and otherwise the value as Json.
  auto value = ipc::read_param<T>(payload, command, key);
  if (!value) return std::move(value).take_error();
  if constexpr (ipc::IsOptional<T>::value) {
    if (!*value) return std::optional<Json>();
    // The first star unwraps the result and the second the optional. if constexpr keeps this from
    // being compiled for types that are not optional.
    return std::optional<Json>(Json(std::move(**value)));
  } else {
    return std::optional<Json>(Json(std::move(value).value()));
  }
}

norva::Result<std::optional<Json>> read_arg(const ipc::Payload& payload, std::string_view command,
                                            const Arg& arg) {
  // A new kind needs a case here and in table_type with the same C++ type, or the table would name
  // a type other than the one read.
  switch (arg.kind) {
    case Kind::text:
      return read_as<std::string>(payload, command, arg.key);
    case Kind::optional_text:
      return read_as<std::optional<std::string>>(payload, command, arg.key);
    case Kind::flag:
      return read_as<bool>(payload, command, arg.key);
    case Kind::optional_flag:
      return read_as<std::optional<bool>>(payload, command, arg.key);
    case Kind::integer:
      return read_as<std::int64_t>(payload, command, arg.key);
    case Kind::optional_integer:
      return read_as<std::optional<std::int64_t>>(payload, command, arg.key);
    case Kind::optional_unsigned:
      return read_as<std::optional<std::uint64_t>>(payload, command, arg.key);
    case Kind::optional_number:
      return read_as<std::optional<double>>(payload, command, arg.key);
    case Kind::json:
      return read_as<Json>(payload, command, arg.key);
    case Kind::optional_json:
      return read_as<std::optional<Json>>(payload, command, arg.key);
    case Kind::text_list:
      return read_as<std::vector<std::string>>(payload, command, arg.key);
    case Kind::integer_list:
      return read_as<std::vector<std::int64_t>>(payload, command, arg.key);
    case Kind::json_list:
      return read_as<std::vector<Json>>(payload, command, arg.key);
  }
  // Reached only if the kind holds a value outside the cases above.
  norva::panic("argument kind out of range");
}

// The kind in the command table's notation, from the same reader's own name for it.
std::string table_type(Kind kind) {
  switch (kind) {
    case Kind::text:
      return ipc::param_type_name<std::string>();
    case Kind::optional_text:
      return ipc::param_type_name<std::optional<std::string>>();
    case Kind::flag:
      return ipc::param_type_name<bool>();
    case Kind::optional_flag:
      return ipc::param_type_name<std::optional<bool>>();
    case Kind::integer:
      return ipc::param_type_name<std::int64_t>();
    case Kind::optional_integer:
      return ipc::param_type_name<std::optional<std::int64_t>>();
    case Kind::optional_unsigned:
      return ipc::param_type_name<std::optional<std::uint64_t>>();
    case Kind::optional_number:
      return ipc::param_type_name<std::optional<double>>();
    case Kind::json:
      return ipc::param_type_name<Json>();
    case Kind::optional_json:
      return ipc::param_type_name<std::optional<Json>>();
    case Kind::text_list:
      return ipc::param_type_name<std::vector<std::string>>();
    case Kind::integer_list:
      return ipc::param_type_name<std::vector<std::int64_t>>();
    case Kind::json_list:
      return ipc::param_type_name<std::vector<Json>>();
  }
  norva::panic("argument kind out of range");
}

// A row without an operation of its own uses its command name for the server call.
std::string_view operation(const Row& row) { return row.op.empty() ? row.name : row.op; }

// What the row answers while the server is down.
norva::Result<Json> down_reply(const Row& row, const Args& args) {
  // Requires row.down to be set. check makes sure of that for guarded rows and rules out the
  // settings that would bring an unguarded row here.
  const DownReply& down = *row.down;
  if (const auto* fixed = std::get_if<Json>(&down)) return *fixed;
  // Made anew for each call, unlike the fixed value above.
  if (const auto* made = std::get_if<std::function<Json()>>(&down)) return (*made)();
  if (const auto* refusal = std::get_if<Refusal>(&down))
    return norva::error(std::string(refusal->text));
  return std::get<std::function<Json(const Args&)>>(down)(args);
}

bool down_refuses(const Row& row) { return row.down && std::holds_alternative<Refusal>(*row.down); }

// What a failed call answers under the row's policy.
norva::Result<Json> failed_reply(const Row& row, const Args& args, const std::string& error) {
  // A failure policy set on the row comes before the defaults further down.
  if (row.failed) {
    if (const auto* own = std::get_if<FailureReply>(&*row.failed)) return (*own)(error);
    if (const auto* own = std::get_if<FailureReplyFromArgs>(&*row.failed))
      return (*own)(error, args);
    if (const auto* refusal = std::get_if<Refusal>(&*row.failed)) {
      return norva::error(std::string(refusal->text));
    }
    // Keeps the text of the failed call. It is returned as an error if the row refuses while the
    // server is down, and otherwise as a failure reply.
    if (std::holds_alternative<KeepError>(*row.failed)) {
      if (down_refuses(row)) return norva::error(error);
      return brain::failure(error);
    }
    // What remains is the policy that treats a failure like a server that is down.
    return down_reply(row, args);
  }
  // An unguarded row has no down reply to fall back on.
  if (row.shape == Shape::unguarded) return brain::failure(error);
  // A row that refuses while the server is down refuses a failed call with the call's own text.
  if (down_refuses(row)) return norva::error(error);
  return down_reply(row, args);
}

bool lacks(const Json& data, std::string_view key) {
  // A reply that is not an object lacks every key. A key whose value is null still counts as
  // present.
  return !data.is_object() || !data.contains(key);
}

// Panics on contradictory rows while the command is being built, so a mistake in the table shows
// before the command is ever called.
void check(const Row& row) {
  std::string name(row.name);
  if (row.name.empty()) norva::panic("a forwarding row without a name");
  if (row.shape == Shape::guarded && !row.down) {
    norva::panic(name + ": a guarded row needs the reply it gives while the server is down");
  }
  if (row.shape == Shape::unguarded) {
    if (row.down) norva::panic(name + ": an unguarded row never gives a down reply");
    if (row.failed && std::holds_alternative<SameAsDown>(*row.failed)) {
      norva::panic(name + ": an unguarded row has no down reply to give for a failed call");
    }
  }
  if (!row.needs.empty()) {
    // forward answers data without the needed key with down_reply. That fits only a guarded row
    // whose down reply is not a refusal and which has no separate failure policy.
    bool answered_as_down = row.shape == Shape::guarded && !down_refuses(row) &&
                            (!row.failed || std::holds_alternative<SameAsDown>(*row.failed));
    if (!answered_as_down) {
      norva::panic(name + ": data lacking `" + std::string(row.needs) +
                   "` is answered as when the server is down, so the row needs a down reply " +
                   "and no failed reply of its own");
    }
  }
}

std::mutex rows_mutex;
// The list is created on first use, so a row registered during static initialization finds it
// ready in whatever order the source files are initialized.
std::vector<std::shared_ptr<const Row>>& rows_list() {
  static std::vector<std::shared_ptr<const Row>> rows;
  return rows;
}

}  // namespace

void Args::add(std::string_view key, std::optional<Json> value, Json absent) {
  values_.push_back({key, std::move(value), std::move(absent)});
}

// Null means either an unknown key or an argument that was not given. The pointer refers into
// values_, so a later add can invalidate it.
const Json* Args::find(std::string_view key) const {
  for (const auto& v : values_) {
    if (v.key == key) return v.value ? &*v.value : nullptr;
  }
  return nullptr;
}

// An argument that was not given yields the default stored with it; a key that was never added
// yields JSON null.
Json Args::value_or_default(std::string_view key) const {
  for (const auto& v : values_) {
    if (v.key == key) return v.value ? *v.value : v.absent;
  }
  return nullptr;
}

Json offline_refusal() { return Json{{"error", "brain_offline"}, {"ok", false}}; }
Json disconnect_acknowledged() { return Json{{"ok", true}}; }
Json unavailable_refusal() { return Json{{"ok", false}, {"unavailable", true}}; }

// Arguments are read in table order and the first one that cannot be read ends the call.
norva::Result<Args> read_args(const Row& row, const ipc::Payload& payload) {
  Args args;
  for (const Arg& arg : row.args) {
    auto value = read_arg(payload, row.name, arg);
    if (!value) return std::move(value).take_error();
    args.add(arg.key, std::move(value).value(), arg.absent);
  }
  return args;
}

Json request_body(const Row& row, const Args& args) {
  // A row's own body function replaces the default mapping entirely.
  if (row.body) return row.body(args);
  Json body = Json::object();
  for (const Arg& arg : row.args) {
    std::string key(arg.key);
    if (const Json* value = args.find(arg.key)) {
      body[key] = *value;
    } else if (!arg.omit_absent) {
      body[key] = arg.absent;
    }
  }
  return body;
}

norva::Result<Json> forward(const Row& row, const Args& args) {
  // A guarded row that finds the server down answers at once: not even its body is built.
  if (row.shape == Shape::guarded && !brain::server_up()) return down_reply(row, args);
  auto reply = brain::server_call({operation(row), request_body(row, args)});
  if (!reply) return failed_reply(row, args, reply.error());
  // The call succeeded but the data lacks the key that the row depends on, so the caller gets the
  // same answer as when the server is down.
  if (!row.needs.empty() && lacks(*reply, row.needs)) return down_reply(row, args);
  return std::move(reply).value();
}

// True if the row can answer with an error of its own, either while the server is down or after a
// failed call.
bool refuses(const Row& row) {
  return down_refuses(row) || (row.failed && std::holds_alternative<Refusal>(*row.failed));
}

ipc::Command command_of(Row row) {
  // Has to run before the row is moved from on the next line; after that only shared may be read.
  check(row);
  auto shared = std::make_shared<const Row>(std::move(row));
  ipc::Command command;
  command.name = std::string(shared->name);
  command.way = shared->args.empty() ? ipc::Way::task_no_args : ipc::Way::task;
  command.runner = refuses(*shared) ? ipc::Runner::off_thread_result : ipc::Runner::off_thread;
  for (const Arg& arg : shared->args) {
    command.params.push_back({std::string(arg.key), table_type(arg.kind)});
  }
  // The closure shares ownership of the row, which therefore lives as long as the command does.
  // Unreadable arguments are rejected before the server is contacted.
  command.read_and_run = [shared](const ipc::Payload& payload) -> ipc::Reply {
    auto args = read_args(*shared, payload);
    if (!args) return ipc::Reply::reject(args.error());
    return ipc::to_reply(forward(*shared, *args));
  };
  return command;
}

ipc::Command forwarder(Row row) {
  // Passes a copy, so the row is still whole for the list below. A row that fails its check panics
  // here and is never listed.
  ipc::Command command = command_of(row);
  std::lock_guard lock(rows_mutex);
  rows_list().push_back(std::make_shared<const Row>(std::move(row)));
  return command;
}

std::vector<std::shared_ptr<const Row>> registered_rows() {
  // The list is copied under the lock. The rows themselves are shared but const, so the caller can
  // read them after the lock is released.
  std::lock_guard lock(rows_mutex);
  return rows_list();
}

}  // namespace commands
