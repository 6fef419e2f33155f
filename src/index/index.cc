#include "index/index.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <unordered_set>

#include "fsx/beneath.h"
#include "fsx/home.h"
#include "fsx/listing.h"
#include "fsx/paths.h"
#include "fsx/text.h"
#include "fsx/walk.h"
#include "ipc/command.h"

namespace norva::index {

namespace {

// RE2's \s and \w are ASCII-only; the notes index means the Unicode ones, spelled out here.
// White_Space, and the word characters: Alphabetic, marks, decimal digits, connector
// punctuation and the joiners.
#define NORVA_WS       \
  "\\t\\n\\x0B\\f\\r " \
  "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
#define NORVA_W                                                                                 \
  "\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}\\x{200C}\\x{200D}\\x{24B6}-\\x{24E9}\\x{1F130}-\\x{1F149}" \
  "\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}"

struct Patterns {
  RE2 fence;
  RE2 inline_code;
  RE2 inline_tag;
  RE2 wikilink;
  RE2 heading;

  static RE2::Options options() {
    RE2::Options o;
    o.set_log_errors(false);
    o.set_max_mem(16 << 20);
    return o;
  }
  Patterns()
      : fence("(?s)```.*?```|~~~.*?~~~", options()),
        inline_code("`[^`\\n]*`", options()),
        inline_tag("(?:^|[" NORVA_WS "(>\\[])#([A-Za-z_][" NORVA_W "/-]*)", options()),
        wikilink("\\[\\[([^\\]\\n]+?)\\]\\]", options()),
        heading("(?m)^#{1,6}[" NORVA_WS "]+(.+?)[" NORVA_WS "]*#*[" NORVA_WS "]*$", options()) {}
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

// Replaces every match of `re` by one space.
std::string blank_matches(std::string_view text, const RE2& re) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  re2::StringPiece match;
  re2::StringPiece whole(text.data(), text.size());
  while (pos <= text.size() && re.Match(whole, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    auto start = static_cast<std::size_t>(match.data() - text.data());
    out.append(text.data() + pos, start - pos);
    out += ' ';
    std::size_t end = start + match.size();
    if (end == start) {  // cannot happen for these patterns; keep the loop moving regardless
      if (end < text.size()) out += text[end];
      ++end;
    }
    pos = end;
  }
  if (pos < text.size()) out.append(text.data() + pos, text.size() - pos);
  return out;
}

std::string strip_quotes(std::string_view value) {
  while (!value.empty() && (value.front() == '\'' || value.front() == '"')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\'' || value.back() == '"')) value.remove_suffix(1);
  return std::string(value);
}

bool starts_with_key(std::string_view line, std::string_view key) {
  // The key's letters are ASCII, so only an ASCII prefix can lowercase to it, except for the
  // few non-ASCII letters that lowercase to ASCII; the full lowercase form decides those.
  if (line.size() < key.size()) return false;
  bool ascii = true;
  for (std::size_t i = 0; i < key.size(); ++i) {
    auto c = static_cast<unsigned char>(line[i]);
    if (c >= 0x80) {
      ascii = false;
      break;
    }
    if (static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c) != key[i]) return false;
  }
  if (ascii) return true;
  return fsx::lowercase(line).starts_with(key);
}

void append_tag_pieces(std::string_view value, std::vector<std::string>& tags) {
  while (!value.empty() && (value.front() == '[' || value.front() == ']')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '[' || value.back() == ']')) value.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t comma = value.find(',', start);
    std::string_view piece =
        value.substr(start, comma == std::string_view::npos ? value.npos : comma - start);
    std::string tag = strip_quotes(fsx::trim_ws(piece));
    if (!tag.empty()) tags.push_back(std::move(tag));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

std::string path_key(const fs::path& path) {
  const std::string& text = path.native();
  if (!contains(text, "//") && !contains(text, "/.")) return text;
  // Equal component by component: folded separators and "." components.
  std::string out;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t slash = text.find('/', pos);
    std::string_view part(text.data() + pos,
                          (slash == std::string::npos ? text.size() : slash) - pos);
    if (pos == 0 && part.empty()) {
      out = "/";
    } else if (!part.empty() && part != ".") {
      if (!out.empty() && out.back() != '/') out += '/';
      out.append(part);
    }
    if (slash == std::string::npos) break;
    pos = slash + 1;
  }
  return out;
}

struct CacheState {
  std::mutex lock;
  std::map<std::string, Cache> entries;
};

CacheState& cache_state() {
  static CacheState state;
  return state;
}

std::atomic<std::uint64_t> build_counter{0};

// Reads one note: its metadata and, when small enough and UTF-8, its text. The note is opened
// below the folder its walk started from (`start_fd`, `rel` below it) without following any link,
// so a folder swapped for a link since the walk makes the read fail instead of leaving the folder.
std::optional<FullFile> read_note(const fs::path& path, const std::string& root, int start_fd,
                                  const fs::path& rel) {
  FullFile note;
  std::string text;
  int fd = fsx::open_beneath(start_fd, rel, O_RDONLY | O_NONBLOCK);
  struct stat st {};
  if (fd >= 0) {
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxReadBytes) {
      text.resize(static_cast<std::size_t>(st.st_size));
      std::size_t got = 0;
      bool failed = false;
      while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      text.resize(got);
      if (failed || !fsx::is_valid_utf8(text)) text.clear();
    }
    ::close(fd);
  } else {
    // Unreadable: its metadata alone, unless it is a link.
    fsx::Fd entry(fsx::open_beneath(start_fd, rel, O_PATH | O_NOFOLLOW));
    if (!entry.valid() || ::fstat(entry.get(), &st) != 0 || S_ISLNK(st.st_mode))
      return std::nullopt;
  }
  note.size = static_cast<std::uint64_t>(st.st_size);
  note.mtime = fsx::mtime_ms(st.st_mtim);

  std::string raw_name = path.filename().native();
  note.name = fsx::lossy_utf8(raw_name);
  note.base = fsx::strip_md_ext(note.name);
  note.path = fsx::lossy_utf8(path.native());
  note.dir = fsx::lossy_utf8(path.parent_path().native());
  fs::path root_path(root);
  if (fsx::path_within(path, root_path) && !fsx::same_path(path, root_path)) {
    note.rel = fsx::lossy_utf8(path.lexically_relative(root_path).native());
  } else {
    note.rel = note.path;
  }
  if (!text.empty()) {
    ParsedNote parsed = parse_note(text);
    note.title = parsed.title ? std::move(*parsed.title) : note.base;
    note.tags = std::move(parsed.tags);
    note.links = std::move(parsed.links);
    note.body = std::move(parsed.body);
  } else {
    note.title = note.base;
  }
  return note;
}

// The folders a root's build walks: the root itself, or for the home folder the confirmed
// scope folders that exist (as written) and then the memory store.
std::vector<fs::path> folders_to_walk(const std::string& root) {
  fs::path home = fsx::home();
  if (!(root == home.native() || fsx::same_path(fs::path(root), home))) return {fs::path(root)};
  fs::path data_dir;
  const char* env = std::getenv("NORVA_HOME");
  if (env && fsx::is_valid_utf8(env)) {
    data_dir = env;
  } else {
    data_dir = home / ".norva";
  }
  std::vector<fs::path> folders;
  auto scope = fsx::read_json(data_dir / "memory-scope.json");
  if (!scope || !scope->is_object()) return folders;
  auto confirmed = scope->find("confirmed");
  auto list = scope->find("folders");
  if (confirmed == scope->end() || !confirmed->is_boolean() || !confirmed->get<bool>() ||
      list == scope->end() || !list->is_array())
    return folders;
  for (const auto& item : *list) {
    if (!item.is_string()) continue;
    std::string text = item.get<std::string>();
    std::error_code ec;
    if (!text.empty() && text.front() == '/' && fs::is_directory(text, ec))
      folders.emplace_back(text);
  }
  if (!folders.empty()) {
    fs::path store = fsx::store_dir();
    std::error_code ec;
    if (fs::is_directory(store, ec)) folders.push_back(store);
  }
  return folders;
}

void collect_in(int fd, const fs::path& folder, unsigned depth, std::vector<fs::path>& paths,
                const ignore::RawStore& rules, const fsx::SkipRules& skip) {
  if (paths.size() >= kMaxNotes) {
    if (fd >= 0) ::close(fd);
    return;
  }
  fsx::each_entry(fd, [&](const char* raw, fsx::EntryKind kind) {
    if (paths.size() >= kMaxNotes) return false;
    if (kind == fsx::EntryKind::other) return true;
    fs::path path = folder / raw;
    std::string name = fsx::lossy_utf8(raw);
    if (kind == fsx::EntryKind::folder) {
      if (skip.should_skip(path, name) || depth > fsx::kMaxWalkDepth ||
          ignore::should_ignore(rules, path, true, fd))
        return true;
      collect_in(fsx::open_subfolder(fd, raw), path, depth + 1, paths, rules, skip);
      return paths.size() < kMaxNotes;
    }
    if (fsx::is_markdown(name) && !ignore::should_ignore(rules, path, false)) {
      paths.push_back(std::move(path));
    }
    return paths.size() < kMaxNotes;
  });
}

}  // namespace

Record WireFile::to_record() const {
  Record out;
  out["path"] = path;
  out["base"] = base;
  out["name"] = name;
  out["title"] = title;
  out["dir"] = dir;
  out["rel"] = rel;
  out["tags"] = tags;
  out["size"] = size;
  out["mtime"] = mtime;
  return out;
}

FrontMatter parse_front_matter(std::string_view text) {
  FrontMatter out;
  if (!text.starts_with("---")) return out;
  std::string_view rest = text.substr(3);
  std::size_t close = rest.find("\n---");
  if (close == std::string_view::npos) return out;
  std::string_view block = rest.substr(0, close);
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (true) {
    std::size_t nl = block.find('\n', pos);
    lines.push_back(block.substr(pos, nl == std::string_view::npos ? block.npos : nl - pos));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (starts_with_key(line, "title:")) {
      out.title = strip_quotes(fsx::trim_ws(line.substr(6)));
    } else if (starts_with_key(line, "tags:")) {
      std::string_view value = fsx::trim_ws(line.substr(5));
      if (!value.empty()) {
        append_tag_pieces(value, out.tags);
      } else {
        std::size_t j = i + 1;
        for (; j < lines.size(); ++j) {
          std::string_view item = fsx::trim_ws_start(lines[j]);
          if (item.size() < 2 || !item.starts_with("- ")) break;
          std::string tag = strip_quotes(fsx::trim_ws(item.substr(2)));
          if (!tag.empty()) out.tags.push_back(std::move(tag));
        }
        // The line that ended the list is read as a line of its own.
        i = j - 1;
      }
    }
  }
  return out;
}

ParsedNote parse_note(std::string_view text) {
  const Patterns& re = patterns();
  ParsedNote note;
  FrontMatter front = parse_front_matter(text);

  // Body: fenced blocks, then inline spans, each blanked to one space.
  std::string body = (contains(text, "```") || contains(text, "~~~"))
                         ? blank_matches(text, re.fence)
                         : std::string(text);
  if (body.find('`') != std::string::npos) body = blank_matches(body, re.inline_code);

  note.tags = std::move(front.tags);
  if (body.find('#') != std::string::npos) {
    re2::StringPiece whole(body);
    re2::StringPiece groups[2];
    std::size_t pos = 0;
    std::vector<std::string> inline_tags;
    while (pos <= body.size() &&
           re.inline_tag.Match(whole, pos, body.size(), RE2::UNANCHORED, groups, 2)) {
      std::string tag(groups[1].data(), groups[1].size());
      if (std::find(inline_tags.begin(), inline_tags.end(), tag) == inline_tags.end())
        inline_tags.push_back(std::move(tag));
      std::size_t end = static_cast<std::size_t>(groups[0].data() - body.data()) + groups[0].size();
      pos = end > pos ? end : pos + 1;
    }
    for (auto& tag : inline_tags) {
      if (std::find(note.tags.begin(), note.tags.end(), tag) == note.tags.end())
        note.tags.push_back(std::move(tag));
    }
  }

  if (contains(text, "[[")) {
    re2::StringPiece whole(text.data(), text.size());
    re2::StringPiece groups[2];
    std::size_t pos = 0;
    while (pos <= text.size() &&
           re.wikilink.Match(whole, pos, text.size(), RE2::UNANCHORED, groups, 2)) {
      std::string_view target(groups[1].data(), groups[1].size());
      target = target.substr(0, target.find('|'));
      target = target.substr(0, target.find('#'));
      target = fsx::trim_ws(target);
      if (!target.empty() &&
          std::find(note.links.begin(), note.links.end(), target) == note.links.end())
        note.links.emplace_back(target);
      std::size_t end = static_cast<std::size_t>(groups[0].data() - text.data()) + groups[0].size();
      pos = end > pos ? end : pos + 1;
    }
  }

  if (front.title) {
    note.title = std::move(front.title);
  } else if (contains(text, "#")) {
    re2::StringPiece whole(text.data(), text.size());
    re2::StringPiece groups[2];
    if (re.heading.Match(whole, 0, text.size(), RE2::UNANCHORED, groups, 2)) {
      note.title = std::string(fsx::trim_ws(std::string_view(groups[1].data(), groups[1].size())));
    }
  }
  note.body = std::move(body);
  return note;
}

std::string norm_key(std::string_view text) {
  std::string key = fsx::lowercase(text);
  for (std::string_view ext :
       {std::string_view(".md"), std::string_view(".markdown"), std::string_view(".mdx")}) {
    if (std::string_view(key).ends_with(ext)) {
      key.resize(key.size() - ext.size());
      break;
    }
  }
  return key;
}

bool path_less(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    // A separator ends a component, and a shorter component sorts first.
    if (x == '/') return true;
    if (y == '/') return false;
    return x < y;
  }
  return a.size() < b.size();
}

void collect(const fs::path& folder, unsigned depth, std::vector<fs::path>& paths,
             const ignore::RawStore& rules) {
  fsx::SkipRules skip;
  collect_in(fsx::open_folder(folder), folder, depth, paths, rules, skip);
}

IndexData build(const std::string& root) {
  ++build_counter;
  ignore::RawStore rules = ignore::load();
  std::vector<fs::path> paths;
  fsx::SkipRules skip;
  // Each walked folder stays open for the reads: a note is read below the folder it was found in.
  struct Start {
    fsx::Fd fd;
    std::size_t prefix;  // bytes of the folder's path text before the note's path below it
  };
  std::vector<Start> starts;
  std::vector<std::size_t> start_of;  // per path
  for (const auto& folder : folders_to_walk(root)) {
    if (paths.size() >= kMaxNotes) break;
    fsx::Fd start(fsx::open_folder(folder));
    if (!start.valid()) continue;
    collect_in(::fcntl(start.get(), F_DUPFD_CLOEXEC, 0), folder, 0, paths, rules, skip);
    start_of.resize(paths.size(), starts.size());
    starts.push_back(Start{std::move(start), folder.native().size()});
  }
  auto below_start = [&](std::size_t i) {
    std::string_view text(paths[i].native());
    text.remove_prefix(std::min(text.size(), starts[start_of[i]].prefix));
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    return fs::path(text);
  };

  std::vector<std::pair<std::string, std::size_t>> keyed;
  keyed.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) keyed.emplace_back(path_key(paths[i]), i);
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return path_less(a.first, b.first); });
  keyed.erase(std::unique(keyed.begin(), keyed.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              keyed.end());

  // Reading and parsing is the expensive part: a few threads take notes in turn and each
  // result lands in its own slot, so the merge below keeps path order.
  std::vector<std::optional<FullFile>> slots(keyed.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    constexpr std::size_t kChunk = 16;
    while (true) {
      std::size_t start = next.fetch_add(kChunk);
      if (start >= keyed.size()) return;
      std::size_t end = std::min(keyed.size(), start + kChunk);
      for (std::size_t i = start; i < end; ++i) {
        std::size_t at = keyed[i].second;
        slots[i] = read_note(paths[at], root, starts[start_of[at]].fd.get(), below_start(at));
      }
    }
  };
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  std::size_t thread_count = std::min<std::size_t>({hw, 8, keyed.size() / 32 + 1});
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < thread_count; ++t) threads.emplace_back(work);
  work();
  for (auto& thread : threads) thread.join();

  IndexData data;
  data.root = root;
  data.files.reserve(slots.size());
  for (auto& slot : slots) {
    if (slot) data.files.push_back(std::move(*slot));
  }

  std::unordered_map<std::string, std::uint64_t> tag_counts;
  std::vector<std::string> tag_order;
  for (const auto& file : data.files) {
    for (const auto& tag : file.tags) {
      auto [it, fresh] = tag_counts.emplace(tag, 0);
      if (fresh) tag_order.push_back(tag);
      ++it->second;
    }
  }
  std::vector<std::pair<std::string, TagCount>> sorted_tags;
  sorted_tags.reserve(tag_order.size());
  for (auto& tag : tag_order) {
    std::uint64_t count = tag_counts[tag];
    sorted_tags.push_back({fsx::lowercase(tag), TagCount{tag, count}});
  }
  std::stable_sort(sorted_tags.begin(), sorted_tags.end(), [](const auto& a, const auto& b) {
    if (a.second.count != b.second.count) return a.second.count > b.second.count;
    return a.first < b.first;
  });
  for (auto& entry : sorted_tags) data.tags.push_back(std::move(entry.second));

  std::unordered_map<std::string, std::size_t> resolve;
  for (std::size_t i = 0; i < data.files.size(); ++i) {
    const auto& file = data.files[i];
    for (const std::string* name : {&file.base, &file.title, &file.rel}) {
      std::string key = norm_key(*name);
      if (!key.empty()) resolve.emplace(std::move(key), i);
    }
  }
  for (const auto& file : data.files) {
    for (const auto& link : file.links) {
      auto it = resolve.find(norm_key(link));
      if (it == resolve.end()) {
        // The last component as a path names it: trailing separators and "." parts fall away,
        // and ".." has none.
        std::string_view last(link);
        while (true) {
          while (!last.empty() && last.back() == '/') last.remove_suffix(1);
          if (last == ".") last = {};
          if (last.ends_with("/.")) {
            last.remove_suffix(2);
            continue;
          }
          break;
        }
        auto slash = last.rfind('/');
        if (slash != std::string_view::npos) last = last.substr(slash + 1);
        if (last.empty() || last == "..") continue;
        it = resolve.find(norm_key(last));
        if (it == resolve.end()) continue;
      }
      const auto& target = data.files[it->second];
      if (target.path == file.path) continue;
      data.backlinks[target.path].push_back(Backlink{file.path, file.title, file.base});
    }
  }
  data.count = data.files.size();
  data.capped = data.count > kMaxNotes - 1;
  return data;
}

Result<std::string> with_entry(std::string_view root, bool force,
                               const std::function<void(const Cache&)>& use) {
  auto checked = fsx::safe_path(root);
  if (!checked) return std::move(checked).take_error();
  std::string key = fsx::path_text(*checked);
  auto& state = cache_state();
  std::lock_guard hold(state.lock);
  auto it = state.entries.find(key);
  bool fresh = it != state.entries.end() && !force &&
               std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - it->second.built) < kFreshFor;
  if (!fresh) {
    auto data = std::make_shared<const IndexData>(build(key));
    Cache entry{key, std::move(data), std::chrono::steady_clock::now(), nullptr};
    it = state.entries.insert_or_assign(key, std::move(entry)).first;
  }
  if (use) use(it->second);
  return key;
}

Result<std::string> ensure_cache(std::string_view root, bool force) {
  return with_entry(root, force, nullptr);
}

Result<IndexOut> build_index(std::string_view root, bool force) {
  IndexOut out;
  auto key = with_entry(root, force, [&](const Cache& entry) { out.data = entry.data; });
  if (!key) return std::move(key).take_error();
  return out;
}

void clear_cache() {
  auto& state = cache_state();
  std::lock_guard hold(state.lock);
  state.entries.clear();
}

std::uint64_t builds_done() { return build_counter.load(); }

Record IndexOut::to_record() const {
  Record out;
  out["root"] = data->root;
  out["count"] = data->count;
  out["capped"] = data->capped;
  Record files = Record::array();
  for (const auto& file : data->files) files.push_back(file.to_record());
  out["files"] = std::move(files);
  Record tags = Record::array();
  for (const auto& tag : data->tags) {
    Record item;
    item["tag"] = tag.tag;
    item["count"] = tag.count;
    tags.push_back(std::move(item));
  }
  out["tags"] = std::move(tags);
  Record backlinks = Record::object();
  // Target paths are distinct, so entries are appended without the map's linear key search.
  auto& entries = backlinks.get_ref<Record::object_t&>();
  for (const auto& file : data->files) {
    auto it = data->backlinks.find(file.path);
    if (it == data->backlinks.end()) continue;
    Record list = Record::array();
    for (const auto& link : it->second) {
      Record item;
      item["path"] = link.path;
      item["title"] = link.title;
      item["base"] = link.base;
      list.push_back(std::move(item));
    }
    entries.emplace_back(file.path, std::move(list));
  }
  out["backlinks"] = std::move(backlinks);
  return out;
}

namespace {

void put_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
        out += buffer;
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void put_text_value(std::string& out, std::string_view key, std::string_view value) {
  put_string(out, key);
  out += ':';
  put_string(out, value);
}

}  // namespace

std::string IndexOut::json_text() const {
  // Strings here are valid UTF-8 already (paths went through the lossy conversion, texts were
  // checked when read), so escaping is all that the writer has to do.
  std::string out;
  out.reserve(256 + data->files.size() * 400);
  out += "{";
  put_text_value(out, "root", data->root);
  out += ",\"count\":" + std::to_string(data->count);
  out += data->capped ? ",\"capped\":true" : ",\"capped\":false";
  out += ",\"files\":[";
  bool first = true;
  for (const auto& f : data->files) {
    if (!first) out += ',';
    first = false;
    out += '{';
    put_text_value(out, "path", f.path);
    out += ',';
    put_text_value(out, "base", f.base);
    out += ',';
    put_text_value(out, "name", f.name);
    out += ',';
    put_text_value(out, "title", f.title);
    out += ',';
    put_text_value(out, "dir", f.dir);
    out += ',';
    put_text_value(out, "rel", f.rel);
    out += ",\"tags\":[";
    for (std::size_t i = 0; i < f.tags.size(); ++i) {
      if (i) out += ',';
      put_string(out, f.tags[i]);
    }
    out += "],\"size\":" + std::to_string(f.size);
    out += ",\"mtime\":" + Json(f.mtime).dump();
    out += '}';
  }
  out += "],\"tags\":[";
  first = true;
  for (const auto& tag : data->tags) {
    if (!first) out += ',';
    first = false;
    out += '{';
    put_text_value(out, "tag", tag.tag);
    out += ",\"count\":" + std::to_string(tag.count) + "}";
  }
  out += "],\"backlinks\":{";
  first = true;
  for (const auto& file : data->files) {
    auto it = data->backlinks.find(file.path);
    if (it == data->backlinks.end()) continue;
    if (!first) out += ',';
    first = false;
    put_string(out, file.path);
    out += ":[";
    for (std::size_t i = 0; i < it->second.size(); ++i) {
      const auto& link = it->second[i];
      if (i) out += ',';
      out += '{';
      put_text_value(out, "path", link.path);
      out += ',';
      put_text_value(out, "title", link.title);
      out += ',';
      put_text_value(out, "base", link.base);
      out += '}';
    }
    out += ']';
  }
  out += "}}";
  return out;
}

namespace {

const ipc::Registration build_index_registration{ipc::immediate(
    "build_index", {"root", "force"}, [](std::string root, std::optional<bool> force) {
      return build_index(root, force.value_or(false));
    })};

}  // namespace

}  // namespace norva::index
