/*
 * Answers requests for interface files from a sorted table of Brotli-compressed entries, and
 * writes the content security policy for its pages. A request path is percent-decoded and tried as
 * a short series of keys; the first entry that is found and decompresses is served. The table
 * stores views and pointers rather than copies, so the keys, bytes and hashes given to it must
 * outlive it. The content type, hash and compression helpers also serve the packing step, so both
 * sides agree on the format.
 */
#include "assets/assets.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>

#include "config/app_config.h"
#include "core/shared_library.h"

namespace assets {

namespace {

// Looks only at the last path segment, so a dot in a folder name does not count. A name whose only
// dot comes first, such as "/.hidden", has no extension.
std::string_view extension_of(std::string_view key) {
  auto slash = key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

// Returns -1 for anything but a hex digit, which tells `percent_decode_lossy` to leave the escape
// as it stands.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

AssetTable::AssetTable(std::vector<AssetEntry> entries, std::vector<std::string_view> script_hashes,
                       std::vector<PageHashes> page_hashes)
    : entries_(std::move(entries)),
      script_hashes_(std::move(script_hashes)),
      page_hashes_(std::move(page_hashes)) {
  // `find` searches by halving, so it needs this order. The sort is not stable: of two entries
  // with the same key, either may be the one found.
  std::sort(entries_.begin(), entries_.end(),
            [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; });
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  // The search yields the first key not below the wanted one, which may be a different, larger
  // key, hence the comparison.
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> AssetTable::lookup(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return brotli_decompress(entry->data, entry->size);
}

std::optional<ServedAsset> AssetTable::resolve(std::string_view request_path) const {
  std::string_view path = request_path;
  // One trailing slash goes, and before decoding, so an encoded "%2F" at the end stays. "/guide/"
  // becomes "guide" and is tried as "/guide", "/guide.html", "/guide/index.html" and last
  // "/index.html".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string p = percent_decode_lossy(path);
  if (!p.empty() && p.front() == '/') p.erase(0, 1);
  auto absolute = [](std::string key) {
    if (key.empty() || key.front() != '/') key.insert(key.begin(), '/');
    return key;
  };
  const std::string candidates[] = {absolute(p), absolute(p + ".html"), absolute(p + "/index.html"),
                                    absolute("index.html")};
  for (const std::string& key : candidates) {
    const AssetEntry* entry = find(key);
    if (!entry) continue;
    auto body = brotli_decompress(entry->data, entry->size);
    // An entry that does not decompress counts as missing and the next candidate is tried. The
    // result is empty only when "/index.html" fails as well.
    if (!body) continue;
    // The key and type are those of the entry found, not of the request: a missing ".js" file is
    // answered with the entry page as "text/html".
    return ServedAsset{key, std::string(entry->content_type), std::move(*body)};
  }
  return std::nullopt;
}

// The returned span points into the table and is valid only as long as the table is.
std::span<const std::string_view> AssetTable::page_script_hashes(std::string_view key) const {
  for (const auto& page : page_hashes_) {
    if (page.key == key) return page.scripts;
  }
  return {};
}

std::string AssetTable::content_security_policy(std::string_view html_key) const {
  // WebKit does not count a custom scheme's own origin as 'self', so the origin is named too.
  std::string self = "'self' " + std::string(config::kAppOrigin);
  // There is no 'unsafe-inline' for scripts, so an inline script runs only if its exact text has a
  // hash here, from the table or from this page's own list.
  std::string scripts = self;
  for (auto hash : script_hashes_) scripts += " " + std::string(hash);
  for (auto hash : page_script_hashes(html_key)) scripts += " " + std::string(hash);
  std::string preview = std::string(config::kPreviewScheme) + ":";
  // The pages reach the network only for dictation's speech stream; the team service is asked
  // through the shell's web requests, and the audio worklet loads from a built file.
  std::string speech = "wss://" + std::string(config::kSpeechHost);
  std::string policy = "default-src " + self + "; script-src " + scripts;
  // Style hashes must stay out of this list: once a hash is present, browsers ignore
  // 'unsafe-inline', and styles without a hash would be blocked.
  policy += "; style-src " + self + " 'unsafe-inline'";
  policy += "; img-src " + self + " data: blob: " + preview;
  policy += "; media-src " + self + " blob: " + preview;
  policy += "; font-src " + self + " data:";
  policy += "; connect-src " + self + " " + preview + " " + speech;
  policy += "; frame-src " + self + " blob: " + preview;
  policy += "; worker-src " + self;
  // `base-uri` and `form-action` do not fall back to `default-src`, so they have to be spelled
  // out.
  policy += "; object-src 'none'; base-uri 'self'; form-action 'none'";
  return policy;
}

std::string_view content_type_for(std::string_view key) {
  std::string ext(extension_of(key));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  struct Kind {
    std::string_view ext;
    std::string_view type;
  };
  // `pack_folder` compares against the exact texts "text/html" and "text/javascript" to decide
  // which files to hash; changing them here would drop hashes from the policy.
  static constexpr Kind kinds[] = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain"},
      {"xml", "application/xml"},
      {"webmanifest", "application/manifest+json"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"mp4", "video/mp4"},
      {"webm", "video/webm"},
      {"pdf", "application/pdf"},
  };
  for (const auto& kind : kinds) {
    if (kind.ext == ext) return kind.type;
  }
  return "application/octet-stream";
}

// The single quotes are part of the policy syntax, so the result can be appended to a source list
// as it is.
std::string script_hash_expression(std::string_view bytes) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  // Goes in as the buffer's size and comes back as the number of bytes written, which the encoding
  // below uses.
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, length);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return out;
}

std::string percent_decode_lossy(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present. In "%C3" they give 12 * 16 + 3 = 195. Otherwise only the '%' is
    // copied and reading goes on right after it, so "%%41" becomes "%A".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    raw += text[i];
  }
  // g_utf8_make_valid stops at a NUL byte, so each run between NULs is made valid on its own.
  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t nul = raw.find('\0', start);
    std::size_t end = nul == std::string::npos ? raw.size() : nul;
    gchar* part = g_utf8_make_valid(raw.data() + start, static_cast<gssize>(end - start));
    // Appending as a C string loses nothing, since the run holds no NUL; the NUL itself is put
    // back below.
    out += part;
    g_free(part);
    if (nul == std::string::npos) break;
    out += '\0';
    start = nul + 1;
  }
  return out;
}

namespace {

// The encoder packs the interface at build time; the program itself only decodes, so the encoder
// library is opened on first use rather than loaded with every start.
struct BrotliEncoder {
  // `decltype` only takes the type from the header and does not use the function, so this creates
  // no link-time need for the encoder library.
  decltype(&::BrotliEncoderMaxCompressedSize) max_compressed_size;
  decltype(&::BrotliEncoderCompress) compress;
  norva::SharedLibrary library;  // last: it is handed over once every function is bound
};

norva::Result<BrotliEncoder> load_brotli_encoder(std::string soname) {
  auto library = NORVA_TRY(norva::SharedLibrary::open(std::move(soname)));
  return BrotliEncoder{
      .max_compressed_size = NORVA_BIND(library, BrotliEncoderMaxCompressedSize),
      .compress = NORVA_BIND(library, BrotliEncoderCompress),
      .library = std::move(library),
  };
}

}  // namespace

// Returns an empty string when the library cannot be loaded or the compression fails;
// `pack_folder` reports that as an error for a file that has content.
std::string brotli_compress(std::string_view bytes, int quality) {
  auto loaded = norva::loaded_once<BrotliEncoder, load_brotli_encoder>("libbrotlienc.so.1");
  if (!loaded.ok()) return {};
  const BrotliEncoder& encoder = *loaded.value();
  std::size_t size = encoder.max_compressed_size(bytes.size());
  // Zero means the library could give no upper bound, so a guess is used; the call below fails if
  // it proves too small.
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  // `size` is the buffer's capacity on the way in and the compressed length on the way out, hence
  // the `resize` afterwards.
  if (!encoder.compress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

std::optional<std::string> brotli_decompress(const unsigned char* data, std::size_t size) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  // The whole input is offered at once, so a request for more input means that the data is cut
  // short; it ends the loop and is rejected below.
  std::size_t available_in = size;
  const uint8_t* next_in = data;
  uint8_t buffer[65536];
  BrotliDecoderResult result;
  do {
    std::size_t available_out = sizeof buffer;
    uint8_t* next_out = buffer;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    // Only the part of the buffer filled in this round is kept. A 200000-byte file needs at least
    // four rounds of 65536 bytes.
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
  } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
  BrotliDecoderDestroyInstance(state);
  // Bytes left after a complete stream are an error too: they show that the entry's size reaches
  // past its own data.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

}  // namespace assets
