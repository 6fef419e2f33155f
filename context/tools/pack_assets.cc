// The build step that turns the interface's build output into the embedded asset table:
//   norva_pack_assets <ui dist folder> <fallback folder> <output folder>
// The dist folder is used when it holds an index.html; otherwise the committed fallback page.
// Writes assets_table.cc, assets_blob.bin and assets_blob.S, each only when its bytes change,
// so that an unchanged interface costs no recompilation.

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "assets/asset_pack.h"

namespace {

namespace fs = std::filesystem;

bool write_if_changed(const fs::path& path, const std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream old;
    old << in.rdbuf();
    if (old.str() == bytes) return true;
  }
  fs::path temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  return !ec;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: norva_pack_assets <ui dist> <fallback> <output folder>\n";
    return 2;
  }
  fs::path dist = argv[1];
  fs::path fallback = argv[2];
  fs::path out = argv[3];
  std::error_code ec;
  fs::path source = fs::is_regular_file(dist / "index.html", ec) ? dist : fallback;

  auto pack = assets::pack_folder(source);
  if (!pack) {
    std::cerr << "norva_pack_assets: " << pack.error() << "\n";
    return 1;
  }
  bool has_entry = false;
  for (const auto& file : pack->files) has_entry = has_entry || file.key == "/index.html";
  if (!has_entry) {
    std::cerr << "norva_pack_assets: " << source << " has no index.html\n";
    return 1;
  }

  fs::create_directories(out, ec);
  fs::path blob = fs::absolute(out / "assets_blob.bin");
  const char* symbol = "norva_embedded_asset_blob";
  std::string assembly =
      std::string("  .section .rodata.norva_assets,\"a\"\n  .balign 16\n  .globl ") + symbol +
      "\n  .type " + symbol + ", @object\n" + symbol + ":\n  .incbin \"" + blob.string() +
      "\"\n  .byte 0\n  .size " + symbol + ", . - " + symbol +
      "\n  .section .note.GNU-stack,\"\",@progbits\n";
  std::size_t total = 0;
  for (const auto& file : pack->files) total += file.compressed.size();
  if (!write_if_changed(blob, assets::pack_blob(*pack)) ||
      !write_if_changed(out / "assets_table.cc", assets::pack_source(*pack, symbol)) ||
      !write_if_changed(out / "assets_blob.S", assembly)) {
    std::cerr << "norva_pack_assets: cannot write into " << out << "\n";
    return 1;
  }
  std::cout << "norva_pack_assets: " << pack->files.size() << " files from " << source.string()
            << ", " << total << " bytes compressed\n";
  return 0;
}
