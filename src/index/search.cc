#include "index/search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <unordered_map>

#include "fsx/text.h"
#include "tovak/tovak.h"

namespace norva::index {

namespace {

void index_words(std::string_view lower, NoteWords& out, bool title) {
  std::unordered_map<std::string_view, std::uint32_t> counts;
  for (auto word : split_words(lower)) ++counts[word];
  std::vector<std::pair<std::string_view, std::uint32_t>> sorted(counts.begin(), counts.end());
  std::sort(sorted.begin(), sorted.end());
  auto& list = title ? out.title : out.body;
  list.reserve(sorted.size());
  for (const auto& [word, count] : sorted) {
    auto offset = static_cast<std::uint32_t>(out.arena.size());
    out.arena.append(word);
    list.push_back(NoteWords::Word{offset, static_cast<std::uint32_t>(word.size()), count});
  }
}

NoteWords words_of(const FullFile& file) {
  NoteWords words;
  std::string title = fsx::lowercase(file.title);
  std::string body = fsx::lowercase(file.body);
  words.arena.reserve(title.size() + body.size() / 2);
  index_words(title, words, true);
  index_words(body, words, false);
  return words;
}

std::string_view view(const NoteWords& note, const NoteWords::Word& word) {
  return std::string_view(note.arena).substr(word.offset, word.length);
}

// Occurrences of words hit by `query` in a sorted word list: equal words, or for the prefix
// word every word that begins with it.
std::uint64_t hits(const NoteWords& note, const std::vector<NoteWords::Word>& list,
                   std::string_view query, bool prefix) {
  auto it = std::lower_bound(list.begin(), list.end(), query,
                             [&](const NoteWords::Word& w, std::string_view q) { return view(note, w) < q; });
  std::uint64_t n = 0;
  for (; it != list.end(); ++it) {
    std::string_view word = view(note, *it);
    if (prefix ? !word.starts_with(query) : word != query) break;
    n += it->count;
  }
  return n;
}

// Byte offset in `text` after `chars` characters from `from` (or its end).
std::size_t advance_chars(std::string_view text, std::size_t from, std::size_t chars) {
  std::size_t pos = from;
  for (std::size_t i = 0; i < chars && pos < text.size(); ++i) fsx::next_char(text, pos);
  return pos;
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
  auto tables = std::make_shared<SearchTables>();
  tables->notes.resize(data.files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    while (true) {
      std::size_t start = next.fetch_add(32);
      if (start >= data.files.size()) return;
      std::size_t end = std::min(data.files.size(), start + 32);
      for (std::size_t i = start; i < end; ++i) tables->notes[i] = words_of(data.files[i]);
    }
  };
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  std::size_t thread_count = std::min<std::size_t>({hw, 8, data.files.size() / 64 + 1});
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < thread_count; ++t) threads.emplace_back(work);
  work();
  for (auto& thread : threads) thread.join();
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

std::string snippet(std::string_view body, const std::vector<std::string>& words) {
  if (body.empty()) return {};
  std::string lower = fsx::lowercase(body);
  std::size_t found = std::string::npos;
  for (const auto& word : words) {
    found = lower.find(word);
    if (found != std::string::npos) break;
  }
  // The character of `body` whose lowercase form holds the occurrence's first byte.
  std::size_t pos_chars = 0;
  if (found != std::string::npos && found > 0) {
    std::size_t lower_bytes = 0, pos = 0;
    std::string one;
    while (pos < body.size()) {
      std::size_t at = pos;
      auto c = static_cast<unsigned char>(body[pos]);
      std::size_t width;
      if (c < 0x80) {
        ++pos;
        width = 1;
      } else {
        fsx::next_char(body, pos);
        width = fsx::lowercase(body.substr(at, pos - at)).size();
      }
      if (lower_bytes + width > found) break;
      lower_bytes += width;
      ++pos_chars;
    }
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
  Json results = Json::array();
  auto key = with_entry(root, false, [&](const Cache& entry) {
    if (words.empty()) return;
    const auto& files = entry.data->files;
    if (!entry.search) entry.search = make_search_tables(*entry.data);
    const auto& tables = *entry.search;
    struct Scored {
      std::size_t index;
      double score;
    };
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const NoteWords& note = tables.notes[i];
      double s = 0;
      bool passed = true;
      for (std::size_t w = 0; w < words.size(); ++w) {
        bool prefix = w + 1 == words.size();
        bool in_title = hits(note, note.title, words[w], prefix) > 0;
        std::uint64_t n = hits(note, note.body, words[w], prefix);
        if (in_title) s += 3;
        if (n > 0) s += 1 + 0.25 * static_cast<double>(std::min<std::uint64_t>(n, 8));
        if (!in_title && n == 0) {
          passed = false;
          break;
        }
      }
      if (!passed) continue;
      double length = static_cast<double>(files[i].body.size());
      scored.push_back(Scored{i, s * (0.6 + 0.4 / (1 + length / 4000))});
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
    if (scored.size() > limit) scored.resize(static_cast<std::size_t>(limit));
    for (const auto& hit : scored) {
      const FullFile& file = files[hit.index];
      results.push_back(Json{{"path", file.path},
                             {"title", file.title},
                             {"rel", file.rel},
                             {"snippet", snippet(file.body, words)},
                             {"score", std::round(hit.score * 1000) / 1000},
                             {"mtime", file.mtime}});
    }
  });
  if (!key) {
    Json out = empty();
    out["error"] = key.error();
    return out;
  }
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  std::size_t count = results.size();
  return Json{{"count", count}, {"results", std::move(results)}, {"tookMs", took.count()}};
}

}  // namespace norva::index

namespace brain {

norva::Json search_notes_routed(const std::string& root, const std::string& q, std::uint64_t limit) {
  if (tovak::is_up()) {
    auto reply = tovak::call_timeout(
        "search_notes", norva::Json{{"limit", limit}, {"q", q}, {"root", root}}, 20);
    if (reply && reply->is_object()) {
      auto results = reply->find("results");
      if (results != reply->end() && results->is_array()) return std::move(reply).value();
    }
  }
  return norva::index::local_search(root, q, limit);
}

}  // namespace brain
