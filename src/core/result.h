#pragma once

#include <string>
#include <utility>
#include <variant>

namespace norva {

// An error text meant for the caller as it stands: the interface shows it unchanged.
struct Error {
  std::string text;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

// A value or an error text. Small on purpose: the fuzz builds use a compiler without std::expected.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error err) : state_(std::in_place_index<1>, std::move(err)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(state_).text; }
  Error take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error err) : error_(std::move(err.text)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  bool failed_ = false;
};

}  // namespace norva

// Propagates a failed Result from the enclosing function; yields the value otherwise.
#define NORVA_TRY(expr)                                                            \
  ({                                                                               \
    auto norva_try_result_ = (expr);                                               \
    if (!norva_try_result_.ok()) return std::move(norva_try_result_).take_error(); \
    std::move(norva_try_result_).value();                                          \
  })
