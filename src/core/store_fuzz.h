#pragma once

#include <string_view>

#include "core/store.h"

namespace norva {

// Whatever text lies in a store, reading it gives nothing (the caller's default) or a value that
// the writer writes as text that reads back to the same text.
inline bool store_text_round_trips(std::string_view text) {
  auto value = parse_store_text(text);
  if (!value) return true;
  std::string written = norva::to_pretty_json_text(*value);
  auto again = parse_store_text(written);
  return again && norva::to_pretty_json_text(*again) == written;
}

}  // namespace norva
