#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace assets {

// One file of the interface: its key ("/index.html", "/assets/index-1a2b3c4d.js"), its content
// type and its Brotli-compressed bytes.
struct AssetEntry {
  std::string_view key;
  std::string_view content_type;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

// The hashes of an HTML page's inline scripts and styles.
struct PageHashes {
  std::string_view key;
  std::vector<std::string_view> scripts;
  std::vector<std::string_view> styles;
};

// What a request for the application origin is answered with.
struct ServedAsset {
  std::string key;
  std::string content_type;
  std::string body;  // uncompressed
};

// The embedded asset table: keys compared byte for byte; every lookup decompresses afresh.
class AssetTable {
 public:
  // `entries` in any order; the table keeps its own sorted index of them.
  AssetTable(std::vector<AssetEntry> entries, std::vector<std::string_view> script_hashes,
             std::vector<PageHashes> page_hashes = {});

  const AssetEntry* find(std::string_view key) const;

  // The file's uncompressed bytes, or nothing when the key is not in the table (or its bytes
  // do not decompress).
  std::optional<std::string> lookup(std::string_view key) const;

  // The request path of the application origin, resolved as p, p.html, p/index.html and
  // finally index.html.
  std::optional<ServedAsset> resolve(std::string_view request_path) const;

  std::span<const AssetEntry> entries() const { return entries_; }
  std::span<const std::string_view> script_hashes() const { return script_hashes_; }
  // The inline-script hashes of one HTML page (empty for other keys).
  std::span<const std::string_view> page_script_hashes(std::string_view key) const;

  // The policy sent with an HTML page: scripts only from the application origin and with the
  // table's hashes; frames of previews and local HTML only.
  std::string content_security_policy(std::string_view html_key) const;

 private:
  std::vector<AssetEntry> entries_;  // sorted by key
  std::vector<std::string_view> script_hashes_;
  std::vector<PageHashes> page_hashes_;
};

// The table linked into the desktop executable (generated at build time).
const AssetTable& embedded_assets();

// Content type by the key's extension.
std::string_view content_type_for(std::string_view key);

// "'sha256-" + standard Base64 of the SHA-256 of the bytes + "'".
std::string script_hash_expression(std::string_view bytes);

// Percent-decodes, replacing invalid UTF-8 in the result.
std::string percent_decode_lossy(std::string_view text);

// Brotli, both ways (the table's format).
std::string brotli_compress(std::string_view bytes, int quality = 9);
std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size);

}  // namespace assets
