#pragma once

// The local note search: word-based scoring over a root's cached index, with snippets.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "index/index.h"

namespace norva::index {

// An inverted index of the lowercased words of titles and texts, made once per cache entry at
// its first search: every distinct word in byte order, and for each the notes (in index order)
// whose title holds it and whose text holds it, with the number of occurrences in the text.
struct SearchTables {
  struct Posting {
    std::uint32_t note;
    std::uint32_t count;
  };
  std::vector<std::string> vocab;
  std::vector<std::vector<Posting>> title;  // by vocab index
  std::vector<std::vector<Posting>> body;   // by vocab index
};

std::shared_ptr<const SearchTables> make_search_tables(const IndexData& data);

// The query's words: trimmed, lowercased, split at whitespace, double quotes removed.
std::vector<std::string> query_words(std::string_view q);

// Words of lowercased text: maximal runs of alphanumeric characters.
std::vector<std::string_view> split_words(std::string_view lower);

// The snippet around the first query word that occurs in the body.
std::string snippet(std::string_view body, const std::vector<std::string>& words);

// {results, count, tookMs} (and `error` for a refused root).
Json local_search(std::string_view root, std::string_view q, std::uint64_t limit);

inline constexpr std::uint64_t kDefaultSearchLimit = 20;

}  // namespace norva::index

namespace brain {
// The brain server's search when it answers with a `results` array, else the local one.
norva::Json search_notes_routed(const std::string& root, const std::string& q, std::uint64_t limit);
}  // namespace brain
