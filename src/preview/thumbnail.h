#pragma once

// Thumbnails of previewable files, made by the desktop's thumbnailers and kept in the preview
// cache under a key of path, size, modification time and pixel size.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace preview {

inline constexpr std::uint32_t kDefaultThumbPixels = 900;
inline constexpr std::chrono::milliseconds kThumbTimeout{15000};

// 64-bit FNV-1a of the bytes.
std::uint64_t fnv1a64(std::string_view bytes);

// "<canonical path>|<size>|<mtime ms>|<pixels>".
std::string thumb_key(const std::filesystem::path& canonical, std::uint64_t size, double mtime_ms,
                      std::uint32_t pixels);

// The pixel size asked for, clamped to 200..1600; 900 when none was given.
std::uint32_t thumb_pixels(std::optional<std::uint32_t> size);

// The program and arguments that make a PNG of `pixels` at `output` from `input`, chosen by the
// file's type among the desktop's thumbnailer entries (thumbnailers/*.thumbnailer in
// $XDG_DATA_DIRS), with pdftoppm for PDFs that no entry takes. Empty when nothing can.
std::vector<std::string> thumbnailer_command(const std::filesystem::path& input,
                                             const std::filesystem::path& output,
                                             std::uint32_t pixels);

// The body of `preview_thumb`: {ok, path} or {ok:false[, error]}.
norva::Json make_thumbnail(std::string_view path, std::optional<std::uint32_t> size,
                           std::chrono::milliseconds timeout = kThumbTimeout);

}  // namespace preview
