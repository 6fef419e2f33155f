#include "index/search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <unordered_map>

#include "brain/link.h"
#include "fsx/text.h"

namespace norva::index {

namespace {

// One note's distinct words with their counts, in byte order.
using WordCounts = std::vector<std::pair<std::string, std::uint32_t>>;

WordCounts count_words(const std::string& text) {
  std::string lower = fsx::lowercase(text);
  std::unordered_map<std::string_view, std::uint32_t> counts;
  for (auto word : split_words(lower)) ++counts[word];
  WordCounts out;
  out.reserve(counts.size());
  for (const auto& [word, count] : counts) out.emplace_back(std::string(word), count);
  return out;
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
  const auto& files = data.files;
  std::vector<WordCounts> titles(files.size()), bodies(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    while (true) {
      std::size_t start = next.fetch_add(32);
      if (start >= files.size()) return;
      std::size_t end = std::min(files.size(), start + 32);
      for (std::size_t i = start; i < end; ++i) {
        titles[i] = count_words(files[i].title);
        bodies[i] = count_words(files[i].body);
      }
    }
  };
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  std::size_t thread_count = std::min<std::size_t>({hw, 8, files.size() / 64 + 1});
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < thread_count; ++t) threads.emplace_back(work);
  work();
  for (auto& thread : threads) thread.join();

  // Merge in note order, so every posting list is in index order.
  std::unordered_map<std::string_view, std::uint32_t> ids;
  std::vector<std::string_view> words;
  std::vector<std::vector<SearchTables::Posting>> title, body;
  auto add = [&](const WordCounts& counts, std::uint32_t note, bool in_title) {
    for (const auto& [word, count] : counts) {
      auto [it, fresh] = ids.try_emplace(word, static_cast<std::uint32_t>(words.size()));
      if (fresh) {
        words.push_back(word);
        title.emplace_back();
        body.emplace_back();
      }
      (in_title ? title : body)[it->second].push_back({note, count});
    }
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    add(titles[i], static_cast<std::uint32_t>(i), true);
    add(bodies[i], static_cast<std::uint32_t>(i), false);
  }
  std::vector<std::uint32_t> order(words.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return words[a] < words[b]; });
  auto tables = std::make_shared<SearchTables>();
  tables->vocab.reserve(order.size());
  tables->title.reserve(order.size());
  tables->body.reserve(order.size());
  for (auto id : order) {
    tables->vocab.emplace_back(words[id]);
    tables->title.push_back(std::move(title[id]));
    tables->body.push_back(std::move(body[id]));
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
    std::size_t n_files = files.size();
    std::vector<double> sums(n_files, 0.0);
    std::vector<std::uint8_t> alive(n_files, 1), in_title(n_files);
    std::vector<std::uint64_t> in_body(n_files);
    for (std::size_t w = 0; w < words.size(); ++w) {
      const std::string& query = words[w];
      bool prefix = w + 1 == words.size();
      std::fill(in_title.begin(), in_title.end(), 0);
      std::fill(in_body.begin(), in_body.end(), 0);
      auto it = std::lower_bound(tables.vocab.begin(), tables.vocab.end(), query);
      for (; it != tables.vocab.end(); ++it) {
        if (prefix ? !std::string_view(*it).starts_with(query) : *it != query) break;
        std::size_t id = static_cast<std::size_t>(it - tables.vocab.begin());
        for (const auto& p : tables.title[id]) in_title[p.note] = 1;
        for (const auto& p : tables.body[id]) in_body[p.note] += p.count;
      }
      for (std::size_t i = 0; i < n_files; ++i) {
        if (!alive[i]) continue;
        if (in_title[i]) sums[i] += 3;
        if (in_body[i] > 0)
          sums[i] += 1 + 0.25 * static_cast<double>(std::min<std::uint64_t>(in_body[i], 8));
        if (!in_title[i] && in_body[i] == 0) alive[i] = 0;
      }
    }
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < n_files; ++i) {
      if (!alive[i]) continue;
      double length = static_cast<double>(files[i].body.size());
      scored.push_back(Scored{i, sums[i] * (0.6 + 0.4 / (1 + length / 4000))});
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
