#include "commands/inbox.h"

#include <vector>

#include "brain/about_me.h"
#include "brain/inbox.h"
#include "brain/link.h"
#include "core/text.h"
#include "ipc/command.h"
#include "tovak/call.h"

namespace commands {

namespace {

constexpr std::string_view kAboutMePrefix = "aboutme:";
constexpr std::string_view kMissingValue = "__missing__";

// Every part between the separators, empty ones included: "a::b" has three.
std::vector<std::string_view> split_keeping_empty(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool blank(std::string_view text) { return norva::trim_ws(text).empty(); }

// The fact an approved suggestion or an answered question becomes: the definition's label and
// section when the key has one, and the inbox as its source.
brain::AboutMeFactInput inbox_fact(std::string_view key, std::string value) {
  auto def = brain::fact_def(key);
  brain::AboutMeFactInput fact;
  fact.key = std::string(key);
  fact.value = std::move(value);
  fact.label = def ? std::string(def->label) : "Custom fact";
  fact.section = def ? std::string(def->section) : "Other";
  fact.source = "inbox";
  return fact;
}

void settle_suggestion(std::string_view key, const std::vector<std::string_view>& parts,
                       std::string_view action) {
  std::string value = parts.size() > 3 ? decode_hex_value(parts[3]) : std::string();
  if (blank(value)) return;
  if (action == "approve") {
    brain::store_about_me_fact(inbox_fact(key, std::move(value)));
  } else {
    brain::dismiss_about_me(key, value);
  }
}

void settle_question(std::string_view key, std::string_view action,
                     const std::optional<std::string>& answer) {
  if (action == "answer") {
    std::string given(norva::trim_ws(answer ? std::string_view(*answer) : std::string_view()));
    if (!given.empty()) brain::store_about_me_fact(inbox_fact(key, std::move(given)));
    return;
  }
  brain::dismiss_about_me(key, kMissingValue);
}

void settle_about_me(std::string_view id, std::string_view action,
                     const std::optional<std::string>& answer) {
  auto parts = split_keeping_empty(id, ':');
  if (parts.size() < 3) return;
  std::string_view kind = parts[1];
  std::string_view key = parts[2];
  if (kind == "suggest") {
    settle_suggestion(key, parts, action);
  } else if (kind == "missing") {
    settle_question(key, action, answer);
  }
}

// Whether a failed call is the server's own refusal (it answered, and said no) rather than a call
// that never reached it or came back broken.
bool server_refused(const std::string& error) {
  return error != tovak::kNotRunning && !brain::link_failure(error);
}

}  // namespace

std::string decode_hex_value(std::string_view hex) {
  if (hex.size() % 2 != 0) return {};
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = hex_digit(hex[i]);
    int low = hex_digit(hex[i + 1]);
    if (high < 0 || low < 0) return {};
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  if (!norva::is_valid_utf8(bytes)) return {};
  return bytes;
}

norva::Result<Json> inbox_resolve(const std::string& id, const std::optional<std::string>& action,
                                  const std::optional<std::string>& answer) {
  std::string chosen = action.value_or("dismiss");
  if (std::string_view(id).starts_with(kAboutMePrefix)) {
    settle_about_me(id, chosen, answer);
    return brain::inbox_list();
  }
  if (!brain::server_up()) return brain::inbox_list();
  Json body{{"id", id}, {"action", chosen}, {"answer", answer ? Json(*answer) : Json()}};
  auto settled = brain::server_call({"inbox_resolve", std::move(body)});
  if (!settled) {
    // The server's refusal is said to the user: answered as the inbox, the click would do nothing
    // without a word. A call that did not get through leaves the item for the reload to show.
    if (server_refused(settled.error())) return norva::error(settled.error());
    return brain::inbox_list();
  }
  // A reply without `counts` is no inbox: the inbox is asked for again.
  if (settled->is_object() && settled->contains("counts")) {
    return brain::merge_about_me_inbox(std::move(*settled));
  }
  return brain::inbox_list();
}

namespace {

using ipc::Runner;

const ipc::Registration inbox_list_command{
    ipc::task("inbox_list", Runner::off_thread, [] { return brain::inbox_list(); })};

const ipc::Registration inbox_resolve_command{
    ipc::task("inbox_resolve", Runner::off_thread_result, {"id", "action", "answer"},
              [](std::string id, std::optional<std::string> action,
                 std::optional<std::string> answer) { return inbox_resolve(id, action, answer); })};

}  // namespace

}  // namespace commands
