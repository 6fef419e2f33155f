/*
 * Feeds one input to the UTF-8 replacement, the ready-line reader and the white space helpers, and
 * returns a text for the first rule that breaks. Rejecting a line is no failure; only an accepted
 * endpoint is checked further.
 */
#include "tovak/fuzz_checks.h"

#include "core/text.h"
#include "tovak/ready_line.h"

namespace tovak {

std::optional<std::string> check_ready_line_parsers(std::string_view input) {
  std::string replaced = norva::lossy_utf8(input);
  if (!norva::is_valid_utf8(replaced)) return "replacement left invalid UTF-8";
  if (norva::is_valid_utf8(input) && replaced != input) return "replacement changed valid UTF-8";

  auto endpoint = parse_ready_line(input);
  if (endpoint) {
    if (!norva::is_valid_utf8(input)) return "accepted a line that is not UTF-8";
    if (!norva::trim_ws(input).starts_with(kReadyPrefix))
      return "accepted a line without the prefix";
    if (endpoint->token.empty()) return "accepted an empty token";
    // Both tests are needed: "a b" splits into two words, while " a" splits into one and is caught
    // only by the trim.
    if (norva::split_ws(endpoint->token).size() != 1 ||
        norva::trim_ws(endpoint->token) != endpoint->token) {
      return "token holds white space";
    }
    // What was read must read back the same when written in the plain form.
    std::string plain =
        std::string(kReadyPrefix) + std::to_string(endpoint->port) + " " + endpoint->token;
    auto again = parse_ready_line(plain);
    if (!again || again->port != endpoint->port || again->token != endpoint->token)
      return "plain form differs";
  }
  // The helpers' own rules are checked on valid UTF-8 only, whether or not the line was accepted.
  if (norva::is_valid_utf8(input)) {
    auto trimmed = norva::trim_ws(input);
    if (norva::trim_ws(trimmed) != trimmed) return "trim is not stable";
    for (auto word : norva::split_ws(input)) {
      if (word.empty() || norva::trim_ws(word) != word) return "a word holds white space";
    }
  }
  return std::nullopt;
}

}  // namespace tovak
