#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace preview {

// Runs one input through the protocol's URL decoder and Range parser and checks what must hold
// for every input. The input is the file size (8 bytes, little-endian; short inputs mean size
// 10), then the URL and the Range value separated by a line feed. Answers the first broken
// rule, or nothing.
std::optional<std::string> check_norvafile_parsers(std::string_view input);

}  // namespace preview
