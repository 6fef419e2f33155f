/*
 * Wraps nlohmann::json so that bad input gives an empty optional, a null pointer or replaced bytes
 * rather than an exception. Text to be parsed first passes a bracket count, and only then reaches
 * the parser. The writers share one error handler and differ in indentation and key order.
 */
#include "core/json.h"

namespace norva {

namespace {

// Counts open brackets in one pass without recursion, so the check itself cannot exhaust the
// stack. Whether brackets match is left to the parser.
bool nesting_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets after it stay uncounted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

std::optional<Json> parse_json(std::string_view text, int max_depth) {
  if (!nesting_within(text, max_depth)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error comes back as a discarded value.
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_json_text(const Record& value) {
  return value.dump(-1, ' ', false, Record::error_handler_t::replace);
}

std::string to_pretty_json_text(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // The pointer leads into `object` itself and holds only while that member stays in place.
  return it == object.end() ? nullptr : &*it;
}

std::string_view json_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer";
    case Json::value_t::number_float:
      return "floating point";
    case Json::value_t::string:
      return "string";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "bytes";
    case Json::value_t::discarded:
      break;
  }
  return "unknown";
}

}  // namespace norva
