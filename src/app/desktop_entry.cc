/*
 * Writes a program's path into a desktop entry and puts files in place only when their bytes
 * differ. The path is validated, quoted and escaped first, then spliced into the template's Exec
 * line, and a path that cannot be written gives no entry at all. Installing compares the present
 * file before replacing it.
 */
#include "app/desktop_entry.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "core/replace.h"
#include "core/text.h"

namespace app {

namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
constexpr std::string_view kExecLine = "Exec=norva ";

// A missing, unreadable or non-regular path answers false, which sends the caller on to the
// replace.
bool holds(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string old((std::istreambuf_iterator<char>(in)), {});
  return old == bytes;
}

}  // namespace

std::optional<std::string> exec_argument(std::string_view text) {
  if (!norva::is_valid_utf8(text)) return std::nullopt;
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return std::nullopt;
  }
  // Empty text is quoted too, or the argument would vanish from the line. A percent sign does not
  // call for quotes; it is only doubled below.
  bool quote = text.empty() || text.find_first_of(kReserved) != std::string_view::npos;
  // The quoting rule first, then the string escapes over its result: a reader undoes them in
  // the other order.
  std::string quoted;
  if (quote) quoted += '"';
  for (char c : text) {
    // A dollar sign gets one backslash here and the next loop doubles it, so it ends with two; a
    // backslash in the path ends as four.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
  }
  if (quote) quoted += '"';
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '%':
        out += "%%";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::optional<std::string> desktop_entry_text(std::string_view entry_template,
                                              const std::filesystem::path& executable) {
  auto program = exec_argument(executable.native());
  if (!program) return std::nullopt;
  std::string entry(entry_template);
  for (std::size_t at = 0; (at = entry.find(kExecLine, at)) != std::string::npos; ++at) {
    // The words count only at the start of a line, so a value that happens to contain them is
    // passed over.
    if (at != 0 && entry[at - 1] != '\n') continue;
    entry.replace(at, kExecLine.size(), "Exec=" + *program + " ");
    break;
  }
  return entry;
}

std::filesystem::path icon_path(const std::filesystem::path& data_dir) {
  return data_dir / "icons" / "hicolor" / "scalable" / "apps" / "norva.svg";
}

bool install_file(const std::filesystem::path& path, std::string_view bytes) {
  if (holds(path, bytes)) return true;
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return norva::replace_file(path, bytes, norva::FileMode::keep(0644)).ok();
}

}  // namespace app
