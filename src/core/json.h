#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace norva {

// A JSON value whose objects keep their keys in byte order: what every reply and store needs.
using Json = nlohmann::json;

// A record whose fields are written in the order they are declared.
using Record = nlohmann::ordered_json;

// Deeper documents than this are refused before they are parsed, so that no reader or
// destructor walks a hostile nesting.
inline constexpr int kMaxJsonDepth = 128;

// Parses text as JSON, refusing documents nested deeper than `max_depth`. No exceptions escape.
std::optional<Json> parse_json(std::string_view text, int max_depth = kMaxJsonDepth);

// Compact JSON text; invalid UTF-8 in strings is replaced, never thrown.
std::string to_json_text(const Json& value);
std::string to_json_text(const Record& value);

// Two-space indented JSON text, as the stores are written.
std::string to_pretty_json_text(const Json& value);

// The member `key` of an object, or null when the value is no object or has no such member.
const Json* member(const Json& object, std::string_view key);

// Whether a member read with `member` is the boolean true.
inline bool is_true(const Json* value) {
  return value && value->is_boolean() && value->get<bool>();
}

// How a JSON reader names a value's type in a mismatch ("string", "integer", "map"...).
std::string_view json_kind(const Json& value);

// Compact JSON text that a cache keeps as the pieces it repeats and writes out on demand: a
// reply of many megabytes that is mostly the same few entries over and over, where keeping it
// whole would cost more memory than the data it describes, and writing it out costs about what
// copying it would.
class JsonPieces {
 public:
  virtual ~JsonPieces() = default;
  // The length of the text.
  virtual std::size_t size() const = 0;
  virtual void append_to(std::string& out) const = 0;
  // Hands the text to `put` a piece at a time, in order, for a writer that sends it on as it
  // comes.
  virtual void each_piece(const std::function<void(std::string_view)>& put) const = 0;
};

}  // namespace norva
