/*
 * Decides whether a path is skipped, from stored lists of folders, files and name patterns plus
 * guesses made by looking into the folder itself. add_ignore and remove_ignore read the store,
 * change it in memory and write it whole under one lock, then drop the cached guesses and read the
 * store again for the reply. A store that cannot be used counts as no rules for a reader, while an
 * edit also sets it aside. should_ignore works on rules the caller has loaded, so an edit shows
 * there only after the next load. The guesses are cached for the whole process under a lock of
 * their own.
 */
#include "ignore/ignore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "core/fd.h"
#include "core/folder_entries.h"
#include "core/home.h"
#include "core/store.h"
#include "core/text.h"

namespace ignore {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStoreName = "ignore.json";

// Names are looked up after lowercasing, so an entry must be in lower case: "CMakeLists.txt" on
// disk is found as "cmakelists.txt". The size is written out, and one left too large would pad the
// table with empty names.
constexpr std::array<std::string_view, 20> kProjectManifests = {
    "pom.xml",     "build.gradle",   "build.gradle.kts",  "settings.gradle", "package.json",
    "cargo.toml",  "go.mod",         "composer.json",     "gemfile",         "requirements.txt",
    "setup.py",    "pyproject.toml", "makefile",          "cmakelists.txt",  "release-notes",
    "running.txt", "pom.properties", "webpack.config.js", "tsconfig.json",   "build.xml"};

// Compared with a lowercased name whose markdown endings are gone, so entries carry no ".md":
// "README.md" is looked up as "readme".
constexpr std::array<std::string_view, 17> kBoilerplateDocs = {
    "contributing",    "readme",       "license",     "licence",    "changelog", "change_log",
    "code_of_conduct", "authors",      "notice",      "copying",    "security",  "history",
    "release-notes",   "releasenotes", "maintainers", "governance", "support"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& table, std::string_view name) {
  return std::find(table.begin(), table.end(), name) != table.end();
}

// Edits read, change and write the whole file; one lock keeps two edits from losing one another.
std::mutex& edit_lock() {
  static std::mutex lock;
  return lock;
}

struct HeuristicEntry {
  bool ignored;
  // Taken from the steady clock, so setting the system time neither ages an answer nor keeps it
  // alive.
  std::chrono::steady_clock::time_point at;
};

// The lock guards both other fields. The generation lets a thread that computed an answer without
// the lock see that the cache was dropped meanwhile.
struct HeuristicCache {
  std::mutex lock;
  std::optional<std::unordered_map<std::string, HeuristicEntry>> entries;  // absent until asked
  std::uint64_t generation = 0;                                            // bumped by every drop
};

HeuristicCache& heuristics_cache() {
  static HeuristicCache cache;
  return cache;
}

// Items before a bad one stay in `out`: ["/x", 3] appends "/x" and then fails. The caller must
// discard its lists on false, as parse_store does with the whole store.
bool read_list(const norva::Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return false;
  for (const auto& item : value) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

// All or nothing: one bad list rejects the whole text, so half-read rules are never applied. The
// lists come either by key from an object or by position from an array.
std::optional<RawStore> parse_store(const std::string& text) {
  if (!norva::is_valid_utf8(text)) return std::nullopt;
  // A key given twice at the top level makes the file unreadable, as for any strict reader.
  int depth = 0;
  bool duplicate = false;
  std::vector<std::string> seen;
  // The parsed object holds one entry per key, so a repeat has to be noticed during parsing. `d`
  // counts arrays and objects while `depth` counts objects alone: in [{"files": []}] the key
  // arrives with depth 1 but d 2, and is not taken for a top-level one.
  auto callback = [&](int d, norva::Json::parse_event_t event, norva::Json& parsed) {
    if (event == norva::Json::parse_event_t::object_start) ++depth;
    if (event == norva::Json::parse_event_t::object_end) --depth;
    if (event == norva::Json::parse_event_t::key && depth == 1 && d == 1) {
      std::string key = parsed.get<std::string>();
      if (key == "folders" || key == "files" || key == "globs" || key == "aiSuggested") {
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) duplicate = true;
        seen.push_back(key);
      }
    }
    // True keeps the element; false would drop it from the parsed value.
    return true;
  };
  if (!norva::parse_store_text(text)) return std::nullopt;  // the rules of every store first
  // With exceptions off a syntax error comes back as a discarded value, which the next line must
  // test before the value is used.
  norva::Json value = norva::Json::parse(text, callback, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  RawStore store;
  if (value.is_object()) {
    struct Field {
      const char* key;
      std::vector<std::string>* list;
    } fields[] = {{"folders", &store.folders},
                  {"files", &store.files},
                  {"globs", &store.globs},
                  {"aiSuggested", &store.ai_suggested}};
    for (auto& field : fields) {
      auto it = value.find(field.key);
      // An absent key leaves its list empty, but a key that is present with the wrong type fails
      // the whole store.
      if (it != value.end() && !read_list(*it, *field.list)) return std::nullopt;
    }
    return store;
  }
  if (value.is_array()) {
    // Fewer than four lists are fine and the rest stay empty; a fifth would have no list to go to.
    // The order of `lists` below gives each position its meaning, so it must not change.
    if (value.size() > 4) return std::nullopt;
    std::vector<std::string>* lists[] = {&store.folders, &store.files, &store.globs,
                                         &store.ai_suggested};
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!read_list(value[i], *lists[i])) return std::nullopt;
    }
    return store;
  }
  return std::nullopt;
}

void push_unique(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

void erase_all(std::vector<std::string>& list, const std::string& text) {
  list.erase(std::remove(list.begin(), list.end(), text), list.end());
}

// The last component as the walkers name it; empty for "/", "..", "".
std::string last_component(const std::string& text) {
  std::string_view view(text);
  // Each turn drops trailing slashes and then a "." component: "/a/b/./" becomes "/a/b/." and then
  // "/a/b/", which gives "b". For "/" nothing is left and the name is empty.
  while (!view.empty()) {
    while (!view.empty() && view.back() == '/') view.remove_suffix(1);
    auto slash = view.rfind('/');
    std::string_view name = slash == std::string_view::npos ? view : view.substr(slash + 1);
    if (name == ".") {
      view = slash == std::string_view::npos ? std::string_view() : view.substr(0, slash);
      continue;
    }
    if (name == "..") return {};
    return std::string(name);
  }
  return {};
}

// Expects a lowercased name. "jdk" needs a digit somewhere, so "jdk8" matches while a folder named
// plainly "jdk" does not.
bool tool_folder(std::string_view name) {
  static constexpr std::string_view prefixes[] = {"apache-", "tomcat", "kafka_", "elasticsearch-",
                                                  "gradle-", "maven-", "node-v", "python-"};
  for (auto prefix : prefixes) {
    if (name.starts_with(prefix)) return true;
  }
  if (name.starts_with("jdk")) {
    return std::any_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

// Looks only after the last dash, for digits with at least one dot. "libfoo-2.4.1" passes,
// "notes-2024" has no dot, and "v-1.2-beta" fails because its tail is "beta".
bool version_suffix(std::string_view name) {
  auto dash = name.rfind('-');
  if (dash == std::string_view::npos) return false;
  std::string_view tail = name.substr(dash + 1);
  if (tail.empty()) return false;
  bool dot = false;
  for (char c : tail) {
    if (c == '.') {
      dot = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dot;
}

// Takes the suffix off as often as it occurs, so "changelog.md.md" gives "changelog". The suffix
// must not be empty, or the loop would never end.
std::string strip_all(std::string name, std::string_view suffix) {
  while (name.size() >= suffix.size() && std::string_view(name).ends_with(suffix)) {
    name.resize(name.size() - suffix.size());
  }
  return name;
}

}  // namespace

fs::path store_file() { return norva::home() / ".norva" / std::string(kStoreName); }

namespace {

// The rules in the store, or nothing when the file there cannot be used as ignore rules.
std::optional<RawStore> read_rules(const norva::StoreFile& file) {
  if (file.kind != norva::StoreFile::read) return std::nullopt;
  return parse_store(file.text);
}

// The rules an edit starts from. A file there that cannot be used is kept beside first, as for
// every store, so the edit never throws away what the user had.
RawStore load_for_edit() {
  norva::StoreFile file = norva::read_store_file(kStoreName);
  auto rules = read_rules(file);
  // Missing is told apart from unusable here because a missing file leaves nothing to keep. Both
  // callers hold the edit lock, so no other edit can write between this step and their save.
  if (!rules && file.kind != norva::StoreFile::missing) norva::keep_aside(kStoreName);
  return rules.value_or(RawStore{});
}

}  // namespace

RawStore load() { return read_rules(norva::read_store_file(kStoreName)).value_or(RawStore{}); }

// An empty list is written as [], so all four keys are present in the file and in each reply.
norva::Json to_json(const RawStore& store) {
  return norva::Json{{"aiSuggested", store.ai_suggested},
                     {"files", store.files},
                     {"folders", store.folders},
                     {"globs", store.globs}};
}

void save(const RawStore& store) { norva::write_json(kStoreName, to_json(store)); }

std::string normalize(const fs::path& path) { return norva::lossy_utf8(path.native()); }

norva::Json get_ignore() { return to_json(load()); }

// Any kind other than "file" lands in the folders list. With `ai` the same text is also put in
// ai_suggested; a later add without it does not take that mark away.
norva::Json add_ignore(const fs::path& path, std::string_view kind, bool ai) {
  std::string text = normalize(path);
  {
    std::lock_guard hold(edit_lock());
    RawStore store = load_for_edit();
    push_unique(kind == "file" ? store.files : store.folders, text);
    if (ai) push_unique(store.ai_suggested, text);
    save(store);
  }
  // Runs after the save, so guesses made from here on start afresh. The reply is read back from
  // the file rather than taken from memory, so it shows what was really stored, including an edit
  // another thread made in between.
  invalidate();
  return get_ignore();
}

// Clears the path from three lists but leaves globs alone, since those hold patterns and not
// paths. The store is written even when the path was in none of them.
norva::Json remove_ignore(const fs::path& path) {
  std::string text = normalize(path);
  {
    std::lock_guard hold(edit_lock());
    RawStore store = load_for_edit();
    erase_all(store.folders, text);
    erase_all(store.files, text);
    erase_all(store.ai_suggested, text);
    save(store);
  }
  invalidate();
  return get_ignore();
}

void invalidate() {
  auto& cache = heuristics_cache();
  std::lock_guard hold(cache.lock);
  // Dropping the map alone would not be enough: a thread still looking into a folder could put its
  // old answer into the next map. The new generation makes it discard that answer.
  cache.entries.reset();
  ++cache.generation;
}

bool heuristic_ignored(const fs::path& folder, int parent_fd) {
  std::string name = norva::lowercase(norva::lossy_utf8(folder.filename().native()));
  // The name tests come first because they need no disk access.
  if (tool_folder(name)) return true;
  if (version_suffix(name)) return true;

  // Through the parent a link fails to open because of O_NOFOLLOW; without a parent the path is
  // opened by name and links are followed. A folder that cannot be opened is not ignored.
  norva::Fd fd(parent_fd >= 0
                   ? ::openat(parent_fd, folder.filename().c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)
                   : ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return false;
  bool project = false;
  std::size_t markdown = 0, boilerplate = 0;
  norva::each_entry_of(fd.get(), [&](const char* raw, norva::EntryKind kind) {
    if (kind != norva::EntryKind::file) return true;
    std::string lower = norva::lowercase(norva::lossy_utf8(raw));
    if (in(kProjectManifests, lower) || std::string_view(lower).ends_with(".csproj"))
      project = true;
    std::string_view view(lower);
    if (view.ends_with(".md") || view.ends_with(".markdown") || view.ends_with(".mdx")) {
      ++markdown;
      // The endings come off in this order, so "readme.md.markdown" is cut to "readme.md" and then
      // to "readme".
      std::string stem = strip_all(strip_all(strip_all(lower, ".markdown"), ".mdx"), ".md");
      if (in(kBoilerplateDocs, stem)) ++boilerplate;
    }
    return true;
  });
  // Without the first test an empty folder would count as all boilerplate, as 0 equals 0.
  // README.md with LICENSE.md gives 2 of 2 and is ignored; readme.md with ideas.md gives 1 of 2
  // and is kept unless a manifest is there too.
  return markdown > 0 && (boilerplate == markdown || project);
}

bool should_ignore(const RawStore& store, const fs::path& path, bool heuristics, int parent_fd) {
  std::string text = normalize(path);
  for (const auto& file : store.files) {
    if (file == text) return true;
  }
  for (const auto& folder : store.folders) {
    if (folder == text) return true;
  }
  for (const auto& folder : store.folders) {
    // The slash after the prefix keeps "/home/ann/tmp" from covering "/home/ann/tmp2/a.md". A
    // stored folder therefore has to come without a slash at its end.
    if (text.size() > folder.size() && text.compare(0, folder.size(), folder) == 0 &&
        text[folder.size()] == '/')
      return true;
  }
  // Patterns see only the last component, so "*old*" matches "My Old Notes.md" but not
  // "/old/new.md".
  if (!store.globs.empty()) {
    std::string name = norva::lowercase(last_component(text));
    for (const auto& glob : store.globs) {
      if (wildcard(glob, name)) return true;
    }
  }
  if (!heuristics) return false;

  auto& cache = heuristics_cache();
  std::uint64_t generation;
  {
    std::lock_guard hold(cache.lock);
    if (!cache.entries) cache.entries.emplace();
    auto it = cache.entries->find(text);
    if (it != cache.entries->end()) {
      // The age is cut to whole seconds, so an answer 59.9 seconds old is still used and one of 60
      // seconds is worked out again.
      auto age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                  it->second.at);
      if (age.count() <= 59) return it->second.ignored;
    }
    generation = cache.generation;
  }
  // Done without the lock so a slow disk does not hold up other threads. Two threads may work out
  // the same folder at once, which costs time but does no harm to the map.
  bool answer = heuristic_ignored(path, parent_fd);
  {
    std::lock_guard hold(cache.lock);
    // Checking that a map exists is not enough, since another thread may have made a new one after
    // a drop. If the generation moved, the answer is still returned but not stored.
    if (cache.entries && cache.generation == generation) {
      (*cache.entries)[text] = HeuristicEntry{answer, std::chrono::steady_clock::now()};
    }
  }
  return answer;
}

bool wildcard(std::string_view pattern, std::string_view name) {
  auto fold = [](unsigned char c) -> unsigned char {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
  };
  std::size_t p = 0, n = 0;
  // `star` is the place of the last star seen, npos while there is none, and `resume` is where in
  // the name the run taken by that star ends.
  std::size_t star = std::string_view::npos, resume = 0;
  // One remembered star is enough: a later star subsumes every split an earlier one could try.
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || fold(static_cast<unsigned char>(pattern[p])) ==
                                         fold(static_cast<unsigned char>(name[n])))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the star takes one more byte and matching restarts behind it. For "*.pdf"
      // and "a.b.pdf" the first dot matches, "b" fails against "p", and the star grows until
      // ".pdf" fits at the end.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up here. Stars left over match nothing, so "a*" accepts "a", while "old?"
  // against "old" still has its question mark and fails.
  return p == pattern.size();
}

}  // namespace ignore
