#include "index/search.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "core/heap.h"
#include "core/text.h"
#include "index/varint.h"

namespace norva::index {

namespace {

// Visits the words of lowercased text: maximal runs of alphanumeric characters.
template <typename Visit>
void each_word_of(std::string_view lower, Visit&& visit) {
  std::size_t pos = 0, start = std::string_view::npos;
  while (pos < lower.size()) {
    std::size_t at = pos;
    auto c = static_cast<unsigned char>(lower[pos]);
    bool alnum;
    if (c < 0x80) {
      alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      ++pos;
    } else {
      alnum = norva::is_alphanumeric(norva::next_char(lower, pos));
    }
    if (alnum) {
      if (start == std::string_view::npos) start = at;
    } else if (start != std::string_view::npos) {
      visit(lower.substr(start, at - start));
      start = std::string_view::npos;
    }
  }
  if (start != std::string_view::npos) visit(lower.substr(start));
}

// Distinct words back to back with their hashes, found again by open addressing.
class WordTable {
 public:
  // The word's place in the table, and whether it was added now.
  std::pair<std::uint32_t, bool> place_of(std::string_view word, std::size_t hash) {
    if ((ends_.size() + 1) * 2 > slots_.size()) grow();
    std::size_t at = slot_of(word, hash);
    if (slots_[at] != 0) return {slots_[at] - 1, false};
    bytes_.append(word);
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    hashes_.push_back(hash);
    slots_[at] = static_cast<std::uint32_t>(ends_.size());
    return {static_cast<std::uint32_t>(ends_.size() - 1), true};
  }
  // The word's place, without adding it; none when it is not there.
  std::optional<std::uint32_t> find(std::string_view word, std::size_t hash) const {
    if (slots_.empty()) return std::nullopt;
    std::uint32_t slot = slots_[slot_of(word, hash)];
    if (slot == 0) return std::nullopt;
    return slot - 1;
  }
  // Empty again, keeping what it has grown to.
  void clear() {
    bytes_.clear();
    ends_.clear();
    hashes_.clear();
    std::fill(slots_.begin(), slots_.end(), 0);
  }
  std::size_t size() const { return ends_.size(); }
  std::string_view word(std::size_t k) const {
    std::uint32_t from = k ? ends_[k - 1] : 0;
    return std::string_view(bytes_).substr(from, ends_[k] - from);
  }

 private:
  // The slot that holds the word, else the free slot where it would go.
  std::size_t slot_of(std::string_view word, std::size_t hash) const {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      std::uint32_t slot = slots_[at];
      if (slot == 0 || (hashes_[slot - 1] == hash && this->word(slot - 1) == word)) return at;
    }
  }

  void grow() {
    std::vector<std::uint32_t> wider(std::max<std::size_t>(256, slots_.size() * 2), 0);
    std::size_t mask = wider.size() - 1;
    for (std::size_t k = 0; k < ends_.size(); ++k) {
      std::size_t at = hashes_[k] & mask;
      while (wider[at] != 0) at = (at + 1) & mask;
      wider[at] = static_cast<std::uint32_t>(k + 1);
    }
    slots_ = std::move(wider);
  }

  std::string bytes_;
  std::vector<std::uint32_t> ends_;  // word k is bytes_[k ? ends_[k - 1] : 0, ends_[k])
  std::vector<std::size_t> hashes_;
  std::vector<std::uint32_t> slots_;  // a word's place + 1; 0 is free
};

// The distinct words of all notes, numbered as the counting threads meet them: in shards by
// hash, each under its own lock. A number is the word's place in its shard, shifted, with the
// shard below it.
class WordNumbers {
 public:
  static constexpr unsigned kShardBits = 6;
  // A number fits 29 bits, beside the 3 of its occurrences; a shard that holds this many words
  // (half a billion in all) numbers no more, and a word it leaves out is not looked up.
  static constexpr std::size_t kShardWords = std::size_t{1} << (29 - kShardBits);
  static constexpr std::uint32_t kNone = UINT32_MAX;

  std::uint32_t number(std::string_view word, std::size_t hash) {
    auto at = static_cast<std::uint32_t>(hash >> (64 - kShardBits));
    Shard& shard = shards_[at];
    std::lock_guard hold(shard.lock);
    if (shard.words.size() >= kShardWords) {
      auto place = shard.words.find(word, hash);
      return place ? *place << kShardBits | at : kNone;
    }
    return shard.words.place_of(word, hash).first << kShardBits | at;
  }

  // Every word with its number, for laying the words out once counting is done.
  template <typename Visit>
  void each(Visit&& visit) const {
    for (std::uint32_t s = 0; s < shards_.size(); ++s) {
      const WordTable& words = shards_[s].words;
      for (std::uint32_t k = 0; k < words.size(); ++k) visit(words.word(k), k << kShardBits | s);
    }
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const auto& shard : shards_) n += shard.words.size();
    return n;
  }
  // Numbers stand below this.
  std::uint32_t bound() const {
    std::size_t most = 0;
    for (const auto& shard : shards_) most = std::max(most, shard.words.size());
    return static_cast<std::uint32_t>(most << kShardBits);
  }

 private:
  struct Shard {
    std::mutex lock;
    WordTable words;
  };
  std::array<Shard, std::size_t{1} << kShardBits> shards_;
};

// The word numbers of one note after another, each note's in increasing order with its
// occurrences (capped at the 8 a query word counts): each number as its distance from the one
// before it in the note, shifted, with occurrences - 1 in the low 3 bits, as a varint. A note's
// numbers lie close together, so an entry mostly takes one or two bytes. The bytes go into blocks
// of their own, each large enough to be mapped apart from the heap: growing copies nothing, a block
// read to its end is handed back while the postings are laid out, and no small blocks freed among
// the notes' long-lived text leave the heap too fragmented to hand back.
class WordCounts {
 public:
  // Where the next note's words start.
  std::uint64_t size() const { return size_; }
  void start_note() { last_ = 0; }
  // `number` is above the note's last.
  void push(std::uint32_t number, std::size_t occurrences) {
    std::uint64_t value =
        std::uint64_t{number - last_} << 3 | (std::min<std::size_t>(occurrences, 8) - 1);
    last_ = number;
    write_varint(value, [&](std::uint8_t byte) { put(byte); });
  }
  // Visits (number, occurrences) for the words of one note, written from `from` to `to`.
  template <typename Visit>
  void each(std::uint64_t from, std::uint64_t to, Visit&& visit) const {
    std::uint32_t number = 0;
    for (std::uint64_t at = from; at < to;) {
      std::uint64_t value = read_varint([&] { return byte_at(at++); });
      number += static_cast<std::uint32_t>(value >> 3);
      visit(number, static_cast<std::uint32_t>(value & 7) + 1);
    }
  }
  // Hands back the blocks that hold only bytes before `at`; those are not read again.
  void release_before(std::uint64_t at) {
    for (std::uint64_t b = at / kBlock; released_ < b; ++released_) blocks_[released_].reset();
  }

 private:
  static constexpr std::uint64_t kBlock = 1u << 19;  // half a megabyte
  void put(std::uint8_t byte) {
    if (size_ % kBlock == 0)
      blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(kBlock));
    blocks_.back()[size_ % kBlock] = byte;
    ++size_;
  }
  std::uint8_t byte_at(std::uint64_t at) const { return blocks_[at / kBlock][at % kBlock]; }

  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::uint64_t size_ = 0;
  std::uint32_t last_ = 0;
  std::size_t released_ = 0;
};

// The numbered words one counting thread found in its notes.
struct CountedWords {
  WordCounts entries;
  // The numbers this thread was given for the notes it is counting now, so a word met before
  // costs no lock. Forgotten from one batch of notes to the next: a thread that kept every word
  // it met would hold a copy of the vault's whole vocabulary.
  WordTable known;
  std::vector<std::uint32_t> known_ids;
  // Per known word: the note it was last met in, counted from 1, and its place in that note's
  // words.
  std::vector<std::uint32_t> known_note;
  std::vector<std::uint32_t> known_at;
  std::uint32_t note = 0;
  // The note's distinct words with their occurrences, reused from note to note.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words;

  void forget_known() {
    known.clear();
    known_ids.clear();
    known_note.clear();
    known_at.clear();
  }

  // Counts one more occurrence of `word` in the note being counted.
  void meet(std::string_view word, WordNumbers& numbers) {
    std::size_t hash = std::hash<std::string_view>{}(word);
    auto [place, fresh] = known.place_of(word, hash);
    if (fresh) {
      known_ids.push_back(numbers.number(word, hash));
      known_note.push_back(0);
      known_at.push_back(0);
    }
    if (known_ids[place] == WordNumbers::kNone) return;
    if (known_note[place] == note) {
      ++words[known_at[place]].second;
      return;
    }
    known_note[place] = note;
    known_at[place] = static_cast<std::uint32_t>(words.size());
    words.emplace_back(known_ids[place], 1);
  }
};

// One note's title or text words: bytes [from, to) of the counting thread `shelf`.
struct WordRun {
  std::uint32_t shelf = 0;
  std::uint64_t from = 0, to = 0;
};

WordRun count_words(const std::string& source, std::uint32_t shelf, CountedWords& into,
                    WordNumbers& numbers) {
  std::string lower = norva::lowercase(source);
  ++into.note;
  into.words.clear();
  each_word_of(lower, [&](std::string_view word) { into.meet(word, numbers); });
  std::sort(into.words.begin(), into.words.end());
  WordRun run{shelf, into.entries.size(), 0};
  into.entries.start_note();
  for (auto [number, occurrences] : into.words) into.entries.push(number, occurrences);
  run.to = into.entries.size();
  return run;
}

// The two characters outside ASCII whose lowercase forms hold an ASCII letter.
constexpr std::string_view kDotted = "\xC4\xB0";      // İ lowercases to i and a combining dot
constexpr std::string_view kKelvin = "\xE2\x84\xAA";  // the Kelvin sign to k

bool folds_to_ascii(std::string_view text) {
  return text.find(kDotted) != std::string_view::npos ||
         text.find(kKelvin) != std::string_view::npos;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Byte offset in `text` after `chars` characters from `from` (or its end).
std::size_t advance_chars(std::string_view text, std::size_t from, std::size_t chars) {
  std::size_t pos = from;
  for (std::size_t i = 0; i < chars && pos < text.size(); ++i) norva::next_char(text, pos);
  return pos;
}

// One byte of a lowercase ASCII word and the bit that, set in a byte of text, makes the text's
// byte equal to it when they are the same letter in either case: a letter's capital differs from
// it in that bit alone, and any other byte must match as it stands.
struct FoldedByte {
  unsigned char byte;
  unsigned char fold;
  explicit FoldedByte(char c)
      : byte(static_cast<unsigned char>(c)), fold(c >= 'a' && c <= 'z' ? 0x20 : 0x00) {}
  bool matches(char t) const { return (static_cast<unsigned char>(t) | fold) == byte; }
};

// The first place where the lowercase ASCII `word` stands in `text` letter for letter, ignoring
// ASCII case. Sixteen places at a time are sifted by the word's first two bytes, so a long note
// is read at the speed of a plain search and never copied.
std::size_t find_ascii_folded(std::string_view text, std::string_view word) {
  if (word.empty()) return 0;
  if (word.size() > text.size()) return std::string_view::npos;
  const std::size_t last = text.size() - word.size();  // the last place it can start
  auto stands_at = [&](std::size_t at) {
    for (std::size_t k = 0; k < word.size(); ++k)
      if (!FoldedByte(word[k]).matches(text[at + k])) return false;
    return true;
  };
  using Bytes = unsigned char __attribute__((vector_size(16)));
  const FoldedByte first(word[0]), second(word.size() > 1 ? word[1] : word[0]);
  const std::size_t shift = word.size() > 1 ? 1 : 0;
  Bytes first_byte, first_fold, second_byte, second_fold;
  for (int i = 0; i < 16; ++i) {
    first_byte[i] = first.byte;
    first_fold[i] = first.fold;
    second_byte[i] = second.byte;
    second_fold[i] = second.fold;
  }
  std::size_t at = 0;
  // Places at .. at + 15, whose second bytes reach at + 16.
  for (; at + 16 + shift <= text.size() && at <= last; at += 16) {
    Bytes one, two;
    std::memcpy(&one, text.data() + at, 16);
    std::memcpy(&two, text.data() + at + shift, 16);
    auto hits = ((one | first_fold) == first_byte) & ((two | second_fold) == second_byte);
    std::uint64_t low, high;
    std::memcpy(&low, &hits, 8);
    std::memcpy(&high, reinterpret_cast<const char*>(&hits) + 8, 8);
    if ((low | high) == 0) continue;
    for (std::size_t k = 0; k < 16 && at + k <= last; ++k)
      if (hits[k] && stands_at(at + k)) return at + k;
  }
  for (; at <= last; ++at)
    if (stands_at(at)) return at;
  return std::string_view::npos;
}

// Where the lowercase ASCII `word` first stands in the lowercase form of `text`: the byte where
// the character of `text` starts whose lowercase form holds the occurrence's first byte; npos
// when nowhere. Of all characters only ASCII letters, the Kelvin sign (to k) and
// İ (to i and a combining dot) lowercase to anything with an ASCII letter, so the text is folded
// a character to a byte, İ to two, every other character to a byte no ASCII word holds.
// `folds`: the text may hold a Kelvin sign or İ; without one the word is looked for as it stands.
std::size_t ascii_word_at(std::string_view text, std::string_view word, bool folds) {
  std::size_t best = find_ascii_folded(text, word);
  if (!folds) return best;
  bool kelvin = word.find('k') != std::string_view::npos;
  bool dotted = word.ends_with('i');
  if (!kelvin && !dotted) return best;
  // An occurrence that takes a Kelvin sign for a k, or ends in the i of an İ, is made of ASCII
  // letters and such signs alone, so it lies within `reach` bytes of each sign it takes. Each
  // character folds on its own, so a few bytes around each sign are folded rather than the text
  // up to it.
  constexpr char kOther = '\x80', kDot = '\x81';
  const std::size_t reach = 3 * word.size();
  auto is_continuation = [&](std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  // Signs at or past `limit` cannot start anything before the best so far; a long note is read
  // for them only up to there.
  auto limit = [&] { return best == std::string_view::npos ? text.size() : best + reach; };
  auto next = [&](std::string_view sign, std::size_t from) {
    return text.substr(0, std::min(text.size(), limit())).find(sign, from);
  };
  std::size_t next_kelvin = kelvin ? next(kKelvin, 0) : std::string_view::npos;
  std::size_t next_dotted = dotted ? next(kDotted, 0) : std::string_view::npos;
  std::string folded;
  std::vector<std::uint32_t> source;  // the byte of `text` that each folded byte comes from
  while (true) {
    std::size_t sign = std::min(next_kelvin, next_dotted);
    if (sign == std::string_view::npos) break;
    // Nothing that takes this sign or a later one can start before the best so far.
    if (sign >= limit()) break;
    if (sign == next_kelvin) next_kelvin = next(kKelvin, sign + 1);
    if (sign == next_dotted) next_dotted = next(kDotted, sign + 1);
    std::size_t from = sign > reach ? sign - reach : 0;
    while (from < sign && is_continuation(from)) ++from;
    std::size_t to = std::min(text.size(), sign + 3 + reach);
    while (is_continuation(to)) ++to;
    folded.clear();
    source.clear();
    for (std::size_t pos = from; pos < to;) {
      auto at = static_cast<std::uint32_t>(pos);
      if (static_cast<unsigned char>(text[pos]) < 0x80) {
        folded += ascii_lower(text[pos++]);
        source.push_back(at);
        continue;
      }
      std::string_view rest = text.substr(pos);
      if (rest.starts_with(kKelvin)) {
        folded += 'k';
      } else if (rest.starts_with(kDotted)) {
        folded += "i";
        folded += kDot;
        source.push_back(at);
      } else {
        folded += kOther;
      }
      source.push_back(at);
      norva::next_char(text, pos);
    }
    std::size_t found = folded.find(word);
    if (found != std::string::npos) best = std::min<std::size_t>(best, source[found]);
  }
  return best;
}

constexpr std::size_t kLowerPiece = 4096;

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The bytes of one character's lowercase form, remembered per character: the lookup costs far
// less than asking ICU again.
std::size_t lowercase_width(char32_t ch, std::string_view bytes) {
  thread_local std::unordered_map<char32_t, std::uint8_t> widths;
  if (auto it = widths.find(ch); it != widths.end()) return it->second;
  std::size_t width = norva::lowercase(bytes).size();
  if (widths.size() >= 65536) widths.clear();
  widths.emplace(ch, static_cast<std::uint8_t>(width));
  return width;
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view lower) {
  std::vector<std::string_view> words;
  each_word_of(lower, [&](std::string_view word) { words.push_back(word); });
  return words;
}

std::shared_ptr<const SearchTables> make_search_tables(const IndexData& data) {
  const auto& files = data.files;
  auto tables = std::make_shared<SearchTables>();
  std::vector<WordRun> titles(files.size()), bodies(files.size());
  tables->folds_to_ascii.resize(files.size());
  tables->length_weight.resize(files.size());
  std::size_t text_bytes = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    double length = static_cast<double>(files[i]->body.size());
    tables->length_weight[i] = 0.6 + 0.4 / (1 + length / 4000);
    text_bytes += files[i]->body.size();
  }
  // A thread for every few megabytes of text: each one's word tables and heap cost about the
  // same whatever it counts, which a small vault would pay for nothing.
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  std::size_t thread_count =
      std::min<std::size_t>({hw, 8, files.size() / 64 + 1, text_bytes / (2 << 20) + 1});
  std::vector<CountedWords> shelves(thread_count);
  auto numbers = std::make_unique<WordNumbers>();
  std::atomic<std::size_t> next{0};
  auto work = [&](std::uint32_t shelf) {
    while (true) {
      std::size_t start = next.fetch_add(32);
      if (start >= files.size()) break;
      std::size_t end = std::min(files.size(), start + 32);
      shelves[shelf].forget_known();
      for (std::size_t i = start; i < end; ++i) {
        titles[i] = count_words(files[i]->title, shelf, shelves[shelf], *numbers);
        bodies[i] = count_words(files[i]->body, shelf, shelves[shelf], *numbers);
        tables->folds_to_ascii[i] = folds_to_ascii(files[i]->body) ? 1 : 0;
      }
    }
    CountedWords& done = shelves[shelf];
    done.known = {};
    done.known_ids = {};
    done.known_note = {};
    done.known_at = {};
    done.words = {};
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < thread_count; ++t)
    threads.emplace_back(work, static_cast<std::uint32_t>(t));
  work(0);
  for (auto& thread : threads) thread.join();
  // The threads' lowercased notes and word tables are free now, spread over their arenas; handed
  // back before the postings are laid out, they are not counted twice at the peak.
  return_free_memory();

  // Byte order of the words gives each its place; postings are laid out word after word.
  std::vector<std::pair<std::string_view, std::uint32_t>> sorted;
  sorted.reserve(numbers->size());
  std::size_t word_bytes = 0;
  numbers->each([&](std::string_view word, std::uint32_t id) {
    sorted.emplace_back(word, id);
    word_bytes += word.size();
  });
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::uint32_t> place(numbers->bound());
  for (std::uint32_t p = 0; p < sorted.size(); ++p) place[sorted[p].second] = p;
  tables->words.reserve(word_bytes);
  tables->word_at.reserve(sorted.size() + 1);
  for (const auto& [word, id] : sorted) {
    tables->word_at.push_back(static_cast<std::uint32_t>(tables->words.size()));
    tables->words.append(word);
  }
  tables->word_at.push_back(static_cast<std::uint32_t>(tables->words.size()));
  sorted = {};
  numbers.reset();

  // Each word's postings counted, then laid out; notes in index order, so every list comes out
  // sorted by note.
  tables->title_at.assign(tables->size() + 1, 0);
  tables->body_at.assign(tables->size() + 1, 0);
  auto each_word = [&](const WordRun& run, auto&& visit) {
    shelves[run.shelf].entries.each(run.from, run.to,
                                    [&](std::uint32_t number, std::uint32_t occurrences) {
                                      visit(place[number], occurrences);
                                    });
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    each_word(titles[i], [&](std::uint32_t p, std::uint32_t) { ++tables->title_at[p + 1]; });
    each_word(bodies[i], [&](std::uint32_t p, std::uint32_t) { ++tables->body_at[p + 1]; });
  }
  for (std::size_t p = 0; p < tables->size(); ++p) {
    tables->title_at[p + 1] += tables->title_at[p];
    tables->body_at[p + 1] += tables->body_at[p];
  }
  tables->title_notes.resize(tables->title_at.back());
  tables->body_postings.resize(tables->body_at.back());
  std::vector<std::uint32_t> title_fill(tables->title_at.begin(), tables->title_at.end() - 1);
  std::vector<std::uint32_t> body_fill(tables->body_at.begin(), tables->body_at.end() - 1);
  // Each thread took its notes in index order, so its entries are read front to back here and
  // handed back as they are done: they never all stand beside all the postings.
  for (std::uint32_t i = 0; i < files.size(); ++i) {
    auto note = static_cast<std::uint16_t>(i);
    each_word(titles[i],
              [&](std::uint32_t p, std::uint32_t) { tables->title_notes[title_fill[p]++] = note; });
    each_word(bodies[i], [&](std::uint32_t p, std::uint32_t occurrences) {
      tables->body_postings[body_fill[p]++] =
          static_cast<std::uint16_t>(note << 3 | (occurrences - 1));
    });
    shelves[bodies[i].shelf].entries.release_before(bodies[i].to);
  }
  return tables;
}

std::vector<std::string> query_words(std::string_view q) {
  std::string lower = norva::lowercase(norva::trim_ws(q));
  std::vector<std::string> words;
  std::string_view rest(lower);
  while (!rest.empty()) {
    rest = norva::trim_ws_start(rest);
    if (rest.empty()) break;
    std::size_t pos = 0, end = rest.size();
    while (pos < rest.size()) {
      std::size_t at = pos;
      if (norva::is_white_space(norva::next_char(rest, pos))) {
        end = at;
        break;
      }
    }
    std::string word;
    for (char c : rest.substr(0, end)) {
      if (c != '"') word += c;
    }
    if (!word.empty()) words.push_back(std::move(word));
    rest = rest.substr(end);
  }
  return words;
}

namespace {

// Whether no character but itself lowercases to anything that holds a character of `word`
// (Chinese, Japanese and Korean words, numbers): a lowercase form that differs from its character
// is made of cased letters and case-ignorable marks only, so such a word stands in the lowercased
// note exactly where it stands in the note.
bool is_caseless(std::string_view word) {
  for (std::size_t pos = 0; pos < word.size();) {
    auto ch = static_cast<UChar32>(norva::next_char(word, pos));
    if (u_hasBinaryProperty(ch, UCHAR_CASED) || u_hasBinaryProperty(ch, UCHAR_CASE_IGNORABLE))
      return false;
  }
  return true;
}

// Where the character of `body` starts whose lowercase form holds the first occurrence of
// `word`, a word with letters outside ASCII; npos when none does. The body is lowercased a piece
// at a time until the word shows, so a word near the start costs no lowercasing of the whole
// note. A piece ends before an ASCII blank, where no lowercasing depends on what stands on the
// other side (a Greek final sigma does).
std::size_t lowered_word_at(std::string_view body, std::string_view word) {
  std::string lower;
  std::size_t lowered = 0;
  auto lower_more = [&] {
    if (lowered >= body.size()) return false;
    std::size_t end = lowered + kLowerPiece;
    while (end < body.size() && !is_blank(body[end])) ++end;
    end = std::min(end, body.size());
    lower += norva::lowercase(body.substr(lowered, end - lowered));
    lowered = end;
    return true;
  };
  std::size_t found = std::string::npos;
  std::size_t searched = 0;
  while (found == std::string::npos && lower_more()) {
    found = lower.find(word, searched > word.size() ? searched - word.size() : 0);
    searched = lower.size();
  }
  if (found == std::string::npos) return std::string_view::npos;
  std::size_t lower_bytes = 0, pos = 0;
  while (pos < body.size()) {
    std::size_t at = pos;
    auto c = static_cast<unsigned char>(body[pos]);
    std::size_t width;
    if (c < 0x80) {
      ++pos;
      width = 1;
    } else {
      char32_t ch = norva::next_char(body, pos);
      width = lowercase_width(ch, body.substr(at, pos - at));
    }
    if (lower_bytes + width > found) return at;
    lower_bytes += width;
  }
  return body.size();
}

// The same for a word that begins with a few ASCII letters: of all characters only ASCII
// letters lowercase to them (but for k and i, which a Kelvin sign and İ also give), so every
// occurrence starts where those letters stand in the body in either case, and only the places
// they stand need lowercasing, each up to the next blank. `folds`: the body may hold a Kelvin
// sign or İ.
std::size_t word_at(std::string_view body, std::string_view word, bool folds) {
  if (is_caseless(word)) return body.find(word);
  std::size_t lead = 0;
  while (lead < word.size() && static_cast<unsigned char>(word[lead]) < 0x80) ++lead;
  std::string_view anchor = word.substr(0, lead);
  if (anchor.size() < 2 || (folds && anchor.find_first_of("ki") != std::string_view::npos))
    return lowered_word_at(body, word);
  for (std::size_t from = 0; from < body.size();) {
    std::size_t at = find_ascii_folded(body.substr(from), anchor);
    if (at == std::string_view::npos) return at;
    at += from;
    from = at + 1;
    // What follows the letters lowercases to a character outside ASCII, so it is one.
    if (at + lead >= body.size() || static_cast<unsigned char>(body[at + lead]) < 0x80) continue;
    std::size_t end = std::min(body.size(), at + 4 * word.size());
    while (end < body.size() && !is_blank(body[end])) ++end;
    if (norva::lowercase(body.substr(at, end - at)).starts_with(word)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

std::string snippet(std::string_view body, const std::vector<std::string>& words, bool folds) {
  if (body.empty()) return {};
  // Where the character of `body` starts whose lowercase form holds the first occurrence's first
  // byte.
  std::size_t found = 0;
  for (const auto& word : words) {
    std::size_t at = is_ascii(word) ? ascii_word_at(body, word, folds) : word_at(body, word, folds);
    if (at == std::string_view::npos) continue;
    found = at;
    break;
  }
  // Sixty characters before it, counted back from it: the body is UTF-8, so a character starts
  // at every byte that does not continue one.
  std::size_t start = found, before = 0;
  while (start > 0 && before < 60) {
    --start;
    while (start > 0 && (static_cast<unsigned char>(body[start]) & 0xC0) == 0x80) --start;
    ++before;
  }
  std::size_t end = advance_chars(body, start, before + 140);
  std::string piece(norva::trim_ws(body.substr(start, end - start)));
  std::string out;
  out.reserve(piece.size() + 6);
  if (start > 0) out += "\xE2\x80\xA6";
  for (char c : piece) {
    if (c == '\n') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  if (end < body.size()) out += "\xE2\x80\xA6";
  return out;
}

Json local_search(std::string_view root, std::string_view q, std::uint64_t limit) {
  auto began = std::chrono::steady_clock::now();
  auto empty = [] { return Json{{"count", 0}, {"results", Json::array()}, {"tookMs", 0}}; };
  if (norva::trim_ws(q).size() < 2) return empty();
  std::vector<std::string> words = query_words(q);
  // A query of quotes and spaces only has nothing to look for, like a too-short one: answer before
  // the index is built.
  if (words.empty()) return empty();
  Json results = Json::array();
  auto key = with_entry(root, false, [&](const Cache& entry) {
    const auto& files = entry.data->files;
    if (!entry.search) {
      entry.search = make_search_tables(*entry.data);
      return_free_memory();
    }
    const SearchTables& tables = *entry.search;
    std::size_t n_files = files.size();
    // Notes still in the running, in index order, with their sums so far.
    std::vector<std::uint32_t> alive;
    std::vector<double> sums;
    std::vector<std::uint8_t> in_title(n_files);
    std::vector<std::uint32_t> in_body(n_files);
    std::vector<std::uint32_t> touched;
    for (std::size_t w = 0; w < words.size(); ++w) {
      std::string_view query = words[w];
      bool prefix = w + 1 == words.size();
      // The words this one hits: one run of the sorted words.
      std::size_t lo = 0, hi = tables.size();
      while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (tables.word(mid) < query) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      std::size_t end = lo;
      while (end < tables.size() &&
             (prefix ? tables.word(end).starts_with(query) : tables.word(end) == query))
        ++end;
      touched.clear();
      for (std::size_t id = lo; id < end; ++id) {
        for (std::uint32_t k = tables.title_at[id]; k < tables.title_at[id + 1]; ++k) {
          std::uint32_t note = tables.title_notes[k];
          if (!in_title[note] && !in_body[note]) touched.push_back(note);
          in_title[note] = 1;
        }
        for (std::uint32_t k = tables.body_at[id]; k < tables.body_at[id + 1]; ++k) {
          std::uint32_t posting = tables.body_postings[k];
          std::uint32_t note = posting >> 3;
          if (!in_title[note] && !in_body[note]) touched.push_back(note);
          in_body[note] += (posting & 7) + 1;
        }
      }
      auto score = [&](std::uint32_t note) {
        double add = 0;
        if (in_title[note]) add += 3;
        if (in_body[note] > 0)
          add += 1 + 0.25 * static_cast<double>(std::min<std::uint32_t>(in_body[note], 8));
        return add;
      };
      if (w == 0) {
        // In note order: sorted when few, else read off the marks of every note.
        if (touched.size() * 16 < n_files) {
          std::sort(touched.begin(), touched.end());
        } else {
          touched.clear();
          for (std::uint32_t note = 0; note < n_files; ++note)
            if (in_title[note] || in_body[note]) touched.push_back(note);
        }
        alive = touched;
        sums.resize(alive.size());
        for (std::size_t k = 0; k < alive.size(); ++k) sums[k] = score(alive[k]);
      } else {
        std::size_t kept = 0;
        for (std::size_t k = 0; k < alive.size(); ++k) {
          std::uint32_t note = alive[k];
          if (!in_title[note] && in_body[note] == 0) continue;
          alive[kept] = note;
          sums[kept] = sums[k] + score(note);
          ++kept;
        }
        alive.resize(kept);
        sums.resize(kept);
      }
      for (auto note : touched) {
        in_title[note] = 0;
        in_body[note] = 0;
      }
      if (alive.empty()) break;
    }
    struct Scored {
      std::size_t index;
      double score;
    };
    std::vector<Scored> scored;
    scored.reserve(alive.size());
    for (std::size_t k = 0; k < alive.size(); ++k)
      scored.push_back(Scored{alive[k], sums[k] * tables.length_weight[alive[k]]});
    auto better = [](const Scored& a, const Scored& b) {
      return a.score > b.score || (a.score == b.score && a.index < b.index);
    };
    // Only the first `limit` in order are needed; ties keep the index order, as a stable sort.
    std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(limit, scored.size()));
    std::partial_sort(scored.begin(), scored.begin() + static_cast<std::ptrdiff_t>(keep),
                      scored.end(), better);
    scored.resize(keep);
    for (const auto& hit : scored) {
      const Note& file = *files[hit.index];
      results.push_back(
          Json{{"path", file.path},
               {"title", file.title},
               {"rel", file.rel},
               {"snippet", snippet(file.body, words, tables.folds_to_ascii[hit.index])},
               {"score", std::round(hit.score * 1000) / 1000},
               {"mtime", file.mtime}});
    }
  });
  if (!key) {
    Json out = empty();
    out["error"] = key.error();
    return out;
  }
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - began);
  std::size_t count = results.size();
  return Json{{"count", count}, {"results", std::move(results)}, {"tookMs", took.count()}};
}

}  // namespace norva::index
