/*
 * Turns a call's payload into typed C++ values, or into an error text naming the command and the
 * key. `read_param` looks the key up, deals with bytes payloads and absent values itself, then
 * passes the JSON value to the `ArgReader` picked at compile time by the parameter type. The list
 * reader hands each element to the element type's own reader, while the record reader leaves the
 * fields to `from_json`. `param_type_name` builds the type's written name from the same readers,
 * so reading and naming share one specialisation.
 */
#pragma once

// How a command reads each parameter from the call's payload. One ArgReader per parameter type;
// the texts are the reasons that follow "invalid args `<key>` for command `<name>`: ".

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace ipc {

using norva::Json;
using norva::Result;

// The argument payload as the shell delivers it: a JSON value, or raw bytes.
struct Payload {
  Json json;
  // When `bytes()` sets this, `json` is only a default value, and `read_param` refuses the payload
  // before looking at it.
  bool is_bytes = false;

  static Payload of(Json value) { return Payload{std::move(value), false}; }
  static Payload bytes() { return Payload{Json(), true}; }
};

inline std::string type_mismatch(const Json& found, std::string_view expected) {
  std::string text = "invalid type: ";
  text += norva::json_kind(found);
  text += ", expected ";
  text += expected;
  return text;
}

// With no general definition, a parameter type that has no reader stops the build instead of
// failing during a call.
template <typename T>
struct ArgReader;  // specialised per parameter type; records provide `from_json`

template <>
struct ArgReader<std::string> {
  static constexpr std::string_view type_name = "text";
  static Result<std::string> read(const Json& v) {
    if (!v.is_string()) return norva::error(type_mismatch(v, "a string"));
    return v.get<std::string>();
  }
};

template <>
struct ArgReader<bool> {
  static constexpr std::string_view type_name = "bool";
  static Result<bool> read(const Json& v) {
    if (!v.is_boolean()) return norva::error(type_mismatch(v, "a boolean"));
    return v.get<bool>();
  }
};

template <>
struct ArgReader<std::int64_t> {
  static constexpr std::string_view type_name = "int";
  static Result<std::int64_t> read(const Json& v) {
    if (v.is_number_unsigned()) {
      // Compared as unsigned before the cast: 9223372036854775807 passes, while
      // 9223372036854775808 is refused instead of turning negative.
      if (v.get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return norva::error("invalid value: integer out of range, expected i64");
      return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return norva::error(type_mismatch(v, "i64"));
  }
};

template <>
struct ArgReader<std::uint64_t> {
  static constexpr std::string_view type_name = "uint";
  static Result<std::uint64_t> read(const Json& v) {
    // The unsigned test keeps large values from being taken for negative ones:
    // 18446744073709551615 read as a signed 64-bit number would be -1.
    if (v.is_number_integer() && v.get<std::int64_t>() < 0 && !v.is_number_unsigned())
      return norva::error("invalid value: negative integer, expected u64");
    if (v.is_number_integer()) return v.get<std::uint64_t>();
    return norva::error(type_mismatch(v, "u64"));
  }
};

template <>
struct ArgReader<std::uint32_t> {
  static constexpr std::string_view type_name = "u32";
  static Result<std::uint32_t> read(const Json& v) {
    if (v.is_number_integer() && v.get<std::int64_t>() < 0 && !v.is_number_unsigned())
      return norva::error("invalid value: negative integer, expected u32");
    if (v.is_number_integer()) {
      // Negative numbers are gone by now, so the range is checked in 64 bits before narrowing.
      // 4294967295 passes; 4294967296 is refused, where the cast alone would give 0.
      if (v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return norva::error("invalid value: integer out of range, expected u32");
      return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    }
    return norva::error(type_mismatch(v, "u32"));
  }
};

template <>
struct ArgReader<double> {
  static constexpr std::string_view type_name = "float";
  static Result<double> read(const Json& v) {
    if (!v.is_number()) return norva::error(type_mismatch(v, "f64"));
    return v.get<double>();
  }
};

template <>
struct ArgReader<Json> {
  static constexpr std::string_view type_name = "json";
  // Takes every kind of value, null included. A required parameter of this type can thus arrive as
  // null, but its key must still be present.
  static Result<Json> read(const Json& v) { return v; }
};

// Gives a list its written name by element type. Asking for the name of a list with another
// element type does not compile until a specialisation is added here.
template <typename T>
struct ListName;
template <>
struct ListName<std::string> {
  static constexpr std::string_view value = "text list";
};
template <>
struct ListName<std::int64_t> {
  static constexpr std::string_view value = "int list";
};
template <>
struct ListName<Json> {
  static constexpr std::string_view value = "json list";
};

template <typename T>
struct ArgReader<std::vector<T>> {
  static constexpr std::string_view type_name = ListName<T>::value;
  static Result<std::vector<T>> read(const Json& v) {
    if (!v.is_array()) return norva::error(type_mismatch(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto element = ArgReader<T>::read(item);
      // The first bad element fails the whole list, and its reason carries no position: for a text
      // list, ["a", 3] reports only that a string was expected.
      if (!element) return std::move(element).take_error();
      out.push_back(std::move(element).value());
    }
    return out;
  }
};

// A record type declares `static constexpr std::string_view kTypeName` and
// `static Result<T> from_json(const Json&)`, which reads it field by field.
template <typename T>
concept RecordArg = requires(const Json& j) {
  { T::from_json(j) } -> std::same_as<Result<T>>;
  T::kTypeName;
};

template <RecordArg T>
struct ArgReader<T> {
  static constexpr std::string_view type_name = T::kTypeName;
  // Only the presence of this member counts: `param_type_name` tests that it exists and never
  // reads its value.
  static constexpr bool is_record = true;
  static Result<T> read(const Json& v) {
    // Checked first, so `from_json` is only called from here with an object.
    if (!v.is_object())
      return norva::error(type_mismatch(v, std::string("struct ") + std::string(T::kTypeName)));
    return T::from_json(v);
  }
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// The type's name in the command table's notation ("text", "bool?", "record fsx::CreateArgs").
template <typename T>
std::string param_type_name() {
  // Must be tested before the readers are consulted, since optional has no `ArgReader`. The inner
  // name is built first: optional<bool> gives "bool", then "bool?".
  if constexpr (IsOptional<T>::value) {
    return param_type_name<typename T::value_type>() + "?";
  } else if constexpr (requires { ArgReader<T>::is_record; }) {
    return "record " + std::string(ArgReader<T>::type_name);
  } else {
    return std::string(ArgReader<T>::type_name);
  }
}

// Reads one parameter by its key; the error is the whole argument-error text.
template <typename T>
Result<T> read_param(const Payload& payload, std::string_view command, std::string_view key) {
  // Puts the full text around a reason. For key `path` of `list_dir`, a missing value gives
  // "invalid args `path` for command `list_dir`: command list_dir missing required key path".
  auto fail = [&](const std::string& reason) {
    return norva::error("invalid args `" + std::string(key) + "` for command `" +
                        std::string(command) + "`: " + reason);
  };
  // Comes before the optional case, so a bytes payload fails even a parameter that could have been
  // left out.
  if (payload.is_bytes) {
    return fail("command " + std::string(command) + " expected a value for key " +
                std::string(key) + " but the IPC call used a bytes payload");
  }
  // Stays null both when the key is absent and when the payload is not an object, so the two are
  // treated alike below. Otherwise it points into `payload`, without a copy.
  const Json* found = nullptr;
  if (payload.json.is_object()) {
    auto it = payload.json.find(key);
    if (it != payload.json.end()) found = &*it;
  }
  if constexpr (IsOptional<T>::value) {
    using Inner = typename T::value_type;
    // An absent key and an explicit null both give an empty optional. A present value of the wrong
    // type is still an error, not an empty result.
    if (!found || found->is_null()) return T{};
    auto value = ArgReader<Inner>::read(*found);
    if (!value) return fail(value.error());
    return T{std::move(value).value()};
  } else {
    if (!found) {
      return fail("command " + std::string(command) + " missing required key " + std::string(key));
    }
    // A null reaches the reader here, so it is reported as a type mismatch, not as a missing key,
    // except by the `Json` reader, which accepts it.
    auto value = ArgReader<T>::read(*found);
    if (!value) return fail(value.error());
    return value;
  }
}

}  // namespace ipc
