/*
 * Keeps the folder bookmarks as a JSON list and registers the commands that read, extend and
 * shrink it. Both changes first check the path, then read, alter and write the list under the
 * store's lock, and answer with the list just written. Reading takes no lock and returns the
 * stored value unchecked.
 */
#include "commands/bookmarks.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/store.h"
#include "core/text.h"
#include "fsx/beneath.h"
#include "fsx/paths.h"
#include "ipc/command.h"

namespace fsx {

namespace fs = std::filesystem;
using norva::Json;

namespace {

constexpr std::string_view kStore = "bookmarks.json";

// The stored list; a store of another kind counts as empty and is kept beside before the caller
// writes the list over it.
Json stored_list() {
  // Null as the fallback, not [], tells a store with nothing to read from one holding another kind
  // of value, which must be kept aside.
  Json stored = norva::read_json(kStore, Json());
  if (stored.is_array()) return stored;
  if (!stored.is_null()) norva::keep_aside(kStore);
  return Json::array();
}

// Items of an unexpected form match no path, so a removal leaves them in the list.
bool is_bookmark_of(const Json& item, const std::string& path) {
  if (!item.is_object()) return false;
  auto it = item.find("path");
  return it != item.end() && it->is_string() && it->get_ref<const std::string&>() == path;
}

}  // namespace

Json get_bookmarks() { return Json{{"bookmarks", norva::read_json(kStore, Json::array())}}; }

norva::Result<Json> add_bookmark(std::string_view path) {
  CheckedPath checked_path = NORVA_TRY(check_path(path));
  const fs::path& folder = checked_path.normal;
  // O_PATH needs no read permission on the folder, and fstat then examines what was opened instead
  // of looking the path up again.
  norva::Fd opened = NORVA_TRY(open_checked(checked_path, O_PATH));
  struct stat st {};
  if (::fstat(opened.get(), &st) != 0) return norva::error(norva::io_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return norva::error("Bookmarks must be folders.");
  std::string text = folder.native();
  // Held until the write is done; otherwise two changes at once could each write a list lacking
  // the other's.
  auto lock = norva::lock_store(kStore);
  Json list = stored_list();
  bool present = false;
  for (const auto& item : list) present = present || is_bookmark_of(item, text);
  if (!present) {
    std::string name = folder.filename().native();
    // The root folder has no filename, so "/" serves as its own name.
    list.push_back(Json{{"name", name.empty() ? text : name}, {"path", text}});
  }
  norva::write_json(kStore, list);
  return Json{{"bookmarks", list}};
}

norva::Result<Json> remove_bookmark(std::string_view path) {
  // The path is checked but not opened, so the bookmark of a deleted folder can be removed.
  std::string text = NORVA_TRY(check_path(path)).normal.native();
  auto lock = norva::lock_store(kStore);
  Json kept = Json::array();
  for (auto& item : stored_list()) {
    if (!is_bookmark_of(item, text)) kept.push_back(std::move(item));
  }
  norva::write_json(kStore, kept);
  return Json{{"bookmarks", kept}};
}

namespace {

const ipc::Registration get_bookmarks_command{
    ipc::task("get_bookmarks", ipc::Runner::off_thread, [] { return get_bookmarks(); })};

const ipc::Registration add_bookmark_command{
    ipc::task("add_bookmark", ipc::Runner::off_thread_result, {"path"},
              [](std::string path) { return add_bookmark(path); })};

const ipc::Registration remove_bookmark_command{
    ipc::task("remove_bookmark", ipc::Runner::off_thread_result, {"path"},
              [](std::string path) { return remove_bookmark(path); })};

}  // namespace

}  // namespace fsx
