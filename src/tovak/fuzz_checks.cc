#include "tovak/fuzz_checks.h"

#include "tovak/ready_line.h"
#include "tovak/text.h"

namespace tovak {

std::optional<std::string> check_ready_line_parsers(std::string_view input) {
  std::string replaced = replace_invalid_utf8(input);
  if (!valid_utf8(replaced)) return "replacement left invalid UTF-8";
  if (valid_utf8(input) && replaced != input) return "replacement changed valid UTF-8";

  auto endpoint = parse_ready_line(input);
  if (endpoint) {
    if (!valid_utf8(input)) return "accepted a line that is not UTF-8";
    if (!trim_space(input).starts_with(kReadyPrefix)) return "accepted a line without the prefix";
    if (endpoint->token.empty()) return "accepted an empty token";
    if (split_space(endpoint->token).size() != 1 ||
        trim_space(endpoint->token) != endpoint->token) {
      return "token holds white space";
    }
    // What was read must read back the same when written in the plain form.
    std::string plain =
        std::string(kReadyPrefix) + std::to_string(endpoint->port) + " " + endpoint->token;
    auto again = parse_ready_line(plain);
    if (!again || again->port != endpoint->port || again->token != endpoint->token)
      return "plain form differs";
  }
  if (valid_utf8(input)) {
    auto trimmed = trim_space(input);
    if (trim_space(trimmed) != trimmed) return "trim is not stable";
    for (auto word : split_space(input)) {
      if (word.empty() || trim_space(word) != word) return "a word holds white space";
    }
  }
  return std::nullopt;
}

}  // namespace tovak
