#include "index/index.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/home.h"
#include "core/text.h"
#include "fsx/beneath.h"
#include "fsx/note_files.h"
#include "fsx/paths.h"
#include "fsx/walk.h"
#include "index/varint.h"

namespace norva::index {

std::string shown_name(std::string_view bytes) {
  if (norva::is_valid_utf8(bytes)) return std::string(bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t pos = 0; pos < bytes.size();) {
    std::size_t start = pos;
    char32_t c = norva::next_char(bytes, pos);
    std::string_view taken = bytes.substr(start, pos - start);
    if (c == norva::kReplacementChar && taken != "\xEF\xBF\xBD") {
      for (unsigned char b : taken) {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
      }
    } else if (c == U'\\') {
      out += "\\\\";
    } else {
      out += taken;
    }
  }
  return out;
}

namespace {

// Buffers of the reply's pieces let go with an index, and the one a reply is handed on through,
// kept for the next build or answer to write into: fresh pages for megabytes of text cost more
// than writing it. Never destroyed, since indexes are let go as late as the end of the process.
class SpareText {
 public:
  static SpareText& heads() {
    static auto* spare = new SpareText;
    return *spare;
  }
  static SpareText& pieces() {
    static auto* spare = new SpareText;
    return *spare;
  }
  static SpareText& chunks() {
    static auto* spare = new SpareText;
    return *spare;
  }
  void keep(std::string text) {
    std::lock_guard hold(lock_);
    if (text.capacity() > buffer_.capacity()) buffer_ = std::move(text);
  }
  // A buffer of at least `size` bytes, empty.
  std::string take(std::size_t size) {
    std::string out;
    {
      std::lock_guard hold(lock_);
      out = std::exchange(buffer_, std::string());
    }
    out.clear();
    out.reserve(size);
    return out;
  }

 private:
  std::mutex lock_;
  std::string buffer_;
};

// RE2's \s and \w are ASCII-only; the notes index means the Unicode ones, spelled out here.
// White_Space, and the word characters: Alphabetic, marks, decimal digits, connector
// punctuation and the joiners.
#define NORVA_WS       \
  "\\t\\n\\x0B\\f\\r " \
  "\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
#define NORVA_W                                                                                 \
  "\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}\\x{200C}\\x{200D}\\x{24B6}-\\x{24E9}\\x{1F130}-\\x{1F149}" \
  "\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}"

// The two patterns whose Unicode classes decide a match. The text is not searched with them: the
// note's one scan finds where a heading or a tag may start, and they confirm it there, anchored.
struct Patterns {
  RE2 inline_tag;
  RE2 heading;

  static RE2::Options options() {
    RE2::Options o;
    o.set_log_errors(false);
    o.set_max_mem(16 << 20);
    return o;
  }
  Patterns()
      : inline_tag("(?:^|[" NORVA_WS "(>\\[])#([A-Za-z_][" NORVA_W "/-]*)", options()),
        heading("(?m)^#{1,6}[" NORVA_WS "]+(.+?)[" NORVA_WS "]*#*[" NORVA_WS "]*$", options()) {}
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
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
  return norva::lowercase(line).starts_with(key);
}

void append_tag_pieces(std::string_view value, std::vector<std::string>& tags) {
  while (!value.empty() && (value.front() == '[' || value.front() == ']')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '[' || value.back() == ']')) value.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t comma = value.find(',', start);
    std::string_view piece =
        value.substr(start, comma == std::string_view::npos ? value.npos : comma - start);
    std::string tag = strip_quotes(norva::trim_ws(piece));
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
std::atomic<std::uint64_t> folders_listed_counter{0};

ParsedNote parse_text(std::string_view text, std::string& body);

std::int64_t nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

Stamp stamp_of(const struct stat& st) {
  return Stamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
               static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim),
               nanoseconds(st.st_ctim)};
}

std::int64_t wall_clock_ns() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

// File times are as coarse as the file system keeps them (a clock tick, up to two seconds on
// some): a note modified this close to its read may change again without its stamp changing.
constexpr std::int64_t kRacyWindowNs = 3'000'000'000;

// What a reading thread keeps from note to note: the buffer a note's bytes are read into and the
// one its body is written into. A fresh buffer per note would be zeroed and have its pages faulted
// in anew. Buffers past a quarter megabyte, for the rare long note, are mapped on their own
// (core/heap.h) and let go after it, so a thread keeps at most twice that between builds.
struct ReadScratch {
  static constexpr std::size_t kKept = 256 * 1024;
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;
  std::string body;

  char* room_for(std::size_t size) {
    if (size > capacity) {
      capacity = std::max(size, std::min(kKept, 2 * capacity + 16 * 1024));
      bytes = std::make_unique_for_overwrite<char[]>(capacity);
    }
    return bytes.get();
  }
  void let_go_of_long_notes() {
    if (capacity > kKept) {
      bytes.reset();
      capacity = 0;
    }
    if (body.capacity() > kKept) body = std::string();
  }
};

// Each reading thread's scratch. The helper threads' go with them at the end of a build; the
// calling thread lets go of its own then too, so that no buffer outlives the build beside the
// index it made.
thread_local ReadScratch read_scratch;

// Reads one note: its metadata and, when small enough and UTF-8, its text. The note is opened
// below the folder its walk started from (`start_fd`, `rel` below it) without following any link,
// so a folder swapped for a link since the walk makes the read fail instead of leaving the folder.
NotePtr read_note(const fs::path& path, const std::string& root, int start_fd, const fs::path& rel,
                  std::int64_t read_started_ns) {
  ReadScratch& scratch = read_scratch;
  auto note = std::make_shared<Note>();
  std::string_view text;
  int fd = fsx::open_beneath(start_fd, rel, O_RDONLY | O_NONBLOCK);
  struct stat st {};
  if (fd >= 0) {
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return nullptr;
    }
    if (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxReadBytes) {
      auto want = static_cast<std::size_t>(st.st_size);
      char* bytes = scratch.room_for(want);
      std::size_t got = 0;
      bool failed = false;
      while (got < want) {
        ssize_t n = ::read(fd, bytes + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = true;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      text = std::string_view(bytes, got);
      if (failed || !norva::is_valid_utf8(text)) text = {};
    }
    ::close(fd);
  } else {
    // Unreadable: its metadata alone, unless it is a link.
    norva::Fd entry(fsx::open_beneath(start_fd, rel, O_PATH | O_NOFOLLOW));
    if (!entry.valid() || ::fstat(entry.get(), &st) != 0 || S_ISLNK(st.st_mode)) return nullptr;
  }
  note->stamp = stamp_of(st);
  note->racy = note->stamp.mtime_ns > read_started_ns - kRacyWindowNs;
  note->size = static_cast<std::uint64_t>(st.st_size);
  note->mtime = fsx::mtime_ms(st.st_mtim);

  std::string raw_name = path.filename().native();
  note->name = shown_name(raw_name);
  note->base = fsx::strip_md_ext(note->name);
  note->path = shown_name(path.native());
  note->dir = shown_name(path.parent_path().native());
  fs::path root_path(root);
  if (fsx::path_within(path, root_path) && !fsx::same_path(path, root_path)) {
    note->rel = shown_name(path.lexically_relative(root_path).native());
  } else {
    note->rel = note->path;
  }
  if (!text.empty()) {
    ParsedNote parsed = parse_text(text, scratch.body);
    scratch.let_go_of_long_notes();
    note->title = parsed.title ? std::move(*parsed.title) : note->base;
    note->tags = std::move(parsed.tags);
    note->tags.shrink_to_fit();
    note->links = std::move(parsed.links);
    note->links.shrink_to_fit();
    note->body = std::move(parsed.body);
  } else {
    note->title = note->base;
  }
  return note;
}

// The folders a root's build walks: the root itself, or for the home folder the confirmed
// scope folders that exist (as written) and then the memory store.
std::vector<fs::path> folders_to_walk(const std::string& root) {
  fs::path home = norva::home();
  if (!(root == home.native() || fsx::same_path(fs::path(root), home))) return {fs::path(root)};
  fs::path data_dir;
  const char* env = std::getenv("NORVA_HOME");
  if (env && norva::is_valid_utf8(env)) {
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

// Runs `work(i)` for i in [0, n) on a few threads taking chunks in turn.
template <typename Work>
void in_parallel(std::size_t n, std::size_t per_thread, std::size_t chunk, Work&& work) {
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    while (true) {
      std::size_t start = next.fetch_add(chunk);
      if (start >= n) return;
      std::size_t end = std::min(n, start + chunk);
      for (std::size_t i = start; i < end; ++i) work(i);
    }
  };
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  std::size_t thread_count = std::min<std::size_t>({hw, 8, n / per_thread + 1});
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < thread_count; ++t) threads.emplace_back(run);
  run();
  for (auto& thread : threads) thread.join();
}

// The note a link text names: its key, else its last path component's key.
std::optional<std::uint32_t> resolve_link(
    const std::unordered_map<std::string, std::uint32_t>& names, std::string_view link) {
  auto it = names.find(norm_key(link));
  if (it != names.end()) return it->second;
  // The last component as a path names it: trailing separators and "." parts fall away, and
  // ".." has none.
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
  if (last.empty() || last == "..") return std::nullopt;
  it = names.find(norm_key(last));
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// Tags, backlinks and the reply text of a list of note records.
std::shared_ptr<const IndexData> assemble(const std::string& root, std::vector<NotePtr> files,
                                          std::shared_ptr<const FolderListings> folders) {
  auto data = std::make_shared<IndexData>();
  data->root = root;
  data->folders = std::move(folders);
  data->files = std::move(files);
  const auto& notes = data->files;

  std::unordered_map<std::string_view, std::uint64_t> tag_counts;
  std::vector<std::string_view> tag_order;
  for (const auto& file : notes) {
    for (const auto& tag : file->tags) {
      auto [it, fresh] = tag_counts.emplace(tag, 0);
      if (fresh) tag_order.push_back(tag);
      ++it->second;
    }
  }
  std::vector<std::pair<std::string, TagCount>> sorted_tags;
  sorted_tags.reserve(tag_order.size());
  for (auto tag : tag_order) {
    sorted_tags.push_back({norva::lowercase(tag), TagCount{std::string(tag), tag_counts[tag]}});
  }
  std::stable_sort(sorted_tags.begin(), sorted_tags.end(), [](const auto& a, const auto& b) {
    if (a.second.count != b.second.count) return a.second.count > b.second.count;
    return a.first < b.first;
  });
  data->tags.reserve(sorted_tags.size());
  for (auto& entry : sorted_tags) data->tags.push_back(std::move(entry.second));

  std::unordered_map<std::string, std::uint32_t> names;
  names.reserve(notes.size() * 3);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto& file = *notes[i];
    for (const std::string* name : {&file.base, &file.title, &file.rel}) {
      std::string key = norm_key(*name);
      if (!key.empty()) names.emplace(std::move(key), static_cast<std::uint32_t>(i));
    }
  }
  // Each note's link targets, found on a few threads; then counted into the backlink table.
  std::vector<std::vector<std::uint32_t>> targets(notes.size());
  in_parallel(notes.size(), 256, 64, [&](std::size_t i) {
    for (const auto& link : notes[i]->links) {
      auto target = resolve_link(names, link);
      if (target && *target != i) targets[i].push_back(*target);
    }
  });
  data->backlink_start.assign(notes.size() + 1, 0);
  for (const auto& list : targets)
    for (auto target : list) ++data->backlink_start[target + 1];
  for (std::size_t t = 0; t < notes.size(); ++t)
    data->backlink_start[t + 1] += data->backlink_start[t];
  data->backlink_from.resize(data->backlink_start.back());
  {
    std::vector<std::uint32_t> fill(data->backlink_start.begin(), data->backlink_start.end() - 1);
    for (std::size_t i = 0; i < notes.size(); ++i)
      for (auto target : targets[i])
        data->backlink_from[fill[target]++] = static_cast<std::uint32_t>(i);
  }
  targets = {};
  data->count = notes.size();
  data->capped = data->count > kMaxNotes - 1;
  data->reply.write_pieces();
  return data;
}

struct Walk {
  struct Start {
    norva::Fd fd;
    std::size_t prefix;  // bytes of the folder's path text before the note's path below it
  };
  std::vector<fs::path> paths;
  std::vector<Start> starts;
  std::vector<std::size_t> start_of;  // per path
  std::vector<std::size_t> order;     // distinct paths, in path order
  std::shared_ptr<const FolderListings> folders;

  fs::path below_start(std::size_t i) const {
    std::string_view text(paths[i].native());
    text.remove_prefix(std::min(text.size(), starts[start_of[i]].prefix));
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    return fs::path(text);
  }
};

// The walk below one start folder: Markdown files in listing order, depth first, until the
// walk holds kMaxNotes. A folder whose stamp is the one it had at the previous walk is not
// listed again: adding, removing or renaming an entry changes its folder's stamp, and a
// note's own change shows in the note's stamp. A folder is checked before anything below it,
// so a folder swapped for a link shows as a changed listing of the folder above.
class Walker {
 public:
  Walker(Walk& walk, FolderListings& listed, const FolderListings* previous,
         const ignore::RawStore& rules)
      : walk_(walk),
        listed_(listed),
        previous_(previous),
        rules_(rules),
        started_ns_(wall_clock_ns()) {
    if (previous_) stamp_previous_folders();
  }

  void walk_from(int start_fd, const fs::path& folder) {
    start_fd_ = start_fd;
    ahead_.clear();
    // A revalidation lists again only the folders that changed, too few to share out.
    if (!previous_) list_ahead(folder);
    visit(folder, std::string(), -1, nullptr, 0);
  }

 private:
  // A folder's listing and, when it was read just now, the folder held open for its entries.
  struct Listed {
    std::shared_ptr<const FolderListing> listing;
    norva::Fd fd;
  };

  // The folder is `name` in its open parent `parent_fd`, else `rel` below the start folder.
  Listed list(const fs::path& folder, const std::string& rel, int parent_fd, const char* name) {
    if (previous_) {
      auto it = previous_->by_path.find(folder.native());
      if (it != previous_->by_path.end() && !it->second->racy) {
        std::optional<Stamp> now;
        if (rel.empty()) {
          struct stat st {};
          if (::fstat(start_fd_, &st) == 0) now = stamp_of(st);
        } else if (auto at = stamps_now_.find(folder.native()); at != stamps_now_.end()) {
          now = at->second;
        }
        if (now && *now == it->second->stamp) return {it->second, norva::Fd()};
      }
    }
    norva::Fd fd(parent_fd >= 0 ? fsx::open_subfolder(parent_fd, name)
                 : rel.empty()  ? ::fcntl(start_fd_, F_DUPFD_CLOEXEC, 0)
                                : fsx::open_subfolder_beneath(start_fd_, rel));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0) return {};
    auto listing = std::make_shared<FolderListing>();
    listing->stamp = stamp_of(st);
    listing->racy = listing->stamp.mtime_ns > started_ns_ - kRacyWindowNs;
    ++folders_listed_counter;
    norva::each_entry_of(fd.get(), [&](const char* raw, norva::EntryKind kind) {
      if (kind == norva::EntryKind::folder) {
        listing->add(raw, true);
      } else if (kind == norva::EntryKind::file && fsx::is_markdown(norva::lossy_utf8(raw))) {
        listing->add(raw, false);
      }
      return true;
    });
    listing->shrink_to_fit();
    return {std::move(listing), std::move(fd)};
  }

  // Which entries of a folder the walk takes: Markdown files not ignored, and folders not
  // skipped or ignored and not too deep. `fd`: the folder, when it is open.
  std::vector<std::uint8_t> entries_kept(const fs::path& folder, const FolderListing& listing,
                                         int fd, unsigned depth) const {
    std::vector<std::uint8_t> keep(listing.size());
    for (std::size_t k = 0; k < keep.size(); ++k) {
      const auto entry = listing[k];
      fs::path path = folder / entry.name;
      keep[k] = entry.folder
                    ? !(skip_.should_skip(path, norva::lossy_utf8(entry.name)) ||
                        depth > fsx::kMaxWalkDepth || ignore::should_ignore(rules_, path, true, fd))
                    : !ignore::should_ignore(rules_, path, false);
    }
    return keep;
  }

  // A folder listed ahead of the walk, with the entries it keeps; no listing: it could not be
  // opened.
  struct Ahead {
    std::shared_ptr<const FolderListing> listing;
    std::vector<std::uint8_t> keep;
  };

  // Lists the folders below the start on a few threads before the walk itself, breadth first,
  // until the notes found would fill the walk: listing a folder is a few system calls, which one
  // thread would make one after another. The walk then goes depth first through these listings,
  // in listing order, so the notes it takes and where the cap falls stay the same; a folder not
  // listed ahead is listed when the walk reaches it.
  void list_ahead(const fs::path& start) {
    struct Item {
      fs::path folder;
      std::string rel;
      unsigned depth;
    };
    std::mutex lock;
    std::condition_variable more;
    std::deque<Item> queue{Item{start, std::string(), 0}};
    std::size_t busy = 0, notes = 0;
    const std::size_t enough = kMaxNotes - std::min(kMaxNotes, walk_.paths.size());
    auto work = [&] {
      std::unique_lock hold(lock);
      while (true) {
        more.wait(hold, [&] { return !queue.empty() || busy == 0 || notes >= enough; });
        if (queue.empty() || notes >= enough) {
          more.notify_all();
          return;
        }
        Item item = std::move(queue.front());
        queue.pop_front();
        ++busy;
        hold.unlock();
        Listed here = list(item.folder, item.rel, -1, nullptr);
        Ahead ahead{here.listing, {}};
        std::size_t kept_notes = 0;
        std::vector<Item> below;
        if (here.listing) {
          ahead.keep = entries_kept(item.folder, *here.listing, here.fd.get(), item.depth);
          for (std::size_t k = 0; k < ahead.keep.size(); ++k) {
            if (!ahead.keep[k]) continue;
            const auto entry = (*here.listing)[k];
            if (!entry.folder) {
              ++kept_notes;
              continue;
            }
            below.push_back(Item{item.folder / entry.name,
                                 item.rel.empty() ? std::string(entry.name)
                                                  : item.rel + '/' + std::string(entry.name),
                                 item.depth + 1});
          }
        }
        here.fd = norva::Fd();
        hold.lock();
        ahead_.insert_or_assign(item.folder.native(), std::move(ahead));
        notes += kept_notes;
        for (auto& next : below) queue.push_back(std::move(next));
        --busy;
        // Only as many waiters are woken as there are folders to take, or all of them once
        // the listing is over: a wake-up that finds nothing to do costs two system calls.
        if ((queue.empty() && busy == 0) || notes >= enough) {
          more.notify_all();
        } else {
          for (std::size_t k = 0; k < below.size(); ++k) more.notify_one();
        }
      }
    };
    // Four threads: past them a listing of cached folders gains little time and costs much
    // processor time in the threads' hand-offs (twice the walk's own at eight).
    unsigned hw = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < std::min(hw, 4u); ++t) threads.emplace_back(work);
    work();
    for (auto& thread : threads) thread.join();
  }

  void visit(const fs::path& folder, const std::string& rel, int parent_fd, const char* name,
             unsigned depth) {
    if (walk_.paths.size() >= kMaxNotes) return;
    std::shared_ptr<const FolderListing> listing;
    std::vector<std::uint8_t> keep;
    norva::Fd fd;
    if (auto it = ahead_.find(folder.native()); it != ahead_.end()) {
      listing = it->second.listing;
      keep = std::move(it->second.keep);
    } else {
      Listed here = list(folder, rel, parent_fd, name);
      listing = here.listing;
      fd = std::move(here.fd);
      if (listing) keep = entries_kept(folder, *listing, fd.get(), depth);
    }
    if (!listing) return;
    listed_.by_path.emplace(folder.native(), listing);
    for (std::size_t k = 0; k < listing->size(); ++k) {
      if (walk_.paths.size() >= kMaxNotes) return;
      if (!keep[k]) continue;
      const auto entry = (*listing)[k];
      fs::path path = folder / entry.name;
      if (entry.folder) {
        visit(path, rel.empty() ? std::string(entry.name) : rel + '/' + std::string(entry.name),
              fd.get(), entry.name.data(), depth + 1);
        continue;
      }
      walk_.paths.push_back(std::move(path));
    }
  }

  // The stamps the previous walk's folders have now, taken side by side before the walk: a
  // folder above one that changed into a link has changed itself, so the walk never gets to
  // use a stamp taken through that link.
  void stamp_previous_folders() {
    std::vector<const std::string*> paths;
    paths.reserve(previous_->by_path.size());
    for (const auto& [path, listing] : previous_->by_path)
      if (!listing->racy) paths.push_back(&path);
    std::vector<std::optional<Stamp>> stamps(paths.size());
    in_parallel(paths.size(), 256, 32, [&](std::size_t i) {
      struct stat st {};
      if (::fstatat(AT_FDCWD, paths[i]->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(st.st_mode))
        stamps[i] = stamp_of(st);
    });
    stamps_now_.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
      if (stamps[i]) stamps_now_.emplace(*paths[i], *stamps[i]);
  }

  Walk& walk_;
  FolderListings& listed_;
  const FolderListings* previous_;
  const ignore::RawStore& rules_;
  fsx::SkipRules skip_;
  std::int64_t started_ns_;
  std::unordered_map<std::string_view, Stamp> stamps_now_;
  std::unordered_map<std::string, Ahead> ahead_;
  int start_fd_ = -1;
};

// Walks the root's folders; `previous`: the folder listings of the root's last walk, if any.
Walk walk_root(const std::string& root, const FolderListings* previous) {
  Walk walk;
  ignore::RawStore rules = ignore::load();
  auto listed = std::make_shared<FolderListings>();
  Walker walker(walk, *listed, previous, rules);
  // Each walked folder stays open for the reads: a note is read below the folder it was found in.
  for (const auto& folder : folders_to_walk(root)) {
    if (walk.paths.size() >= kMaxNotes) break;
    norva::Fd start(fsx::open_folder(folder));
    if (!start.valid()) continue;
    walker.walk_from(start.get(), folder);
    walk.start_of.resize(walk.paths.size(), walk.starts.size());
    walk.starts.push_back(Walk::Start{std::move(start), folder.native().size()});
  }
  walk.folders = std::move(listed);
  std::vector<std::pair<std::string, std::size_t>> keyed;
  keyed.reserve(walk.paths.size());
  for (std::size_t i = 0; i < walk.paths.size(); ++i)
    keyed.emplace_back(path_key(walk.paths[i]), i);
  std::sort(keyed.begin(), keyed.end(),
            [](const auto& a, const auto& b) { return path_less(a.first, b.first); });
  keyed.erase(std::unique(keyed.begin(), keyed.end(),
                          [](const auto& a, const auto& b) { return a.first == b.first; }),
              keyed.end());
  walk.order.reserve(keyed.size());
  for (const auto& entry : keyed) walk.order.push_back(entry.second);
  return walk;
}

// Reads the notes of a walk that `reuse` gives no record for, on a few threads; each result lands
// in its own slot, so path order is kept.
std::vector<NotePtr> read_walk(const std::string& root, const Walk& walk,
                               const std::function<NotePtr(std::size_t)>& reuse) {
  std::int64_t started = wall_clock_ns();
  std::vector<NotePtr> slots(walk.order.size());
  in_parallel(walk.order.size(), 32, 16, [&](std::size_t i) {
    std::size_t at = walk.order[i];
    if (reuse) slots[i] = reuse(at);
    if (!slots[i])
      slots[i] = read_note(walk.paths[at], root, walk.starts[walk.start_of[at]].fd.get(),
                           walk.below_start(at), started);
  });
  read_scratch = ReadScratch();
  std::erase(slots, nullptr);
  slots.shrink_to_fit();
  return slots;
}

}  // namespace

namespace {

std::size_t read_length(const char*& at) {
  return static_cast<std::size_t>(read_varint([&] { return static_cast<std::uint8_t>(*at++); }));
}

}  // namespace

std::string_view LinkTargets::iterator::operator*() const {
  const char* text = at_;
  std::size_t length = read_length(text);
  return {text, length};
}

LinkTargets::iterator& LinkTargets::iterator::operator++() {
  std::size_t length = read_length(at_);
  at_ += length;
  return *this;
}

void FolderListing::add(std::string_view name, bool folder) {
  constexpr std::uint32_t kFolder = std::uint32_t{1} << 31;
  starts_.push_back(static_cast<std::uint32_t>(names_.size()) | (folder ? kFolder : 0));
  names_.append(name);
  names_ += '\0';
}

FolderListing::Entry FolderListing::operator[](std::size_t k) const {
  constexpr std::uint32_t kFolder = std::uint32_t{1} << 31;
  const char* name = names_.data() + (starts_[k] & ~kFolder);
  return {std::string_view(name), (starts_[k] & kFolder) != 0};
}

void FolderListing::shrink_to_fit() {
  names_.shrink_to_fit();
  starts_.shrink_to_fit();
}

bool LinkTargets::contains(std::string_view target) const {
  return std::find(begin(), end(), target) != end();
}

void LinkTargets::add(std::string_view target) {
  if (contains(target)) return;
  write_varint(target.size(), [&](std::uint8_t byte) { packed_ += static_cast<char>(byte); });
  packed_.append(target);
  ++count_;
}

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
      out.title = strip_quotes(norva::trim_ws(line.substr(6)));
    } else if (starts_with_key(line, "tags:")) {
      std::string_view value = norva::trim_ws(line.substr(5));
      if (!value.empty()) {
        append_tag_pieces(value, out.tags);
      } else {
        std::size_t j = i + 1;
        for (; j < lines.size(); ++j) {
          std::string_view item = norva::trim_ws_start(lines[j]);
          if (item.size() < 2 || !item.starts_with("- ")) break;
          std::string tag = strip_quotes(norva::trim_ws(item.substr(2)));
          if (!tag.empty()) out.tags.push_back(std::move(tag));
        }
        // The line that ended the list is read as a line of its own.
        i = j - 1;
      }
    }
  }
  return out;
}

namespace {

// Where a fenced block opening at a byte ends: three backticks or three tildes, closed by the
// next three of the same after them (and no match when none follows). Once a search for a closing
// of one kind fails, no opening after where it started can close either, so the text past it is
// searched for that kind once only.
class Fences {
 public:
  explicit Fences(std::string_view text) : text_(text) {}

  // The byte after the block opening at `at`; npos when no block opens there.
  std::size_t end_of(std::size_t at) {
    char mark = text_[at];
    if ((mark != '`' && mark != '~') || text_.size() - at < 3 || text_[at + 1] != mark ||
        text_[at + 2] != mark)
      return std::string_view::npos;
    std::size_t& none_from = mark == '`' ? ticks_none_from_ : tildes_none_from_;
    if (at + 3 >= none_from) return std::string_view::npos;
    std::size_t close = text_.find(mark == '`' ? "```" : "~~~", at + 3);
    if (close == std::string_view::npos) {
      none_from = at + 3;
      return close;
    }
    return close + 3;
  }

 private:
  std::string_view text_;
  // No closing of the kind starts at or after these.
  std::size_t ticks_none_from_ = std::string_view::npos;
  std::size_t tildes_none_from_ = std::string_view::npos;
};

// The next backtick or tilde at or after `from`, else the text's size.
std::size_t next_code_mark(std::string_view text, std::size_t from) {
  while (from < text.size() && text[from] != '`' && text[from] != '~') ++from;
  return from;
}

// The body: the text with each fenced block, and then each code span of what is left, made one
// space. A code span runs from a backtick to the next one on its line, a blanked block counting
// as a space; both are found in this one pass, left to right, as blanking the blocks first and
// the spans after would find them.
void write_body(std::string_view text, std::string& body) {
  Fences fences(text);
  std::size_t at = 0;
  while (true) {
    std::size_t mark = next_code_mark(text, at);
    body.append(text.data() + at, mark - at);
    if (mark == text.size()) return;
    if (std::size_t end = fences.end_of(mark); end != std::string_view::npos) {
      body += ' ';
      at = end;
      continue;
    }
    if (text[mark] == '~') {
      body += '~';
      at = mark + 1;
      continue;
    }
    // A backtick outside a block: a span when another follows before the line ends.
    std::size_t look = mark + 1, close = std::string_view::npos;
    while (look < text.size()) {
      char c = text[look];
      if (c == '\n') break;
      if (c == '`' || c == '~') {
        if (std::size_t end = fences.end_of(look); end != std::string_view::npos) {
          look = end;
          continue;
        }
        if (c == '`') {
          close = look;
          break;
        }
      }
      ++look;
    }
    if (close == std::string_view::npos) {
      body += '`';
      at = mark + 1;
    } else {
      body += ' ';
      at = close + 1;
    }
  }
}

// Each `[[target]]` of the whole text, code included: a target runs to the first `]` or line
// feed, and counts when `]]` closes it there. An opening that fails fails for every `[[` before
// the byte it stopped at, so the search goes on from there.
void find_links(std::string_view text, LinkTargets& links) {
  std::size_t at = text.find("[[");
  while (at != std::string_view::npos) {
    std::size_t stop = at + 2;
    while (stop < text.size() && text[stop] != ']' && text[stop] != '\n') ++stop;
    bool closed =
        stop > at + 2 && stop + 1 < text.size() && text[stop] == ']' && text[stop + 1] == ']';
    if (closed) {
      std::string_view target = text.substr(at + 2, stop - at - 2);
      target = target.substr(0, target.find('|'));
      target = target.substr(0, target.find('#'));
      target = norva::trim_ws(target);
      if (!target.empty()) links.add(target);
      stop += 2;
    }
    at = text.find("[[", stop);
  }
}

// How many bytes at `at` form a white-space character of the patterns' class; 0 when none does.
std::size_t space_length_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t k) -> unsigned {
    return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0u;
  };
  unsigned a = byte(0), b = byte(1), c = byte(2);
  if (a == '\t' || a == '\n' || a == '\v' || a == '\f' || a == '\r' || a == ' ') return 1;
  // U+0085 and U+00A0.
  if (a == 0xC2 && (b == 0x85 || b == 0xA0)) return 2;
  // U+1680; U+2000..U+200A, U+2028, U+2029, U+202F; U+205F; U+3000.
  if ((a == 0xE1 && b == 0x9A && c == 0x80) ||
      (a == 0xE2 && b == 0x80 &&
       ((c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF)) ||
      (a == 0xE2 && b == 0x81 && c == 0x9F) || (a == 0xE3 && b == 0x80 && c == 0x80))
    return 3;
  return 0;
}

// The first heading's text: only a line starting with `#` can hold one, and the pattern decides
// there. Its text is the first line after the marks and the white space that follows them (line
// feeds included), so the pattern is given the text up to that line's end: its matcher clears
// memory in proportion to what it is given.
std::optional<std::string> first_heading(std::string_view text, const RE2& heading) {
  re2::StringPiece whole(text.data(), text.size());
  re2::StringPiece groups[2];
  for (std::size_t at = text.find('#'); at != std::string_view::npos; at = text.find('#', at + 1)) {
    if (at > 0 && text[at - 1] != '\n') continue;
    std::size_t content = at;
    while (content < text.size() && text[content] == '#') ++content;
    while (std::size_t space = space_length_at(text, content)) content += space;
    std::size_t end =
        content < text.size() ? std::min(text.size(), text.find('\n', content)) : text.size();
    if (heading.Match(whole, at, end, RE2::ANCHOR_START, groups, 2))
      return std::string(norva::trim_ws(std::string_view(groups[1].data(), groups[1].size())));
  }
  return std::nullopt;
}

// How many bytes before `hash` form a character a tag may follow (white space, `(`, `>` or
// `[`); 0 when none does.
std::size_t tag_lead(std::string_view text, std::size_t hash) {
  auto byte = [&](std::size_t back) { return static_cast<unsigned char>(text[hash - back]); };
  if (hash >= 1) {
    switch (byte(1)) {
      case '\t':
      case '\n':
      case '\v':
      case '\f':
      case '\r':
      case ' ':
      case '(':
      case '>':
      case '[':
        return 1;
      default:
        break;
    }
  }
  // U+0085 and U+00A0.
  if (hash >= 2 && byte(2) == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (hash >= 3) {
    unsigned a = byte(3), b = byte(2), c = byte(1);
    // U+1680; U+2000..U+200A, U+2028, U+2029, U+202F; U+205F; U+3000.
    if ((a == 0xE1 && b == 0x9A && c == 0x80) ||
        (a == 0xE2 && b == 0x80 && (c <= 0x8A || c == 0xA8 || c == 0xA9 || c == 0xAF)) ||
        (a == 0xE2 && b == 0x81 && c == 0x9F) || (a == 0xE3 && b == 0x80 && c == 0x80))
      return 3;
  }
  return 0;
}

bool ascii_letter_or_underscore(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool ascii_tag_char(char c) {
  return ascii_letter_or_underscore(c) || (c >= '0' && c <= '9') || c == '/' || c == '-';
}

// The body's inline tags, distinct, in order. A tag follows the text's start or a character
// `tag_lead` accepts; a tag of ASCII characters ending on an ASCII byte is read here, and one
// that reaches other characters is left to the pattern, anchored where it starts.
std::vector<std::string> find_inline_tags(std::string_view body, const RE2& inline_tag) {
  std::vector<std::string> tags;
  std::size_t from = 0;  // where the last tag ended: a tag starts no earlier
  std::size_t hash = body.find('#');
  while (hash != std::string_view::npos) {
    std::size_t lead = hash == 0 ? 0 : tag_lead(body, hash);
    bool starts = (hash == 0 || lead > 0) && hash - lead >= from && hash + 1 < body.size() &&
                  ascii_letter_or_underscore(body[hash + 1]);
    if (!starts) {
      hash = body.find('#', hash + 1);
      continue;
    }
    std::size_t end = hash + 2;
    while (end < body.size() && ascii_tag_char(body[end])) ++end;
    std::string tag;
    if (end < body.size() && static_cast<unsigned char>(body[end]) >= 0x80) {
      re2::StringPiece whole(body.data(), body.size());
      re2::StringPiece groups[2];
      // No ASCII byte but the tag's own characters can be part of it.
      std::size_t bound = end;
      while (bound < body.size() &&
             (static_cast<unsigned char>(body[bound]) >= 0x80 || ascii_tag_char(body[bound])))
        ++bound;
      if (!inline_tag.Match(whole, hash - lead, bound, RE2::ANCHOR_START, groups, 2)) {
        hash = body.find('#', hash + 1);  // cannot happen: its ASCII start matches already
        continue;
      }
      tag.assign(groups[1].data(), groups[1].size());
      end = static_cast<std::size_t>(groups[0].data() - body.data()) + groups[0].size();
    } else {
      tag.assign(body.substr(hash + 1, end - hash - 1));
    }
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    from = end;
    hash = body.find('#', end);
  }
  return tags;
}

// Reads the note's text in one scan for each of what it gives, none of them a search of the whole
// text by a pattern. `body` is the caller's buffer, written from scratch; the note's body is a
// copy of it, sized to fit.
ParsedNote parse_text(std::string_view text, std::string& body) {
  const Patterns& re = patterns();
  ParsedNote note;
  FrontMatter front = parse_front_matter(text);
  note.tags = std::move(front.tags);

  // Links and the title come from the whole text, code included.
  find_links(text, note.links);
  if (front.title) {
    note.title = std::move(front.title);
  } else {
    note.title = first_heading(text, re.heading);
  }

  body.clear();
  write_body(text, body);
  for (auto& tag : find_inline_tags(body, re.inline_tag)) {
    if (std::find(note.tags.begin(), note.tags.end(), tag) == note.tags.end())
      note.tags.push_back(std::move(tag));
  }
  note.body.assign(body);
  return note;
}

}  // namespace

ParsedNote parse_note(std::string_view text) {
  std::string body;
  return parse_text(text, body);
}

std::string norm_key(std::string_view text) {
  std::string key = norva::lowercase(text);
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

std::shared_ptr<const IndexData> build(const std::string& root) {
  ++build_counter;
  Walk walk = walk_root(root, nullptr);
  return assemble(root, read_walk(root, walk, nullptr), walk.folders);
}

std::shared_ptr<const IndexData> refresh(const std::string& root,
                                         const std::shared_ptr<const IndexData>& previous) {
  ++build_counter;
  Walk walk = walk_root(root, previous->folders.get());
  std::unordered_map<std::string_view, const NotePtr*> known;
  known.reserve(previous->files.size());
  for (const auto& note : previous->files) known.emplace(note->path, &note);
  // Runs on the reading threads, so the notes are stamped side by side. The stamp is the
  // entry's own, no link followed; were a folder above it swapped for a link since the walk,
  // an equal stamp is still the same file.
  auto reuse = [&](std::size_t at) -> NotePtr {
    auto it = known.find(shown_name(walk.paths[at].native()));
    if (it == known.end() || (*it->second)->racy) return nullptr;
    struct stat st {};
    if (::fstatat(walk.starts[walk.start_of[at]].fd.get(), walk.below_start(at).c_str(), &st,
                  AT_SYMLINK_NOFOLLOW) != 0 ||
        !(stamp_of(st) == (*it->second)->stamp))
      return nullptr;
    return *it->second;
  };
  std::vector<NotePtr> files = read_walk(root, walk, reuse);
  // The same notes: the index stands, and with it the listings its walk made. A folder that
  // changed without changing a note is then listed again at the next revalidation.
  if (files == previous->files) return previous;
  return assemble(root, std::move(files), walk.folders);
}

std::size_t IndexData::backlink_count(std::size_t target) const {
  return backlink_start[target + 1] - backlink_start[target];
}

std::vector<Backlink> IndexData::backlinks_to(std::size_t target) const {
  std::vector<Backlink> out;
  out.reserve(backlink_count(target));
  for (std::size_t k = backlink_start[target]; k < backlink_start[target + 1]; ++k) {
    const Note& from = *files[backlink_from[k]];
    out.push_back(Backlink{from.path, from.title, from.base});
  }
  return out;
}

const Note* IndexData::find(std::string_view path, std::size_t* at) const {
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i]->path == path) {
      if (at) *at = i;
      return files[i].get();
    }
  }
  return nullptr;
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
    if (it != state.entries.end() && !force) {
      // Stale: walk again and read only what changed; the search tables stay with unchanged data.
      auto data = refresh(key, it->second.data);
      if (data != it->second.data) {
        it->second.data = std::move(data);
        it->second.search = nullptr;
      }
      it->second.built = std::chrono::steady_clock::now();
    } else {
      // A forced rebuild shares nothing with the old index: let it go first rather than hold
      // both at once. Its pages stay with the heap, not handed back: the new build fills them
      // again instead of faulting fresh ones in.
      if (it != state.entries.end()) state.entries.erase(it);
      Cache entry{key, build(key), std::chrono::steady_clock::now(), nullptr};
      it = state.entries.insert_or_assign(key, std::move(entry)).first;
    }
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

std::uint64_t folders_listed() { return folders_listed_counter.load(); }

Record IndexOut::to_record() const {
  Record out;
  out["root"] = data->root;
  out["count"] = data->count;
  out["capped"] = data->capped;
  Record files = Record::array();
  for (const auto& file : data->files) files.push_back(file->to_record());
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
  for (std::size_t t = 0; t < data->files.size(); ++t) {
    if (data->backlink_count(t) == 0) continue;
    Record list = Record::array();
    for (const auto& link : data->backlinks_to(t)) {
      Record item;
      item["path"] = link.path;
      item["title"] = link.title;
      item["base"] = link.base;
      list.push_back(std::move(item));
    }
    entries.emplace_back(data->files[t]->path, std::move(list));
  }
  out["backlinks"] = std::move(backlinks);
  return out;
}

std::shared_ptr<const JsonPieces> IndexOut::json_text() const {
  return std::shared_ptr<const JsonPieces>(data, &data->reply);
}

namespace {

// Counts what the reply's writer would append, so that the reply is written into a buffer of
// its exact size.
struct SizeCount {
  std::size_t size = 0;
  SizeCount& operator+=(char) {
    ++size;
    return *this;
  }
  SizeCount& operator+=(std::string_view text) {
    size += text.size();
    return *this;
  }
};

// What put_string writes for `text`, quotes included.
std::size_t escaped_size(std::string_view text) {
  std::size_t size = text.size() + 2;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    bool short_form =
        c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    size += short_form ? 1 : 5;
  }
  return size;
}

template <typename Out>
void put_string(Out& out, std::string_view text) {
  if constexpr (std::is_same_v<Out, SizeCount>) {
    out.size += escaped_size(text);
    return;
  }
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out += text.substr(run, i - run);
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
  out += text.substr(run);
  out += '"';
}

template <typename Out>
void put_text_value(Out& out, std::string_view key, std::string_view value) {
  put_string(out, key);
  out += ':';
  put_string(out, value);
}

// Writes everything before the backlinks' entries.
template <typename Out>
void write_head(Out& out, const IndexData& data) {
  out += "{";
  put_text_value(out, "root", data.root);
  out += ",\"count\":" + std::to_string(data.count);
  out += data.capped ? ",\"capped\":true" : ",\"capped\":false";
  out += ",\"files\":[";
  bool first = true;
  for (const auto& note : data.files) {
    const Note& f = *note;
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
  for (const auto& tag : data.tags) {
    if (!first) out += ',';
    first = false;
    out += '{';
    put_text_value(out, "tag", tag.tag);
    out += ",\"count\":" + std::to_string(tag.count) + "}";
  }
  out += "],\"backlinks\":{";
}

// Writes what follows a note's path in its backlink entry, {"path":…,"title":…,"base":…}.
template <typename Out>
void write_note_tail(Out& out, const Note& note) {
  out += ",\"title\":";
  put_string(out, note.title);
  out += ",\"base\":";
  put_string(out, note.base);
  out += '}';
}

constexpr std::string_view kEntryOpen = ",{\"path\":";

// Writes a note's whole backlink entry, opened by the comma that parts it from the one before.
template <typename Out>
void write_entry(Out& out, const Note& note) {
  out += kEntryOpen;
  put_string(out, note.path);
  write_note_tail(out, note);
}

}  // namespace

ReplyText::~ReplyText() {
  SpareText::heads().keep(std::move(head_));
  SpareText::pieces().keep(std::move(pieces_));
}

void ReplyText::write_pieces() {
  // Strings here are valid UTF-8 already (paths went through the lossy conversion, texts were
  // checked when read), so escaping is all that the writer has to do.
  const auto& notes = data_.files;
  std::vector<std::uint8_t> in_backlinks(notes.size());
  for (auto from : data_.backlink_from) in_backlinks[from] = 1;
  for (std::size_t t = 0; t < notes.size(); ++t)
    if (data_.backlink_count(t) > 0) in_backlinks[t] = 1;

  SizeCount pieces_size;
  for (std::size_t i = 0; i < notes.size(); ++i)
    if (in_backlinks[i]) write_entry(pieces_size, *notes[i]);
  pieces_ = SpareText::pieces().take(pieces_size.size);
  entries_.assign(notes.size(), Entry{});
  for (std::size_t i = 0; i < notes.size(); ++i) {
    Entry& e = entries_[i];
    e.begin = static_cast<std::uint32_t>(pieces_.size());
    e.path_end = e.end = e.begin;
    if (!in_backlinks[i]) continue;
    pieces_ += kEntryOpen;
    put_string(pieces_, notes[i]->path);
    e.path_end = static_cast<std::uint32_t>(pieces_.size());
    write_note_tail(pieces_, *notes[i]);
    e.end = static_cast<std::uint32_t>(pieces_.size());
  }

  SizeCount head_size;
  write_head(head_size, data_);
  head_ = SpareText::heads().take(head_size.size);
  write_head(head_, data_);

  SizeCount count;
  count += head_;
  write_backlinks(count);
  size_ = count.size;
}

std::string_view ReplyText::path_text(std::size_t i) const {
  const Entry& e = entries_[i];
  std::size_t begin = e.begin + kEntryOpen.size();
  return std::string_view(pieces_).substr(begin, e.path_end - begin);
}

std::string_view ReplyText::entry(std::size_t i, bool first) const {
  const Entry& e = entries_[i];
  std::size_t begin = first ? e.begin + 1 : e.begin;
  return std::string_view(pieces_).substr(begin, e.end - begin);
}

template <typename Out>
void ReplyText::write_backlinks(Out& out) const {
  const auto& data = data_;
  bool first = true;
  for (std::size_t t = 0; t < data.files.size(); ++t) {
    if (data.backlink_count(t) == 0) continue;
    if (!first) out += ',';
    first = false;
    out += path_text(t);
    out += ":[";
    for (std::size_t k = data.backlink_start[t]; k < data.backlink_start[t + 1]; ++k)
      out += entry(data.backlink_from[k], k == data.backlink_start[t]);
    out += ']';
  }
  out += "}}";
}

void ReplyText::append_to(std::string& out) const {
  out.reserve(out.size() + size_);
  out += head_;
  write_backlinks(out);
}

namespace {

// The reply writer's `out`, handing the text on in chunks of a good size: the backlinks are
// hundreds of thousands of pieces of a hundred bytes or so, and a call through the writer for
// each cost more than the bytes themselves. The chunk's buffer goes back for the next answer:
// fresh pages for it would cost a fault each.
class ChunkOut {
 public:
  static constexpr std::size_t kChunk = ReplyText::kChunk;

  explicit ChunkOut(const std::function<void(std::string_view)>& put)
      : put_(put), buffer_(SpareText::chunks().take(kChunk)) {
    buffer_.resize(kChunk);
    at_ = buffer_.data();
  }
  ~ChunkOut() { SpareText::chunks().keep(std::move(buffer_)); }
  ChunkOut(const ChunkOut&) = delete;
  ChunkOut& operator=(const ChunkOut&) = delete;

  ChunkOut& operator+=(std::string_view text) {
    if (text.size() > room()) {
      flush();
      if (text.size() >= kChunk) {
        put_(text);
        return *this;
      }
    }
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
    return *this;
  }
  ChunkOut& operator+=(char ch) {
    if (room() == 0) flush();
    *at_++ = ch;
    return *this;
  }
  void flush() {
    if (at_ == buffer_.data()) return;
    put_(std::string_view(buffer_.data(), static_cast<std::size_t>(at_ - buffer_.data())));
    at_ = buffer_.data();
  }

 private:
  std::size_t room() const { return kChunk - static_cast<std::size_t>(at_ - buffer_.data()); }

  const std::function<void(std::string_view)>& put_;
  std::string buffer_;
  char* at_ = nullptr;
};

}  // namespace

void ReplyText::each_piece(const std::function<void(std::string_view)>& put) const {
  put(head_);
  ChunkOut out(put);
  write_backlinks(out);
  out.flush();
}

}  // namespace norva::index
