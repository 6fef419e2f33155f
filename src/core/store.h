#pragma once

// The brain stores: small JSON documents directly in the data folder. These functions are the only
// way they are located, read and written.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace norva {

// The path of store `name` in the data folder, creating the folder (and its parents) when missing.
std::filesystem::path data_file(std::string_view name);

// The store's JSON value, or `default_value` when the file is missing, not a regular file, not
// UTF-8, empty, or not exactly one JSON value (a byte-order mark counts as not JSON).
Json read_json(std::string_view name, Json default_value);

// What lies at a store's path, read the way every store is read: no link followed, nothing but a
// regular file of at most 64 MiB, and never a wait (a FIFO there is unusable at once). `text`
// holds the bytes of a file read whole; whether they make a store is the parser's to say.
struct StoreFile {
  enum Kind { missing, unusable, read } kind = missing;
  std::string text;
};
StoreFile read_store_file(std::string_view name);

// Store text as the reader takes it: exactly one JSON value in UTF-8, no byte-order mark, nested
// at most 128 deep; nothing otherwise.
std::optional<Json> parse_store_text(std::string_view text);

// Writes the store whole: two-space indent, keys in byte order, no final line break, mode 0600.
// The write is `norva::replace_file`'s, so a reader sees the old store or the new one, never a torn
// one. A store that exists but cannot be read as JSON is kept beside as "<name>.corrupt-<ms>"
// before it is replaced. Failures are ignored.
void write_json(std::string_view name, const Json& value);

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
std::uint64_t now_ms();

// The lock of one store. Hold it over a read-change-write so that two edits that run at the same
// time cannot lose one another; `write_json` takes it too (it is recursive).
std::unique_lock<std::recursive_mutex> lock_store(std::string_view name);

// Keeps the current file of store `name` beside it as "<name>.corrupt-<ms>", for a caller that is
// about to replace content it could not use (a store of the wrong top-level kind).
void keep_aside(std::string_view name);

// Test seam: called once a write has put half of its text into the temp file, before the rest,
// the sync and the rename (`norva::set_replace_interrupt_for_testing`). Empty in normal use.
void set_write_interrupt_for_testing(std::function<void()> hook);

}  // namespace norva
