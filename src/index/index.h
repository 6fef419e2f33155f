#pragma once

// The in-memory notes index: one root's notes with titles, tags, links and backlinks, kept in a
// process-wide cache for 20 seconds.
//
// The namespace is `norva::index`: a global namespace named `index` collides with the C
// library's `index()` from <strings.h>. Callers outside `norva` write `norva::index::...`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "ignore/ignore.h"

namespace norva::index {

namespace fs = std::filesystem;

inline constexpr std::size_t kMaxNotes = 5000;
inline constexpr std::uint64_t kMaxReadBytes = 1'572'864;
inline constexpr std::chrono::milliseconds kFreshFor{20'000};

struct WireFile {
  std::string path;
  std::string base;
  std::string name;
  std::string title;
  std::string dir;
  std::string rel;
  std::vector<std::string> tags;
  std::uint64_t size = 0;
  double mtime = 0;

  Record to_record() const;
};

// A note's distinct wiki-link targets in the order first linked, back to back in one block: a
// note links to tens of targets, and a string of its own for each would cost several times
// their text.
class LinkTargets {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    iterator() = default;
    std::string_view operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const iterator&) const = default;

   private:
    friend class LinkTargets;
    explicit iterator(const char* at) : at_(at) {}
    const char* at_ = nullptr;
  };

  // Adds `target` unless it is there already.
  void add(std::string_view target);
  bool contains(std::string_view target) const;
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  iterator begin() const { return iterator(packed_.data()); }
  iterator end() const { return iterator(packed_.data() + packed_.size()); }
  // Gives back what the block was grown by beyond its text.
  void shrink_to_fit() { packed_.shrink_to_fit(); }
  bool operator==(const LinkTargets&) const = default;

 private:
  std::string packed_;  // each target as its byte length (index/varint.h), then its bytes
  std::size_t count_ = 0;
};

struct FullFile : WireFile {
  LinkTargets links;
  std::string body;  // whole text, code blocks and spans blanked to one space
};

// What a note was read from: equal stamps (and a read not too close to the last write) mean the
// same bytes, so a revalidation can keep the record instead of reading the file again.
struct Stamp {
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  bool operator==(const Stamp&) const = default;
};

// One note's record, shared by every generation of a root's index while its file is unchanged.
struct Note : FullFile {
  Stamp stamp;
  // Written so shortly before it was read that a later write could leave the same stamp: such a
  // note is always read again.
  bool racy = false;
};
using NotePtr = std::shared_ptr<const Note>;

struct TagCount {
  std::string tag;
  std::uint64_t count = 0;
};

struct Backlink {
  std::string path;
  std::string title;
  std::string base;
};

// One folder's entries that a walk looks at (subfolders and Markdown files), in listing order,
// with the folder's stamp when it was listed.
struct FolderListing {
  struct Entry {
    std::string_view name;  // as the file system has it; a NUL follows it
    bool folder = false;
  };
  Stamp stamp;
  // Changed so shortly before it was listed that a later change could leave the same stamp.
  bool racy = false;

  void add(std::string_view name, bool folder);
  std::size_t size() const { return starts_.size(); }
  Entry operator[](std::size_t k) const;
  // Gives back what the blocks were grown by beyond the entries.
  void shrink_to_fit();

 private:
  // The names back to back, each closed by a NUL: a folder holds thousands of entries at most,
  // and a string of its own for each would cost about twice their text.
  std::string names_;
  // Where each entry's name starts, its top bit set for a folder.
  std::vector<std::uint32_t> starts_;
};

// The folders a walk listed, by path: the next walk lists again only those whose stamp changed.
struct FolderListings {
  std::unordered_map<std::string, std::shared_ptr<const FolderListing>> by_path;
};

struct IndexData;

// The build_index reply's compact JSON text, kept as the pieces it repeats: the text before the
// backlinks, and each note's whole backlink entry with its escaped path inside. The backlinks are
// most of the reply (each linking note's entry stands in every list of a note it links to), so
// the whole text would cost most of the notes' own size again.
class ReplyText : public JsonPieces {
 public:
  // What `each_piece` hands on at a time, the head aside: the widest pipe an ordinary process
  // may ask for, so that a writer to one makes one write per filling.
  static constexpr std::size_t kChunk = 1024 * 1024;

  explicit ReplyText(const IndexData& data) : data_(data) {}
  ReplyText(const ReplyText&) = delete;
  ReplyText& operator=(const ReplyText&) = delete;
  // Leaves its buffers for the next build to write into.
  ~ReplyText() override;
  // Writes the pieces from the index's records and backlinks.
  void write_pieces();
  std::size_t size() const override { return size_; }
  void append_to(std::string& out) const override;
  void each_piece(const std::function<void(std::string_view)>& put) const override;

 private:
  // Where note i's entry stands in `pieces_`: `,{"path":` then its path as a JSON string, then
  // the rest of the entry. Each entry of a list is then one copy, the comma left off the first;
  // all three are equal for a note that neither links nor is linked to.
  struct Entry {
    std::uint32_t begin = 0;
    std::uint32_t path_end = 0;
    std::uint32_t end = 0;
  };
  std::string_view path_text(std::size_t i) const;
  std::string_view entry(std::size_t i, bool first) const;
  template <typename Out>
  void write_backlinks(Out& out) const;

  const IndexData& data_;
  std::string head_;  // through `"backlinks":{`
  std::string pieces_;
  std::vector<Entry> entries_;
  std::size_t size_ = 0;
};

struct IndexData {
  std::vector<NotePtr> files;  // in path order
  std::string root;
  std::vector<TagCount> tags;
  // Backlinks by note number: the notes linking to files[t] are
  // backlink_from[backlink_start[t] .. backlink_start[t + 1]), in files order, once per link text.
  std::vector<std::uint32_t> backlink_start;
  std::vector<std::uint32_t> backlink_from;
  std::uint64_t count = 0;
  bool capped = false;
  // The build_index reply, written from its pieces for each answer.
  ReplyText reply{*this};
  std::shared_ptr<const FolderListings> folders;

  IndexData() = default;
  IndexData(const IndexData&) = delete;
  IndexData& operator=(const IndexData&) = delete;

  std::size_t backlink_count(std::size_t target) const;
  std::vector<Backlink> backlinks_to(std::size_t target) const;
  // The note whose path is `path`, byte for byte; null when none.
  const Note* find(std::string_view path, std::size_t* at = nullptr) const;
};

// Per-note word tables for the local search, made on the first search of an entry.
struct SearchTables;

struct Cache {
  std::string key;
  std::shared_ptr<const IndexData> data;
  std::chrono::steady_clock::time_point built;
  mutable std::shared_ptr<const SearchTables> search;
};

struct IndexOut {
  std::shared_ptr<const IndexData> data;
  Record to_record() const;
  // The same text as the record's compact JSON, written from the pieces kept with the index.
  std::shared_ptr<const JsonPieces> json_text() const;
};

// What the note's text gives, before the file's own names are known.
struct ParsedNote {
  std::optional<std::string> title;  // front-matter title or first heading; none: use the base
  std::vector<std::string> tags;
  LinkTargets links;
  std::string body;
};
ParsedNote parse_note(std::string_view text);

// Front matter only: title (possibly empty) and tags in order, repeats kept.
struct FrontMatter {
  std::optional<std::string> title;
  std::vector<std::string> tags;
};
FrontMatter parse_front_matter(std::string_view text);

// The link-resolution key: full lowercase, one Markdown extension removed.
std::string norm_key(std::string_view text);

// A file name or path as the index shows it: itself when it is UTF-8; otherwise each byte that
// is not part of a character written \xNN and each backslash doubled, so that every name keeps
// what it holds and stays apart from every other (U+FFFD would make many names one).
std::string shown_name(std::string_view bytes);

// Path order: component by component, each by its bytes.
bool path_less(std::string_view a, std::string_view b);

// Builds one root's index from disk (the root already normalised), reading every note.
std::shared_ptr<const IndexData> build(const std::string& root);

// The same index as `build` gives, made by walking the root again and reading only the notes
// that are new or whose stamp changed since `previous` (an index of the same root); the records
// of the others are shared. Answers `previous` itself when nothing changed.
std::shared_ptr<const IndexData> refresh(const std::string& root,
                                         const std::shared_ptr<const IndexData>& previous);

Result<std::string> ensure_cache(std::string_view root, bool force);
Result<IndexOut> build_index(std::string_view root, bool force);
void clear_cache();

// Checks the root, freshens its entry and runs `use` on it in the same hold of the cache's
// lock, so that no emptying of the cache falls between; answers the key or the root's error.
Result<std::string> with_entry(std::string_view root, bool force,
                               const std::function<void(const Cache&)>& use);

// How many builds ran since the process started (tests watch the cache with it).
std::uint64_t builds_done();

// How many folders the walks listed since the process started (tests watch the reuse of
// unchanged folders with it).
std::uint64_t folders_listed();

}  // namespace norva::index
