#pragma once

// The local note search: word-based scoring over a root's cached index, with snippets.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "index/index.h"

namespace norva::index {

static_assert(kMaxNotes <= 1 << 13, "a posting holds a note's number in 13 bits");

// An inverted index of the lowercased words of titles and texts, made once per cache entry at
// its first search. Every distinct word in byte order, so the words a prefix begins are one run;
// for each word the notes whose title holds it and the notes whose text holds it, both in index
// order, so a query merges sorted lists instead of reading every note.
struct SearchTables {
  std::string words;                   // the distinct words back to back, in byte order
  std::vector<std::uint32_t> word_at;  // word w is words[word_at[w], word_at[w + 1])
  // A note's number fits 13 bits (an index holds at most kMaxNotes), so a posting takes 16.
  std::vector<std::uint32_t> title_at;  // word w's title notes: title_notes[title_at[w] ..)
  std::vector<std::uint16_t> title_notes;
  std::vector<std::uint32_t> body_at;  // word w's text postings: body_postings[body_at[w] ..)
  // note << 3 | occurrences - 1, the occurrences capped at 8: a query word counts at most 8 hits.
  std::vector<std::uint16_t> body_postings;
  // Per note: the text holds a character whose lowercase form has an ASCII letter (İ, the
  // Kelvin sign), so an ASCII word cannot be looked for in it letter by letter.
  std::vector<std::uint8_t> folds_to_ascii;
  // Per note: what its score is multiplied by for its length, so that ranking reads no note.
  std::vector<double> length_weight;

  std::size_t size() const { return word_at.empty() ? 0 : word_at.size() - 1; }
  std::string_view word(std::size_t w) const {
    return std::string_view(words).substr(word_at[w], word_at[w + 1] - word_at[w]);
  }
};

std::shared_ptr<const SearchTables> make_search_tables(const IndexData& data);

// The query's words: trimmed, lowercased, split at whitespace, double quotes removed.
std::vector<std::string> query_words(std::string_view q);

// Words of lowercased text: maximal runs of alphanumeric characters.
std::vector<std::string_view> split_words(std::string_view lower);

// The snippet around the first query word that occurs in the body. `folds_to_ascii`: the body
// holds a character whose lowercase form has an ASCII letter; without one, ASCII words are found
// without lowercasing the body.
std::string snippet(std::string_view body, const std::vector<std::string>& words,
                    bool folds_to_ascii = true);

// {results, count, tookMs} (and `error` for a refused root).
Json local_search(std::string_view root, std::string_view q, std::uint64_t limit);

inline constexpr std::uint64_t kDefaultSearchLimit = 20;

}  // namespace norva::index
