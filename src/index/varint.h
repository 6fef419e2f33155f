#pragma once

// Unsigned numbers written 7 bits a byte, low first, the high bit set on every byte but the last:
// small numbers, which most are, take one byte. Used where many short lengths or small
// differences are packed back to back.

#include <cstdint>

namespace norva::index {

// Hands the bytes of `value` to `put`, one at a time.
template <typename Put>
void write_varint(std::uint64_t value, Put&& put) {
  for (; value >= 0x80; value >>= 7) put(static_cast<std::uint8_t>(value | 0x80));
  put(static_cast<std::uint8_t>(value));
}

// Reads one number, taking its bytes from `next`, one at a time.
template <typename Next>
std::uint64_t read_varint(Next&& next) {
  std::uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    std::uint8_t byte = next();
    value |= std::uint64_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) return value;
  }
}

}  // namespace norva::index
