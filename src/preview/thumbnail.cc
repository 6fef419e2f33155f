/*
 * Makes PNG previews of files by running an external thumbnailer and keeps them in a private
 * cache. The source path must first pass `allowed`; its canonical path, size, modification time
 * and pixel size then form a key whose hash names a cache folder, so a changed file gets a new
 * thumbnail without any invalidation step. On a cache miss a tool is chosen by MIME type from the
 * system's thumbnailer entries, with `pdftoppm` as the fallback for PDF. The tool writes to a
 * scratch file, is killed if it overruns its time limit, and its output is renamed into place.
 */
#include "preview/thumbnail.h"

#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "core/text.h"
#include "preview/access.h"
#include "preview/file_io.h"
#include "preview/launcher.h"

namespace preview {

namespace fs = std::filesystem;
using norva::Json;

// FNV-1a: xor first, then multiply, wrapping modulo 2^64. The result names cache folders, so any
// change here leaves existing thumbnails unfound.
std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // Unsigned matters: a signed 0xff would widen to all one bits and change the whole hash, not
  // just its low byte.
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

namespace {

// The shortest decimal that reads back as the value, never in exponent form.
std::string shortest_decimal(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

std::string hex16(std::uint64_t value) {
  // Sixteen digits and the terminating NUL. Zero padding keeps the names equally long: 255 becomes
  // "00000000000000ff".
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::vector<fs::path> data_dirs() {
  // System folders only: a thumbnailer entry in the user's own data folder could be dropped
  // there by anything that writes files, and would then run on every thumbnail.
  const char* env = std::getenv("XDG_DATA_DIRS");
  // An empty variable counts as unset. The order of the list is kept, and `entry_for` takes the
  // first match, so earlier folders win.
  std::string list = env && *env ? env : "/usr/local/share:/usr/share";
  std::vector<fs::path> out;
  std::size_t start = 0;
  // `<=` lets the loop handle a trailing ":", where `start` equals the size and the item is empty.
  // Empty and relative items are dropped, so "/a::b:/c" gives "/a" and "/c".
  while (start <= list.size()) {
    auto end = list.find(':', start);
    std::string item =
        list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!item.empty() && item[0] == '/') out.emplace_back(item);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// Guesses from the name and up to 4096 leading bytes. If the file can't be opened or read, the
// guess rests on the name alone.
std::string mime_type_of(const fs::path& path) {
  std::string head;
  int fd = open_resolved(path);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      // Capped by the file's size because `read_exact` is asked for a full count; a 100-byte file
      // must not be asked for 4096.
      std::uint64_t want = std::min<std::uint64_t>(4096, static_cast<std::uint64_t>(st.st_size));
      if (!read_exact(fd, 0, want, head)) head.clear();
    }
    ::close(fd);
  }
  gchar* type = g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(head.data()),
                                     head.size(), nullptr);
  gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
  std::string out = mime ? mime : "";
  g_free(mime);
  g_free(type);
  return out;
}

// An absolute path must be executable as it stands; other names are looked up in PATH.
bool program_available(const std::string& program) {
  if (program.empty()) return false;
  if (program[0] == '/') return ::access(program.c_str(), X_OK) == 0;
  gchar* found = g_find_program_in_path(program.c_str());
  bool ok = found != nullptr;
  g_free(found);
  return ok;
}

// The Exec line of the first entry that handles `mime`, tokenised (not run through a shell).
std::vector<std::string> entry_for(const std::string& mime) {
  for (const auto& dir : data_dirs()) {
    std::error_code ec;
    std::vector<fs::path> entries;
    // With `ec` a missing `thumbnailers` folder gives an empty loop instead of an exception, so
    // the search moves on to the next data folder.
    for (const auto& item : fs::directory_iterator(dir / "thumbnailers", ec)) {
      if (item.path().extension() == ".thumbnailer") entries.push_back(item.path());
    }
    // Directory order is unspecified; sorting makes the choice repeatable when several entries
    // handle the same type.
    std::sort(entries.begin(), entries.end());
    for (const auto& file : entries) {
      GKeyFile* keys = g_key_file_new();
      std::vector<std::string> argv;
      if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        gsize count = 0;
        gchar** types =
            g_key_file_get_string_list(keys, "Thumbnailer Entry", "MimeType", &count, nullptr);
        bool handles = false;
        // `types` is null when the entry has no MimeType key. The comparison is exact, without
        // wildcards.
        for (gsize i = 0; types && i < count; ++i) handles = handles || mime == types[i];
        g_strfreev(types);
        gchar* try_exec = g_key_file_get_string(keys, "Thumbnailer Entry", "TryExec", nullptr);
        gchar* exec = g_key_file_get_string(keys, "Thumbnailer Entry", "Exec", nullptr);
        gchar** tokens = nullptr;
        // TryExec is optional, but if present it must be runnable. Exec is split by shell quoting
        // rules only; no shell expands or runs it.
        if (handles && exec && (!try_exec || program_available(try_exec)) &&
            g_shell_parse_argv(exec, nullptr, &tokens, nullptr)) {
          for (gchar** t = tokens; *t; ++t) argv.emplace_back(*t);
          // Clearing the arguments makes the search go on to the next entry, so one uninstalled
          // tool doesn't hide a usable one.
          if (!argv.empty() && !program_available(argv[0])) argv.clear();
        }
        g_strfreev(tokens);
        g_free(exec);
        g_free(try_exec);
      }
      g_key_file_free(keys);
      if (!argv.empty()) return argv;
    }
  }
  return {};
}

// The cache folder's parents as the user's cache keeps them; the application's folder and
// everything below it 0700, since thumbnails show the content of private files.
bool make_private_folders(const fs::path& folder) {
  fs::path app = cache_dir().parent_path();
  std::error_code ec;
  fs::create_directories(app.parent_path(), ec);
  fs::path current = app;
  // EEXIST is fine, since earlier or concurrent calls may have made the folder; its mode is then
  // left as it is.
  if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // `folder` must lie below `app`. With app "/c/app" and folder "/c/app/t/00ff", this makes
  // "/c/app/t" and then "/c/app/t/00ff", each 0700.
  for (const auto& part : folder.lexically_relative(app)) {
    current /= part;
    if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also reported when a plain file holds the name, so the final check confirms that
  // there is a folder.
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Joins everything that affects the picture, such as "/n/a.pdf|10|1000.5|800". If any part
// changes, the key changes, and so does the cache folder.
std::string thumb_key(const fs::path& canonical, std::uint64_t size, double mtime,
                      std::uint32_t pixels) {
  return norva::lossy_utf8(canonical.native()) + "|" + std::to_string(size) + "|" +
         shortest_decimal(mtime) + "|" + std::to_string(pixels);
}

// A requested size is forced into 200 to 1600: 50 becomes 200 and 5000 becomes 1600. This also
// limits how many different sizes can be cached per file.
std::uint32_t thumb_pixels(std::optional<std::uint32_t> size) {
  if (!size) return kDefaultThumbPixels;
  return std::clamp<std::uint32_t>(*size, 200, 1600);
}

// Returns the full argument list, or an empty one when no tool handles the type. `output` should
// end in ".png", which the PDF branch relies on.
std::vector<std::string> thumbnailer_command(const fs::path& input, const fs::path& output,
                                             std::uint32_t pixels) {
  std::string mime = mime_type_of(input);
  std::vector<std::string> exec = entry_for(mime);
  if (exec.empty()) {
    if (mime == "application/pdf" && program_available("pdftoppm")) {
      std::string prefix = output.native();
      // `pdftoppm` appends ".png" to the prefix itself, so the suffix is removed; otherwise the
      // picture would land in "x.png.png" and not be found.
      if (prefix.size() > 4 && prefix.compare(prefix.size() - 4, 4, ".png") == 0)
        prefix.resize(prefix.size() - 4);
      return {"pdftoppm", "-png",      "-singlefile",          "-f",           "1",   "-l",
              "1",        "-scale-to", std::to_string(pixels), input.native(), prefix};
    }
    return {};
  }
  gchar* uri = g_filename_to_uri(input.c_str(), nullptr, nullptr);
  std::string input_uri = uri ? uri : input.native();
  g_free(uri);
  std::vector<std::string> argv;
  // Codes are replaced after the Exec line was split, so a file name with spaces or quotes stays a
  // single argument.
  for (const auto& token : exec) {
    std::string out;
    for (std::size_t i = 0; i < token.size(); ++i) {
      // A "%" at the very end of a token has no code after it and is kept as it is.
      if (token[i] != '%' || i + 1 >= token.size()) {
        out += token[i];
        continue;
      }
      char code = token[++i];
      switch (code) {
        case 'i':
          out += input.native();
          break;
        case 'u':
          out += input_uri;
          break;
        case 'o':
          out += output.native();
          break;
        case 's':
          out += std::to_string(pixels);
          break;
        case '%':
          out += '%';
          break;
        // Unknown codes vanish along with their "%". A token made only of such a code is still
        // passed on, as an empty argument.
        default:
          break;
      }
    }
    argv.push_back(std::move(out));
  }
  return argv;
}

// Blocks the calling thread until the tool ends or the timeout passes. A failure has "ok" false;
// "error" is added only for a refused path or an abandoned wait.
Json make_thumbnail(std::string_view path, std::optional<std::uint32_t> size,
                    std::chrono::milliseconds timeout) {
  auto canonical = allowed(path);
  if (!canonical) return Json{{"error", "not allowed"}, {"ok", false}};
  struct stat st {};
  if (::stat(canonical->c_str(), &st) != 0) return Json{{"ok", false}};

  std::uint32_t pixels = thumb_pixels(size);
  std::string key =
      thumb_key(*canonical, static_cast<std::uint64_t>(st.st_size), mtime_ms(st), pixels);
  fs::path folder = cache_dir() / hex16(fnv1a64(key));
  fs::path thumb = folder / (norva::lossy_utf8(canonical->filename().native()) + ".png");

  struct stat existing {};
  // A cache hit needs no freshness check, because the source's size and time are already part of
  // the folder's name.
  if (::stat(thumb.c_str(), &existing) == 0) return Json{{"ok", true}, {"path", thumb.native()}};

  std::error_code ec;
  if (!make_private_folders(folder)) return Json{{"ok", false}};

  // The tool writes beside the thumbnail and the result is renamed into place, so a caller that
  // finds the thumbnail never reads half of it.
  std::random_device random;
  // The random name keeps simultaneous calls for the same thumbnail from writing into one file. It
  // lies in the same folder so that the rename stays on one file system, where it is atomic.
  fs::path scratch =
      folder / (".tmp-" + hex16((std::uint64_t(random()) << 32) | random()) + ".png");
  auto argv = thumbnailer_command(*canonical, scratch, pixels);
  if (argv.empty()) return Json{{"ok", false}};
  // With its own group, the tool's pid is also the group id, so the kill on `-*pid` below reaches
  // its helper processes too.
  auto pid = spawn(argv, Detach::own_group);
  if (!pid) return Json{{"ok", false}};

  auto started = std::chrono::steady_clock::now();
  for (;;) {
    int status = 0;
    // WNOHANG gives 0 while the tool still runs, which leads to the time check and the sleep. The
    // limit is tested once per round, so it can be overrun by about 80 ms.
    pid_t done = ::waitpid(*pid, &status, WNOHANG);
    if (done == *pid) break;
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 || std::chrono::steady_clock::now() - started >= timeout) {
      ::kill(-*pid, SIGKILL);
      ::kill(*pid, SIGKILL);
      // Collects the killed process so it doesn't remain a zombie, and waits for its end before
      // the scratch file is removed.
      while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
      }
      fs::remove(scratch, ec);
      return Json{{"error", "timeout"}, {"ok", false}};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
  }

  struct stat made {};
  // The exit status is not consulted; success means a non-empty file that could be renamed. The
  // tests run left to right, so an empty picture is never moved into the cache.
  if (::stat(scratch.c_str(), &made) != 0 || made.st_size == 0 ||
      ::rename(scratch.c_str(), thumb.c_str()) != 0) {
    fs::remove(scratch, ec);
    return Json{{"ok", false}};
  }
  return Json{{"ok", true}, {"path", thumb.native()}};
}

}  // namespace preview
