#include "index/search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <unordered_map>

#include "brain/link.h"
#include "core/heap.h"
#include "fsx/text.h"

namespace norva::index {

namespace {

// One note's distinct words with their occurrences, the words back to back in `text`, each with
// its hash made on the counting thread, so that numbering the words of all notes hashes nothing.
struct WordCounts {
  std::string text;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words;  // (end in text, occurrences)
  std::vector<std::size_t> hashes;
  std::vector<std::uint32_t> ids;  // each word's number, once numbered

  template <typename Visit>
  void each(Visit&& visit) const {
    std::uint32_t from = 0;
    for (std::size_t k = 0; k < words.size(); ++k) {
      visit(k, std::string_view(text).substr(from, words[k].first - from), words[k].second);
      from = words[k].first;
    }
  }
};

WordCounts count_words(const std::string& source) {
  std::string lower = fsx::lowercase(source);
  std::unordered_map<std::string_view, std::uint32_t> counts;
  for (auto word : split_words(lower)) ++counts[word];
  WordCounts out;
  out.words.reserve(counts.size());
  out.hashes.reserve(counts.size());
  for (const auto& [word, count] : counts) {
    out.text.append(word);
    out.words.emplace_back(static_cast<std::uint32_t>(out.text.size()), count);
    out.hashes.push_back(std::hash<std::string_view>{}(word));
  }
  return out;
}

// The distinct words of all notes numbered in order of first appearance: open addressing over
// the hashes the counting threads made, the words themselves staying where they were counted.
class WordNumbers {
 public:
  std::uint32_t number(std::string_view word, std::size_t hash) {
    if ((words_.size() + 1) * 2 > slots_.size()) grow();
    std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      std::uint32_t slot = slots_[at];
      if (slot == 0) {
        words_.push_back(word);
        hashes_.push_back(hash);
        slots_[at] = static_cast<std::uint32_t>(words_.size());
        return slot_id(words_.size());
      }
      if (hashes_[slot - 1] == hash && words_[slot - 1] == word) return slot - 1;
    }
  }
  const std::vector<std::string_view>& words() const { return words_; }

 private:
  static std::uint32_t slot_id(std::size_t slot) { return static_cast<std::uint32_t>(slot - 1); }
  void grow() {
    std::vector<std::uint32_t> slots(std::max<std::size_t>(4096, slots_.size() * 2), 0);
    std::size_t mask = slots.size() - 1;
    for (std::size_t id = 0; id < words_.size(); ++id) {
      std::size_t at = hashes_[id] & mask;
      while (slots[at] != 0) at = (at + 1) & mask;
      slots[at] = static_cast<std::uint32_t>(id + 1);
    }
    slots_ = std::move(slots);
  }

  std::vector<std::uint32_t> slots_;  // a word's number + 1; 0 is free
  std::vector<std::string_view> words_;
  std::vector<std::size_t> hashes_;
};

bool folds_to_ascii(std::string_view text) {
  return text.find("\xC4\xB0") != std::string_view::npos ||    // İ lowercases to i + a dot
         text.find("\xE2\x84\xAA") != std::string_view::npos;  // the Kelvin sign to k
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Byte offset in `text` after `chars` characters from `from` (or its end).
std::size_t advance_chars(std::string_view text, std::size_t from, std::size_t chars) {
  std::size_t pos = from;
  for (std::size_t i = 0; i < chars && pos < text.size(); ++i) fsx::next_char(text, pos);
  return pos;
}

// The first place where the lowercase ASCII `word` stands in `text` letter for letter, ignoring
// ASCII case: the text is lowered a piece at a time, so a long note costs no copy of itself.
std::size_t find_ascii_folded(std::string_view text, std::string_view word) {
  if (word.empty()) return 0;
  constexpr std::size_t kPiece = 8192;
  thread_local std::string lowered;
  for (std::size_t start = 0; start < text.size(); start += kPiece) {
    std::size_t end = std::min(text.size(), start + kPiece + word.size() - 1);
    lowered.resize(end - start);
    for (std::size_t i = start; i < end; ++i) lowered[i - start] = ascii_lower(text[i]);
    std::size_t at = std::string_view(lowered).find(word);
    if (at != std::string_view::npos) return start + at;
    if (end == text.size()) break;
  }
  return std::string_view::npos;
}

// The characters of UTF-8 `text`: its bytes that do not continue a character.
std::size_t chars_in(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Where the lowercase ASCII `word` first stands in the lowercase form of `text`, in characters
// of `text`; npos when nowhere. Of all characters only ASCII letters, the Kelvin sign (to k) and
// İ (to i and a combining dot) lowercase to anything with an ASCII letter, so the text is folded
// a character to a byte, İ to two, every other character to a byte no ASCII word holds.
// `folds`: the text may hold a Kelvin sign or İ; without one the word is looked for as it stands.
std::size_t chars_before_ascii_word(std::string_view text, std::string_view word, bool folds) {
  // An occurrence in ASCII letters alone stands unless one that takes a Kelvin sign for its k,
  // or ends in the i of an İ, comes before it; a word with no k and no final i takes neither.
  std::size_t plain_at = find_ascii_folded(text, word);
  bool special_may_match =
      folds && (word.find('k') != std::string_view::npos || word.ends_with('i'));
  std::size_t special = special_may_match
                            ? std::min(text.find("\xE2\x84\xAA"), text.find("\xC4\xB0"))
                            : std::string_view::npos;
  if (plain_at == std::string_view::npos && special == std::string_view::npos) return plain_at;
  if (plain_at != std::string_view::npos && special >= plain_at + word.size())
    return chars_in(text.substr(0, plain_at));
  // No occurrence found by folding can end after the plain one.
  std::size_t fold_end = plain_at == std::string_view::npos
                             ? text.size()
                             : std::min(text.size(), plain_at + word.size());
  constexpr char kOther = '\x80', kDot = '\x81';
  std::string folded;
  folded.reserve(fold_end);
  for (std::size_t pos = 0; pos < fold_end;) {
    auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      folded += ascii_lower(text[pos++]);
      continue;
    }
    std::string_view rest = text.substr(pos);
    if (rest.starts_with("\xE2\x84\xAA")) {
      folded += 'k';
    } else if (rest.starts_with("\xC4\xB0")) {
      folded += 'i';
      folded += kDot;
    } else {
      folded += kOther;
    }
    fsx::next_char(text, pos);
  }
  std::size_t at = folded.find(word);
  if (at == std::string::npos) return std::string_view::npos;
  return at - static_cast<std::size_t>(std::count(folded.begin(), folded.begin() + at, kDot));
}

constexpr std::size_t kLowerPiece = 4096;

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// The bytes of one character's lowercase form, remembered per character: the lookup costs far
// less than asking ICU again.
std::size_t lowercase_width(char32_t ch, std::string_view bytes) {
  thread_local std::unordered_map<char32_t, std::uint8_t> widths;
  if (auto it = widths.find(ch); it != widths.end()) return it->second;
  std::size_t width = fsx::lowercase(bytes).size();
  if (widths.size() >= 65536) widths.clear();
  widths.emplace(ch, static_cast<std::uint8_t>(width));
  return width;
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view lower) {
  std::vector<std::string_view> words;
  std::size_t pos = 0, start = std::string_view::npos;
  while (pos < lower.size()) {
    std::size_t at = pos;
    auto c = static_cast<unsigned char>(lower[pos]);
    bool alnum;
    if (c < 0x80) {
      alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      ++pos;
    } else {
      alnum = fsx::is_alphanumeric(fsx::next_char(lower, pos));
    }
    if (alnum) {
      if (start == std::string_view::npos) start = at;
    } else if (start != std::string_view::npos) {
      words.push_back(lower.substr(start, at - start));
      start = std::string_view::npos;
    }
  }
  if (start != std::string_view::npos) words.push_back(lower.substr(start));
  return words;
}

std::shared_ptr<const SearchTables> make_search_tables(const IndexData& data) {
  const auto& files = data.files;
  auto tables = std::make_shared<SearchTables>();
  std::vector<WordCounts> titles(files.size()), bodies(files.size());
  tables->folds_to_ascii.resize(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    while (true) {
      std::size_t start = next.fetch_add(32);
      if (start >= files.size()) return;
      std::size_t end = std::min(files.size(), start + 32);
      for (std::size_t i = start; i < end; ++i) {
        titles[i] = count_words(files[i]->title);
        bodies[i] = count_words(files[i]->body);
        tables->folds_to_ascii[i] = folds_to_ascii(files[i]->body) ? 1 : 0;
      }
    }
  };
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  std::size_t thread_count = std::min<std::size_t>({hw, 8, files.size() / 64 + 1});
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < thread_count; ++t) threads.emplace_back(work);
  work();
  for (auto& thread : threads) thread.join();

  // Number the distinct words in order of appearance, counting each word's postings.
  WordNumbers numbers;
  std::vector<std::uint32_t> title_n, body_n;
  auto number = [&](WordCounts& counts, std::vector<std::uint32_t>& n) {
    counts.ids.resize(counts.words.size());
    counts.each([&](std::size_t k, std::string_view word, std::uint32_t) {
      std::uint32_t id = numbers.number(word, counts.hashes[k]);
      if (id == title_n.size()) {
        title_n.push_back(0);
        body_n.push_back(0);
      }
      ++n[id];
      counts.ids[k] = id;
    });
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    number(titles[i], title_n);
    number(bodies[i], body_n);
  }
  // Byte order of the words gives each its place; postings are laid out word after word.
  const auto& words = numbers.words();
  std::vector<std::uint32_t> order(words.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return words[a] < words[b]; });
  std::size_t word_bytes = 0;
  for (auto id : order) word_bytes += words[id].size();
  tables->words.reserve(word_bytes);
  tables->word_at.reserve(order.size() + 1);
  tables->title_at.assign(order.size() + 1, 0);
  tables->body_at.assign(order.size() + 1, 0);
  // Where each word's next posting goes, by word number.
  std::vector<std::uint32_t> title_fill(words.size()), body_fill(words.size());
  for (std::uint32_t p = 0; p < order.size(); ++p) {
    tables->word_at.push_back(static_cast<std::uint32_t>(tables->words.size()));
    tables->words.append(words[order[p]]);
    title_fill[order[p]] = tables->title_at[p];
    body_fill[order[p]] = tables->body_at[p];
    tables->title_at[p + 1] = tables->title_at[p] + title_n[order[p]];
    tables->body_at[p + 1] = tables->body_at[p] + body_n[order[p]];
  }
  tables->word_at.push_back(static_cast<std::uint32_t>(tables->words.size()));
  tables->title_notes.resize(tables->title_at.back());
  tables->body_postings.resize(tables->body_at.back());
  // Notes in index order, so every list comes out sorted by note.
  for (std::uint32_t i = 0; i < files.size(); ++i) {
    for (auto id : titles[i].ids) tables->title_notes[title_fill[id]++] = i;
    const WordCounts& body = bodies[i];
    for (std::size_t k = 0; k < body.ids.size(); ++k) {
      tables->body_postings[body_fill[body.ids[k]]++] =
          i << 4 | std::min<std::uint32_t>(body.words[k].second, 8);
    }
  }
  return tables;
}

std::vector<std::string> query_words(std::string_view q) {
  std::string lower = fsx::lowercase(fsx::trim_ws(q));
  std::vector<std::string> words;
  std::string_view rest(lower);
  while (!rest.empty()) {
    rest = fsx::trim_ws_start(rest);
    if (rest.empty()) break;
    std::size_t pos = 0, end = rest.size();
    while (pos < rest.size()) {
      std::size_t at = pos;
      if (fsx::is_white_space(fsx::next_char(rest, pos))) {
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

// The character of `body` whose lowercase form holds the first occurrence of the first of
// `words` that occurs (0 when none does), for words with letters outside ASCII: the body is
// lowercased a piece at a time until the first word shows, so a word near the start costs no
// lowercasing of the whole note. A piece ends before an ASCII blank, where no lowercasing
// depends on what stands on the other side (a Greek final sigma does).
std::size_t chars_before_first_word(std::string_view body, const std::vector<std::string>& words) {
  std::string lower;
  std::size_t lowered = 0;
  auto lower_more = [&] {
    if (lowered >= body.size()) return false;
    std::size_t end = lowered + kLowerPiece;
    while (end < body.size() && !is_blank(body[end])) ++end;
    end = std::min(end, body.size());
    lower += fsx::lowercase(body.substr(lowered, end - lowered));
    lowered = end;
    return true;
  };
  std::size_t found = std::string::npos;
  const std::string& first = words.front();
  std::size_t searched = 0;
  while (found == std::string::npos && lower_more()) {
    found = lower.find(first, searched > first.size() ? searched - first.size() : 0);
    searched = lower.size();
  }
  for (std::size_t w = 1; found == std::string::npos && w < words.size(); ++w) {
    while (lower_more()) {
    }
    found = lower.find(words[w]);
  }
  if (found == std::string::npos) return 0;
  std::size_t chars = 0, lower_bytes = 0, pos = 0;
  while (pos < body.size()) {
    std::size_t at = pos;
    auto c = static_cast<unsigned char>(body[pos]);
    std::size_t width;
    if (c < 0x80) {
      ++pos;
      width = 1;
    } else {
      char32_t ch = fsx::next_char(body, pos);
      width = lowercase_width(ch, body.substr(at, pos - at));
    }
    if (lower_bytes + width > found) break;
    lower_bytes += width;
    ++chars;
  }
  return chars;
}

}  // namespace

std::string snippet(std::string_view body, const std::vector<std::string>& words, bool folds) {
  if (body.empty()) return {};
  // The character of `body` whose lowercase form holds the first occurrence's first byte.
  std::size_t pos_chars = 0;
  if (std::all_of(words.begin(), words.end(), [](const auto& w) { return is_ascii(w); })) {
    for (const auto& word : words) {
      std::size_t at = chars_before_ascii_word(body, word, folds);
      if (at == std::string_view::npos) continue;
      pos_chars = at;
      break;
    }
  } else {
    pos_chars = chars_before_first_word(body, words);
  }
  std::size_t start_chars = pos_chars > 60 ? pos_chars - 60 : 0;
  std::size_t start = advance_chars(body, 0, start_chars);
  std::size_t end = advance_chars(body, start, (pos_chars - start_chars) + 140);
  std::string piece(fsx::trim_ws(body.substr(start, end - start)));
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
  if (fsx::trim_ws(q).size() < 2) return empty();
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
          std::uint32_t note = posting >> 4;
          if (!in_title[note] && !in_body[note]) touched.push_back(note);
          in_body[note] += posting & 0xF;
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
        std::sort(touched.begin(), touched.end());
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
    for (std::size_t k = 0; k < alive.size(); ++k) {
      double length = static_cast<double>(files[alive[k]]->body.size());
      scored.push_back(Scored{alive[k], sums[k] * (0.6 + 0.4 / (1 + length / 4000))});
    }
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

namespace brain {

norva::Json search_notes_routed(const std::string& root, const std::string& q,
                                std::uint64_t limit) {
  auto reply = ask_keyed({"search_notes", norva::Json{{"limit", limit}, {"q", q}, {"root", root}}},
                         "results");
  if (reply && (*reply)["results"].is_array()) return std::move(*reply);
  return norva::index::local_search(root, q, limit);
}

}  // namespace brain
