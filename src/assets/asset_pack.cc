#include "assets/asset_pack.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "assets/assets.h"

namespace assets {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// A C++ string literal for any bytes.
std::string literal(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// Whether an opening tag's attribute text names a src attribute.
bool has_src(std::string_view attributes) {
  std::string attrs = lower(attributes);
  for (std::size_t at = attrs.find("src"); at != std::string::npos;
       at = attrs.find("src", at + 3)) {
    bool starts = at == 0 || attrs[at - 1] == ' ' || attrs[at - 1] == '\t' || attrs[at - 1] == '\n';
    std::size_t after = at + 3;
    while (after < attrs.size() && (attrs[after] == ' ' || attrs[after] == '\t')) ++after;
    bool is_attr =
        after >= attrs.size() || attrs[after] == '=' || attrs[after] == ' ' || attrs[after] == '>';
    if (starts && is_attr) return true;
  }
  return false;
}

void collect(std::string_view html, std::string_view tag, bool skip_with_src,
             std::vector<std::string>& out) {
  std::string lowered = lower(html);
  std::string open = "<" + std::string(tag);
  std::string close = "</" + std::string(tag);
  std::size_t at = 0;
  while ((at = lowered.find(open, at)) != std::string::npos) {
    std::size_t after_name = at + open.size();
    if (after_name < lowered.size() && lowered[after_name] != '>' && lowered[after_name] != ' ' &&
        lowered[after_name] != '\t' && lowered[after_name] != '\n') {
      at = after_name;
      continue;
    }
    std::size_t tag_end = lowered.find('>', after_name);
    if (tag_end == std::string::npos) break;
    std::size_t body_end = lowered.find(close, tag_end + 1);
    if (body_end == std::string::npos) break;
    std::string_view attrs = html.substr(after_name, tag_end - after_name);
    if (!(skip_with_src && has_src(attrs))) {
      out.push_back(script_hash_expression(html.substr(tag_end + 1, body_end - tag_end - 1)));
    }
    at = body_end + close.size();
  }
}

}  // namespace

InlineHashes inline_hashes(std::string_view html) {
  InlineHashes hashes;
  collect(html, "script", true, hashes.scripts);
  collect(html, "style", false, hashes.styles);
  return hashes;
}

norva::Result<Pack> pack_folder(const std::filesystem::path& root, int quality) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return norva::error("not a folder: " + root.string());
  Pack pack;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  if (ec) return norva::error("cannot read " + root.string() + ": " + ec.message());
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) return norva::error("cannot read " + root.string() + ": " + ec.message());
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    if (!in) return norva::error("cannot open " + it->path().string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string data = bytes.str();

    PackedFile file;
    file.key = "/" + fs::relative(it->path(), root, ec).generic_string();
    file.content_type = std::string(content_type_for(file.key));
    file.compressed = brotli_compress(data, quality);
    file.uncompressed_size = data.size();
    if (file.compressed.empty() && !data.empty())
      return norva::error("cannot compress " + file.key);
    if (file.content_type == "text/html") {
      InlineHashes inline_found = inline_hashes(data);
      if (!inline_found.scripts.empty() || !inline_found.styles.empty()) {
        pack.pages.push_back(
            PackedPage{file.key, std::move(inline_found.scripts), std::move(inline_found.styles)});
      }
    }
    if (file.content_type == "text/javascript")
      pack.script_hashes.push_back(file.key + "\n" + script_hash_expression(data));
    pack.files.push_back(std::move(file));
  }
  std::sort(pack.files.begin(), pack.files.end(),
            [](const auto& a, const auto& b) { return a.key < b.key; });
  // Hashes follow the files' key order.
  std::sort(pack.script_hashes.begin(), pack.script_hashes.end());
  for (auto& entry : pack.script_hashes) entry = entry.substr(entry.find('\n') + 1);
  std::sort(pack.pages.begin(), pack.pages.end(),
            [](const auto& a, const auto& b) { return a.key < b.key; });
  return pack;
}

std::string pack_blob(const Pack& pack) {
  std::string blob;
  for (const auto& file : pack.files) blob += file.compressed;
  return blob;
}

std::string pack_source(const Pack& pack, std::string_view blob_symbol) {
  std::ostringstream out;
  out << "// Generated by the asset packer from the interface's build output. Do not edit.\n"
      << "#include \"assets/assets.h\"\n\n"
      << "extern \"C\" const unsigned char " << blob_symbol << "[];\n\n"
      << "namespace assets {\n\nnamespace {\n\n"
      << "struct Packed {\n  std::string_view key;\n  std::string_view content_type;\n"
      << "  std::size_t offset;\n  std::size_t size;\n};\n\n"
      << "constexpr Packed kFiles[] = {\n";
  std::size_t offset = 0;
  for (const auto& file : pack.files) {
    out << "    {" << literal(file.key) << ", " << literal(file.content_type) << ", " << offset
        << "u, " << file.compressed.size() << "u},\n";
    offset += file.compressed.size();
  }
  if (pack.files.empty()) out << "    {\"\", \"\", 0u, 0u},\n";
  out << "};\n\n}  // namespace\n\n"
      << "const AssetTable& embedded_assets() {\n"
      << "  static const AssetTable* table = [] {\n"
      << "    std::vector<AssetEntry> entries;\n"
      << "    for (const Packed& f : kFiles) {\n"
      << "      if (f.key.empty()) continue;\n"
      << "      entries.push_back(AssetEntry{f.key, f.content_type, " << blob_symbol
      << " + f.offset, f.size});\n"
      << "    }\n"
      << "    std::vector<std::string_view> scripts = {\n";
  for (const auto& hash : pack.script_hashes) out << "        " << literal(hash) << ",\n";
  out << "    };\n    std::vector<PageHashes> pages;\n";
  for (const auto& page : pack.pages) {
    out << "    pages.push_back(PageHashes{" << literal(page.key) << ", {";
    for (const auto& h : page.scripts) out << literal(h) << ", ";
    out << "}, {";
    for (const auto& h : page.styles) out << literal(h) << ", ";
    out << "}});\n";
  }
  out << "    return new AssetTable(std::move(entries), std::move(scripts), std::move(pages));\n"
      << "  }();\n  return *table;\n}\n\n}  // namespace assets\n";
  return out.str();
}

}  // namespace assets
