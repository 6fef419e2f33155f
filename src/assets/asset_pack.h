#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace assets {

// The build step's view of one interface file.
struct PackedFile {
  std::string key;  // "/" + path relative to the output folder, "/" separators
  std::string content_type;
  std::string compressed;
  std::size_t uncompressed_size = 0;
};

struct PackedPage {
  std::string key;
  std::vector<std::string> scripts;  // hashes of inline scripts
  std::vector<std::string> styles;   // hashes of inline styles
};

struct Pack {
  std::vector<PackedFile> files;           // sorted by key
  std::vector<std::string> script_hashes;  // one per JavaScript file, in key order
  std::vector<PackedPage> pages;           // HTML files with inline scripts or styles
};

// Walks the folder (regular files only, links not followed) and compresses every file.
norva::Result<Pack> pack_folder(const std::filesystem::path& root, int quality = 9);

// Hashes of the inline <script> (without src) and <style> elements of an HTML text.
struct InlineHashes {
  std::vector<std::string> scripts;
  std::vector<std::string> styles;
};
InlineHashes inline_hashes(std::string_view html);

// All compressed bytes, back to back in key order: what the executable embeds.
std::string pack_blob(const Pack& pack);

// C++ source that defines `assets::embedded_assets()` over the blob, which the executable
// provides under the C symbol `blob_symbol`.
std::string pack_source(const Pack& pack, std::string_view blob_symbol);

}  // namespace assets
