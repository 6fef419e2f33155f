/*
 * Turns links handed to the application into values that the interface picks up later. deliver
 * offers a link to the recognisers, directly or from handle_open_urls, which first normalises a
 * list of URLs; a recogniser matches its prefix, checks what the link carries, stores it and then
 * emits an event if the main window exists. Each kind of value has one process-wide slot, which a
 * newer value overwrites and a take function empties. The event is only a hint: without a window
 * the value stays in its slot until it is taken or replaced.
 */
#include "deeplink/deeplink.h"

#include <mutex>
#include <vector>

#include "core/shell_port.h"

namespace deeplink {

namespace {

// One lock per state; none is held while an event goes out, and never two at once.
template <typename T>
class LinkState {
 public:
  void put(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    // Reading and emptying happen under one lock, so of two callers racing for the same value one
    // gets it and the other gets nothing.
    return std::exchange(value_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<T> value_;
};

// A static inside the function is built on the first call, safely across threads, so the slot is
// ready however early a link arrives.
LinkState<std::string>& auth_callback_state() {
  static LinkState<std::string> state;
  return state;
}
LinkState<std::string>& import_code_state() {
  static LinkState<std::string> state;
  return state;
}
LinkState<std::string>& invite_code_state() {
  static LinkState<std::string> state;
  return state;
}
LinkState<OpenclawCallback>& openclaw_callback_state() {
  static LinkState<OpenclawCallback> state;
  return state;
}

std::string_view trimmed(std::string_view text) {
  auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// The text after the prefix, when the link is the prefix alone or continues with "?" or "#".
std::optional<std::string_view> after_prefix(std::string_view link, std::string_view prefix) {
  if (link.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = link.substr(prefix.size());
  if (!rest.empty() && rest.front() != '?' && rest.front() != '#') return std::nullopt;
  return rest;
}

std::string_view query_of(std::string_view rest) {
  if (rest.empty() || rest.front() != '?') return {};
  rest.remove_prefix(1);
  return rest.substr(0, rest.find('#'));
}

// Both views point into the text of the link, so a pair must not outlive it.
struct Pair {
  std::string_view name;
  std::optional<std::string_view> value;  // none when the pair holds no "="
};

// Splits at each "&" and at the first "=" of an item: "code=ab=c&x" gives code with "ab=c", then x
// with no value. An empty query still gives one pair, with an empty name. Nothing is
// percent-decoded.
std::vector<Pair> pairs_of(std::string_view query) {
  std::vector<Pair> out;
  for (;;) {
    auto amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    auto eq = item.find('=');
    if (eq == std::string_view::npos) {
      out.push_back({item, std::nullopt});
    } else {
      out.push_back({item.substr(0, eq), item.substr(eq + 1)});
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

void announce(std::string_view event, const norva::Json& payload) {
  auto& shell = norva::shell();
  if (shell.window_exists("main")) shell.emit(event, payload);
}

// The first pair named "code" decides: if it is malformed the function gives up without looking at
// a later one, and the slot keeps what it held.
void store_code(std::string_view link, std::string_view prefix, std::size_t min, std::size_t max,
                LinkState<std::string>& state, std::string_view event) {
  auto rest = after_prefix(trimmed(link), prefix);
  if (!rest) return;
  for (const Pair& pair : pairs_of(query_of(*rest))) {
    if (pair.name != "code") continue;
    if (!pair.value || !is_code_value(*pair.value, min, max)) return;
    std::string code(*pair.value);
    // Stored before it is announced, so a listener that takes the value on hearing the event finds
    // it there.
    state.put(code);
    announce(event, code);
    return;
  }
}

}  // namespace

bool is_code_value(std::string_view value, std::size_t min, std::size_t max) {
  if (value.size() < min || value.size() > max) return false;
  for (char c : value) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void store_auth_callback(std::string_view link) {
  std::string_view text = trimmed(link);
  // The length is measured after trimming, so blanks around the link do not count towards the
  // limit.
  if (text.size() > kMaxCallbackLinkBytes || !after_prefix(text, "norvaai://auth/callback")) return;
  std::string whole(text);
  auth_callback_state().put(whole);
  announce("auth://callback", whole);
}

void store_import_code(std::string_view link) {
  store_code(link, "norva://import", 4, 64, import_code_state(), "deep-link://import");
}

void store_invite_code(std::string_view link) {
  store_code(link, "norva://invite", 8, 128, invite_code_state(), "deep-link://invite");
}

void store_openclaw_callback(std::string_view link) {
  auto rest = after_prefix(trimmed(link), "norva://openclaw-callback");
  if (!rest) return;
  std::optional<std::string_view> code;
  std::optional<std::string_view> state;
  // Unlike in store_code, the last pair of a name wins: "?code=aaaa&code=bbbb&state=cccc" gives
  // code "bbbb". A name without "=" counts as empty and fails the minimum of 4 below.
  for (const Pair& pair : pairs_of(query_of(*rest))) {
    std::string_view value = pair.value.value_or(std::string_view());
    if (pair.name == "code") code = value;
    if (pair.name == "state") state = value;
  }
  if (!code || !state || !is_code_value(*code, 4, 128) || !is_code_value(*state, 4, 128)) return;
  OpenclawCallback callback{std::string(*code), std::string(*state)};
  openclaw_callback_state().put(callback);
  announce("deep-link://openclaw-callback",
           norva::Json{{"code", callback.code}, {"state", callback.state}});
}

// No link begins with two of the prefixes, so at most one recogniser stores something and their
// order does not change the result.
void deliver(std::string_view link) {
  store_auth_callback(link);
  store_import_code(link);
  store_invite_code(link);
  store_openclaw_callback(link);
}

std::optional<std::string> normalize_url(std::string_view text) {
  // scheme ":" rest, the scheme a letter then letters, digits, "+", "-" or "."; written back
  // with the scheme in lower case, as a URL parser does. Blanks and controls around it are
  // dropped; inside it they make no URL.
  text = trimmed(text);
  auto colon = text.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < colon; ++i) {
    char c = text[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool ok = letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  for (std::size_t i = colon; i < text.size(); ++i) {
    // Where char is signed, bytes above 0x7f would be negative and fall under the 0x20 test; as
    // unsigned they pass, so UTF-8 text is kept.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

void handle_open_urls(const norva::Json& payload) {
  if (!payload.is_array()) return;
  // Links are collected first and delivered after the loop, so one bad item leaves every slot
  // untouched and no event sent.
  std::vector<std::string> links;
  for (const auto& item : payload) {
    if (!item.is_string()) return;
    auto url = normalize_url(item.get<std::string>());
    if (!url) return;
    links.push_back(std::move(*url));
  }
  for (const auto& link : links) deliver(link);
}

std::optional<std::string> take_auth_callback_url() { return auth_callback_state().take(); }
std::optional<std::string> take_import_code() { return import_code_state().take(); }
std::optional<std::string> take_invite_code() { return invite_code_state().take(); }
std::optional<OpenclawCallback> take_openclaw_callback() {
  return openclaw_callback_state().take();
}

}  // namespace deeplink
