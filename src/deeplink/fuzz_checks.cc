/*
 * Runs one arbitrary input through the deep-link code and reports the first broken rule as text.
 * The input is delivered as a link, then normalised as a URL, then, if it parses as JSON, passed
 * to the listener. The slots are taken and checked after the first and the last step, so a bad
 * value from either is caught.
 */
#include "deeplink/fuzz_checks.h"

#include "core/json.h"
#include "deeplink/deeplink.h"

namespace deeplink {

namespace {

std::optional<std::string> check_states() {
  if (auto auth = take_auth_callback_url();
      auth && auth->rfind("norvaai://auth/callback", 0) != 0) {
    return "auth callback without its prefix";
  }
  if (auto code = take_import_code(); code && !is_code_value(*code, 4, 64)) {
    return "import code breaks its rules";
  }
  if (auto code = take_invite_code(); code && !is_code_value(*code, 8, 128)) {
    return "invite code breaks its rules";
  }
  if (auto callback = take_openclaw_callback();
      callback &&
      (!is_code_value(callback->code, 4, 128) || !is_code_value(callback->state, 4, 128))) {
    return "openclaw callback breaks its rules";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_deeplink_recognisers(std::string_view input) {
  deliver(input);
  if (auto broken = check_states()) return broken;
  if (auto url = normalize_url(input)) {
    // A normalised URL must come back unchanged: "A:x" gives "a:x", which gives "a:x" again.
    if (normalize_url(*url) != url) return "normalising a URL twice changes it";
  }
  if (auto payload = norva::parse_json(input)) handle_open_urls(*payload);
  return check_states();
}

}  // namespace deeplink
