/*
 * Answers the page's path commands. `run` checks the arguments it needs, builds a path by joining
 * or by looking up a numbered folder, and returns the result as JSON, with bad input reported as
 * an error value. Folder numbers go through `base_directory`, which asks GLib for the user's
 * folders and derives the application's own from them or from the home folder. The commands that
 * return a path or a part of one first pass their input or result through `normal`, so trailing
 * slashes and dot parts do not change the answer.
 */
#include "config/path_group.h"

#include <glib.h>
#include <unistd.h>

#include "core/home.h"

namespace config::paths {

namespace fs = std::filesystem;

namespace {

using norva::Json;

// GLib returns null for a folder that the user's configuration does not define; the fallback is
// then a plain English folder name under home.
fs::path special(GUserDirectory which, const char* fallback) {
  const char* dir = g_get_user_special_dir(which);
  if (dir && *dir) return dir;
  return norva::home() / fallback;
}

// If the link cannot be read the result is an empty path, not an exception.
fs::path executable() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
}

// "." parts gone and "x/.." folded, as text; the empty path reads as ".".
std::string normal(const fs::path& path) {
  // lexically_normal keeps a trailing slash, so "/a/./b//c/../" becomes "/a/b/" and is then cut to
  // "/a/b". The size test keeps the root "/" whole.
  std::string out = path.lexically_normal().string();
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? "." : out;
}

norva::Result<std::string> text_arg(const Json& args, const char* key, std::string_view command) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string())
    return norva::error("invalid args `" + std::string(key) + "` for command `" +
                        std::string(command) + "`: expected a string");
  return it->get<std::string>();
}

norva::Result<std::vector<std::string>> paths_arg(const Json& args, std::string_view command) {
  auto it = args.find("paths");
  std::vector<std::string> out;
  if (it != args.end() && it->is_array()) {
    for (const auto& p : *it) {
      // Stopping at the first non-string leaves the copy shorter than the array, which the size
      // comparison below turns into a refusal: ["a", 1] copies one of two.
      if (!p.is_string()) break;
      out.push_back(p.get<std::string>());
    }
    if (out.size() == it->size()) return out;
  }
  return norva::error("invalid args `paths` for command `" + std::string(command) +
                      "`: expected a list of strings");
}

}  // namespace

norva::Result<fs::path> base_directory(int number) {
  fs::path home = norva::home();
  // The enum's underlying type is int, so casting an unlisted number is well defined; it matches
  // no case and reaches the error after the switch.
  switch (static_cast<BaseDirectory>(number)) {
    case BaseDirectory::audio:
      return special(G_USER_DIRECTORY_MUSIC, "Music");
    case BaseDirectory::cache:
      return fs::path(g_get_user_cache_dir());
    case BaseDirectory::config:
      return fs::path(g_get_user_config_dir());
    case BaseDirectory::data:
    case BaseDirectory::local_data:
      return fs::path(g_get_user_data_dir());
    case BaseDirectory::document:
      return special(G_USER_DIRECTORY_DOCUMENTS, "Documents");
    case BaseDirectory::download:
      return special(G_USER_DIRECTORY_DOWNLOAD, "Downloads");
    case BaseDirectory::picture:
      return special(G_USER_DIRECTORY_PICTURES, "Pictures");
    case BaseDirectory::public_share:
      return special(G_USER_DIRECTORY_PUBLIC_SHARE, "Public");
    case BaseDirectory::video:
      return special(G_USER_DIRECTORY_VIDEOS, "Videos");
    case BaseDirectory::template_:
      return special(G_USER_DIRECTORY_TEMPLATES, "Templates");
    case BaseDirectory::desktop:
      return special(G_USER_DIRECTORY_DESKTOP, "Desktop");
    case BaseDirectory::temp:
      return fs::path(g_get_tmp_dir());
    case BaseDirectory::home:
      return home;
    case BaseDirectory::font:
      return fs::path(g_get_user_data_dir()) / "fonts";
    case BaseDirectory::runtime:
      return fs::path(g_get_user_runtime_dir());
    case BaseDirectory::executable:
      return executable().parent_path();
    case BaseDirectory::resource: {
      // An install tree keeps its resources in share/norva; a build tree beside the program.
      fs::path folder = executable().parent_path();
      // A program in /usr/bin thus finds its resources in /usr/share/norva.
      if (folder.filename() == "bin") return folder.parent_path() / "share" / "norva";
      return folder;
    }
    case BaseDirectory::app_config:
      return fs::path(g_get_user_config_dir()) / "norva";
    case BaseDirectory::app_data:
    case BaseDirectory::app_local_data:
      return home / ".norva";
    case BaseDirectory::app_cache:
      return fs::path(g_get_user_cache_dir()) / "norva";
    case BaseDirectory::app_log:
      return home / ".norva" / "logs";
  }
  return norva::error("Unknown directory number " + std::to_string(number) + ".");
}

norva::Result<Json> run(std::string_view command, const Json& args) {
  if (command == "resolve_directory") {
    auto directory = args.find("directory");
    if (directory == args.end() || !directory->is_number_integer())
      return norva::error(
          "invalid args `directory` for command `resolve_directory`: expected a number");
    auto base = base_directory(directory->get<int>());
    if (!base) return std::move(base).take_error();
    fs::path out = *base;
    // relative_path() drops a leading slash, because appending an absolute path would replace the
    // base folder: "/etc/passwd" under home becomes <home>/etc/passwd. A `path` that is missing or
    // not a string is ignored, and the folder itself is returned.
    if (auto path = args.find("path"); path != args.end() && path->is_string())
      out /= fs::path(path->get<std::string>()).relative_path();
    return Json(normal(out));
  }
  if (command == "join" || command == "resolve") {
    auto paths = paths_arg(args, command);
    if (!paths) return std::move(paths).take_error();
    fs::path out;
    // The two commands differ only in the start: `resolve` begins at the process's current
    // directory, `join` at an empty path, which comes out as "." when the list is empty.
    if (command == "resolve") {
      std::error_code ec;
      out = fs::current_path(ec);
    }
    // An absolute piece discards everything before it, the current directory included: "a",
    // "/abs", "x" gives "/abs/x".
    for (const auto& p : *paths) out /= p;
    return Json(normal(out));
  }
  // The remaining commands all need `path`, so an unknown command without one is answered with the
  // argument error, not the unsupported one at the end.
  auto path = text_arg(args, "path", command);
  if (!path) return std::move(path).take_error();
  fs::path p(*path);
  if (command == "normalize") return Json(normal(p));
  if (command == "is_absolute") return Json(p.is_absolute());
  if (command == "dirname") {
    // Normalizing first removes the trailing slash; otherwise the parent of "/a/b/" would be
    // "/a/b" instead of "/a".
    fs::path trimmed = fs::path(normal(p));
    // The root has no relative part and a bare name such as "a" has no parent, so both are
    // refused.
    if (!trimmed.has_relative_path() || !trimmed.has_parent_path())
      return norva::error("Couldn't get the parent directory of " + *path);
    return Json(trimmed.parent_path().string());
  }
  if (command == "extname") {
    std::string ext = fs::path(normal(p)).extension().string();
    // The extension includes its dot, so a size below two means there is none or just a dot, as in
    // "c.". For "c.tar.gz" it is ".gz", returned as "gz".
    if (ext.size() < 2) return norva::error("Couldn't get the extension of " + *path);
    return Json(ext.substr(1));
  }
  if (command == "basename") {
    std::string name = fs::path(normal(p)).filename().string();
    if (name.empty() || name == "." || name == "/")
      return norva::error("Couldn't get the base name of " + *path);
    if (auto ext = args.find("ext"); ext != args.end() && ext->is_string()) {
      std::string suffix = ext->get<std::string>();
      // The suffix may come with or without its dot: "md" and ".md" both turn "c.md" into "c".
      if (!suffix.empty() && suffix.front() != '.') suffix.insert(suffix.begin(), '.');
      // The name must be longer than the suffix, so a file called ".md" keeps its name instead of
      // becoming empty.
      if (name.size() > suffix.size() && name.ends_with(suffix))
        name.resize(name.size() - suffix.size());
    }
    return Json(name);
  }
  return norva::error("Command plugin:path|" + std::string(command) +
                      " is not supported on this platform");
}

}  // namespace config::paths
