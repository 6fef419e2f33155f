#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovak {

// Runs the ready-line reader and the text helpers on arbitrary bytes and checks what must always
// hold of their answers. Answers what broke, or nothing. Shared by the fuzz target and the replay
// of its saved corpus.
std::optional<std::string> check_ready_line_parsers(std::string_view input);

}  // namespace tovak
