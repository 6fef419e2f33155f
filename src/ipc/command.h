#pragma once

// A command is declared next to its body:
//
//   static const ipc::Registration list_dir_command = ipc::task(
//       "list_dir", ipc::Runner::off_thread_typed, {"path", "includeIgnored"},
//       [](std::string path, std::optional<bool> include_ignored) { ... });
//
// The parameter types come from the body's signature, the keys from the list beside it.

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "ipc/args.h"

namespace ipc {

enum class Way { immediate, task, task_no_args };
// How a body runs, and so what its caller is answered when the body dies (an exception escapes it;
// the crash log gets its record and <panic> is "task <id> panicked with message \"...\""):
enum class Runner {
  none,        // immediate, on the calling thread: rejected "background task failed: <panic>"
  off_thread,  // resolved {"error": "background task failed: <panic>", "unavailable": true}
  off_thread_result,  // rejected "background task failed: <panic>"
  off_thread_typed,   // rejected "background task failed: <panic>"
  preview_thumb,      // resolved {"error": "<panic>", "ok": false}
};

std::string_view way_name(Way way);
std::string_view runner_name(Runner runner);

// A reply's compact JSON text: its own, or one a cache writes from the pieces it keeps, so that a
// reply of many megabytes travels to the window with at most the one copy the window's bridge
// makes.
class JsonText {
 public:
  JsonText() = default;
  JsonText(std::string text) : owned_(std::move(text)) {}  // NOLINT: a string is JSON text
  JsonText(const char* text) : owned_(text) {}             // NOLINT: so is a literal
  explicit JsonText(std::shared_ptr<const norva::JsonPieces> pieces) : pieces_(std::move(pieces)) {}

  // Text written from pieces is written here once, on the first read that needs it whole; a
  // sender that only appends it (`append_to`) never makes that copy.
  std::string_view view() const {
    if (unwritten()) pieces_->append_to(owned_);
    return owned_;
  }
  operator std::string_view() const { return view(); }  // NOLINT: read wherever text is read
  std::size_t size() const { return unwritten() ? pieces_->size() : owned_.size(); }
  bool empty() const { return size() == 0; }
  void append_to(std::string& out) const {
    if (unwritten()) {
      pieces_->append_to(out);
    } else {
      out.append(owned_);
    }
  }
  void each_piece(const std::function<void(std::string_view)>& put) const {
    if (unwritten()) {
      pieces_->each_piece(put);
    } else {
      put(owned_);
    }
  }
  std::string str() const { return std::string(view()); }
  friend bool operator==(const JsonText& a, std::string_view b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const JsonText& text) {
    return out << text.view();
  }

 private:
  bool unwritten() const { return pieces_ && owned_.empty(); }

  mutable std::string owned_;
  std::shared_ptr<const norva::JsonPieces> pieces_;
};

// What answers a call: a JSON value (as compact text) or a rejection with a plain error text.
struct Reply {
  bool ok = true;
  JsonText value_json;
  std::string error;

  static Reply resolve(JsonText json_text) { return Reply{true, std::move(json_text), {}}; }
  static Reply reject(std::string text) { return Reply{false, {}, std::move(text)}; }
};

using Responder = std::function<void(Reply)>;

struct ParamSpec {
  std::string key;
  std::string type;  // in the command table's notation: "text", "bool?", "record fsx::CreateArgs"
};

struct Command {
  std::string name;
  Way way = Way::immediate;
  Runner runner = Runner::none;
  std::vector<ParamSpec> params;
  // Reads the arguments and runs the body on the current thread. A body's exception escapes:
  // the runner that called this turns it into the reply.
  std::function<Reply(const Payload&)> read_and_run;
  // Optional, task commands only: run by the dispatcher on the calling thread before the task
  // is submitted; an error text rejects the call there and the body never runs.
  std::function<std::optional<std::string>(const Payload&)> precheck;
};

class Registry {
 public:
  // Panics on a name that is already taken: two bodies for one name is a build mistake.
  void add(Command command);
  const Command* find(std::string_view name) const;
  std::vector<const Command*> all() const;
  std::size_t size() const { return commands_.size(); }

  static Registry& global();

 private:
  std::vector<std::unique_ptr<Command>> commands_;
  std::unordered_map<std::string_view, const Command*> by_name_;
};

// Registers a command in the global registry when the program starts.
class Registration {
 public:
  explicit Registration(Command command) { Registry::global().add(std::move(command)); }
};

// --- turning what a body gives into a reply -------------------------------------------------

template <typename T>
concept HasRecord = requires(const T& t) {
  { t.to_record() } -> std::convertible_to<norva::Record>;
};

inline Reply to_reply(Json value) { return Reply::resolve(norva::to_json_text(value)); }
inline Reply to_reply(const norva::Record& value) {
  return Reply::resolve(norva::to_json_text(value));
}
// A large reply may keep its compact JSON text itself (the same text its record would give), as
// the pieces it repeats, sparing the tree of JSON values and any copy of the text but the
// window's.
template <typename T>
concept HasJsonText = requires(const T& t) {
  { t.json_text() } -> std::convertible_to<std::shared_ptr<const norva::JsonPieces>>;
};

template <HasRecord T>
requires(!HasJsonText<T>) Reply to_reply(const T& value) {
  return Reply::resolve(norva::to_json_text(norva::Record(value.to_record())));
}
template <HasJsonText T>
Reply to_reply(const T& value) {
  return Reply::resolve(JsonText(value.json_text()));
}
template <typename T>
Reply to_reply(Result<T> result) {
  if (!result) return Reply::reject(result.error());
  return to_reply(std::move(result).value());
}

// --- reading the parameters named by `keys` into the body's argument types -------------------

namespace detail {

template <typename F>
struct Signature : Signature<decltype(&F::operator())> {};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...) const> {
  using Args = std::tuple<std::decay_t<A>...>;
  static constexpr std::size_t arity = sizeof...(A);
};
template <typename C, typename R, typename... A>
struct Signature<R (C::*)(A...)> : Signature<R (C::*)(A...) const> {};
template <typename R, typename... A>
struct Signature<R (*)(A...)> {
  using Args = std::tuple<std::decay_t<A>...>;
  static constexpr std::size_t arity = sizeof...(A);
};

template <typename Tuple, std::size_t... I>
Result<Tuple> read_all(const Payload& payload, std::string_view command,
                       const std::vector<std::string>& keys, std::index_sequence<I...>) {
  std::tuple<std::optional<std::tuple_element_t<I, Tuple>>...> slots;
  std::optional<norva::Error> failure;
  (
      [&] {
        if (failure) return;
        auto value = read_param<std::tuple_element_t<I, Tuple>>(payload, command, keys[I]);
        if (!value) {
          failure = std::move(value).take_error();
        } else {
          std::get<I>(slots).emplace(std::move(value).value());
        }
      }(),
      ...);
  if (failure) return std::move(*failure);
  return Tuple{std::move(*std::get<I>(slots))...};
}

template <typename Tuple, std::size_t... I>
std::vector<ParamSpec> param_specs(const std::vector<std::string>& keys,
                                   std::index_sequence<I...>) {
  return {ParamSpec{keys[I], param_type_name<std::tuple_element_t<I, Tuple>>()}...};
}

template <typename F, std::size_t N>
Command make(std::string_view name, Way way, Runner runner, const std::string_view (&keys)[N],
             F body) {
  using Sig = Signature<std::decay_t<F>>;
  using Args = typename Sig::Args;
  static_assert(Sig::arity == N,
                "one key for each parameter of the body: list the keys in the order of the body's "
                "parameters");
  std::vector<std::string> key_list(std::begin(keys), std::end(keys));
  Command command;
  command.name = std::string(name);
  command.way = way;
  command.runner = runner;
  command.params = param_specs<Args>(key_list, std::make_index_sequence<N>{});
  command.read_and_run = [name = command.name, key_list,
                          body = std::move(body)](const Payload& payload) -> Reply {
    auto args = read_all<Args>(payload, name, key_list, std::make_index_sequence<N>{});
    if (!args) return Reply::reject(args.error());
    return to_reply(std::apply(body, std::move(args).value()));
  };
  return command;
}

template <typename F>
Command make_without_args(std::string_view name, Way way, Runner runner, F body) {
  static_assert(Signature<std::decay_t<F>>::arity == 0,
                "a command without keys takes no arguments: give the body's keys before it");
  Command command;
  command.name = std::string(name);
  command.way = way;
  command.runner = runner;
  command.read_and_run = [body = std::move(body)](const Payload&) -> Reply {
    return to_reply(body());
  };
  return command;
}

}  // namespace detail

// An immediate command: read and run on the calling thread.
template <typename F, std::size_t N>
Command immediate(std::string_view name, const std::string_view (&keys)[N], F body) {
  return detail::make(name, Way::immediate, Runner::none, keys, std::move(body));
}
template <typename F>
Command immediate(std::string_view name, F body) {
  return detail::make_without_args(name, Way::immediate, Runner::none, std::move(body));
}

// A task command: arguments read on a worker, the body run there by `runner`.
template <typename F, std::size_t N>
Command task(std::string_view name, Runner runner, const std::string_view (&keys)[N], F body) {
  return detail::make(name, Way::task, runner, keys, std::move(body));
}

// A task command without arguments: whatever payload came is dropped.
template <typename F>
Command task(std::string_view name, Runner runner, F body) {
  return detail::make_without_args(name, Way::task_no_args, runner, std::move(body));
}

}  // namespace ipc
