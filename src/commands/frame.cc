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
  auto value = ipc::read_param<T>(payload, command, key);
  if (!value) return std::move(value).take_error();
  if constexpr (ipc::IsOptional<T>::value) {
    if (!*value) return std::optional<Json>();
    return std::optional<Json>(Json(std::move(**value)));
  } else {
    return std::optional<Json>(Json(std::move(value).value()));
  }
}

norva::Result<std::optional<Json>> read_arg(const ipc::Payload& payload, std::string_view command,
                                            const Arg& arg) {
  switch (arg.kind) {
    case Kind::text:
      return read_as<std::string>(payload, command, arg.key);
    case Kind::optional_text:
      return read_as<std::optional<std::string>>(payload, command, arg.key);
    case Kind::flag:
      return read_as<bool>(payload, command, arg.key);
    case Kind::optional_flag:
      return read_as<std::optional<bool>>(payload, command, arg.key);
    case Kind::optional_integer:
      return read_as<std::optional<std::int64_t>>(payload, command, arg.key);
    case Kind::json:
      return read_as<Json>(payload, command, arg.key);
    case Kind::optional_json:
      return read_as<std::optional<Json>>(payload, command, arg.key);
    case Kind::text_list:
      return read_as<std::vector<std::string>>(payload, command, arg.key);
  }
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
    case Kind::optional_integer:
      return ipc::param_type_name<std::optional<std::int64_t>>();
    case Kind::json:
      return ipc::param_type_name<Json>();
    case Kind::optional_json:
      return ipc::param_type_name<std::optional<Json>>();
    case Kind::text_list:
      return ipc::param_type_name<std::vector<std::string>>();
  }
  norva::panic("argument kind out of range");
}

std::string_view operation(const Row& row) { return row.op.empty() ? row.name : row.op; }

Json down_reply(const DownReply& down) {
  if (const auto* fixed = std::get_if<Json>(&down)) return *fixed;
  return std::get<std::function<Json()>>(down)();
}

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
}

std::mutex rows_mutex;
std::vector<std::shared_ptr<const Row>>& rows_list() {
  static std::vector<std::shared_ptr<const Row>> rows;
  return rows;
}

}  // namespace

void Args::add(std::string_view key, std::optional<Json> value) {
  values_.emplace_back(key, std::move(value));
}

const Json* Args::find(std::string_view key) const {
  for (const auto& [k, v] : values_) {
    if (k == key) return v ? &*v : nullptr;
  }
  return nullptr;
}

Json offline_refusal() { return Json{{"error", "brain_offline"}, {"ok", false}}; }
Json disconnect_acknowledged() { return Json{{"ok", true}}; }

norva::Result<Args> read_args(const Row& row, const ipc::Payload& payload) {
  Args args;
  for (const Arg& arg : row.args) {
    auto value = read_arg(payload, row.name, arg);
    if (!value) return std::move(value).take_error();
    args.add(arg.key, std::move(value).value());
  }
  return args;
}

Json request_body(const Row& row, const Args& args) {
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

Json forward(const Row& row, const Args& args) {
  brain::Call call{operation(row), request_body(row, args)};
  const FailureReply* own = row.failed ? std::get_if<FailureReply>(&*row.failed) : nullptr;
  if (row.shape == Shape::unguarded) {
    if (!own) return brain::call_or_failure(call);
    auto reply = brain::server_call(call);
    return reply ? std::move(reply).value() : (*own)(reply.error());
  }
  auto on_down = [&row] { return down_reply(*row.down); };
  if (own) return brain::forward_or_else(call, on_down, *own);
  if (row.failed && std::holds_alternative<KeepError>(*row.failed)) {
    return brain::forward_or_else(call, on_down, brain::failure);
  }
  return brain::forward_or_else(call, on_down, [&](const std::string&) { return on_down(); });
}

ipc::Command command_of(Row row) {
  check(row);
  auto shared = std::make_shared<const Row>(std::move(row));
  ipc::Command command;
  command.name = std::string(shared->name);
  command.way = shared->args.empty() ? ipc::Way::task_no_args : ipc::Way::task;
  command.runner = ipc::Runner::off_thread;
  for (const Arg& arg : shared->args) {
    command.params.push_back({std::string(arg.key), table_type(arg.kind)});
  }
  command.read_and_run = [shared](const ipc::Payload& payload) -> ipc::Reply {
    auto args = read_args(*shared, payload);
    if (!args) return ipc::Reply::reject(args.error());
    return ipc::to_reply(forward(*shared, *args));
  };
  return command;
}

ipc::Command forwarder(Row row) {
  ipc::Command command = command_of(row);
  std::lock_guard lock(rows_mutex);
  rows_list().push_back(std::make_shared<const Row>(std::move(row)));
  return command;
}

std::vector<std::shared_ptr<const Row>> registered_rows() {
  std::lock_guard lock(rows_mutex);
  return rows_list();
}

}  // namespace commands
