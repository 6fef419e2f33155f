/*
 * Finds the notes of a root's index that relate to one note, scoring each by shared tags and by
 * links in either direction. The path is checked first, then one callback under the index entry
 * looks the note up, collects its backlinks, scores the others and keeps the best few. `to_record`
 * turns the outcome into the reply's fields.
 */
#include "index/related.h"

#include <algorithm>
#include <unordered_set>

#include "fsx/paths.h"

namespace norva::index {

Result<RelatedOut> related_notes(std::string_view root, std::string_view path) {
  // The index may be built here; the note is looked up afterwards in the same hold of the
  // cache's lock, so the path is checked first and the lookup happens inside.
  auto target_path = fsx::safe_path(path);
  // Filled on every way out of the callback, and read only once `key` shows the root was accepted.
  // A bad root is therefore reported ahead of a bad path.
  std::optional<Result<RelatedOut>> answer;
  auto key = with_entry(root, false, [&](const Cache& entry) {
    if (!target_path) {
      answer = Result<RelatedOut>(norva::error(target_path.error()));
      return;
    }
    std::string target = fsx::path_text(*target_path);
    const auto& files = entry.data->files;
    std::size_t at = 0;
    const Note* found = entry.data->find(target, &at);
    if (!found) {
      answer = Result<RelatedOut>(norva::error("Note not in index."));
      return;
    }
    const Note& note = *found;
    std::unordered_set<std::string> tagset(note.tags.begin(), note.tags.end());
    // Links and base names are compared as `norm_key` gives them, so two notes with the same base
    // name in different folders both match one link.
    std::unordered_set<std::string> linkset;
    for (const auto& link : note.links) linkset.insert(norm_key(link));
    std::string own_key = norm_key(note.base);

    RelatedOut out;
    out.base = target;
    out.backlinks = entry.data->backlinks_to(at);
    for (const auto& other_note : files) {
      const Note& other = *other_note;
      if (other.path == target) continue;
      double score = 0;
      std::vector<std::string> reasons;
      std::size_t shared = 0;
      const std::string* first_shared = nullptr;
      // Repeats in the other note's tags count: [ai, ml, ml] against {ml} gives 2 shared and a
      // score of 4. The reason names only the first.
      for (const auto& tag : other.tags) {
        if (tagset.count(tag)) {
          if (!first_shared) first_shared = &tag;
          ++shared;
        }
      }
      if (shared > 0) {
        score += 2.0 * static_cast<double>(shared);
        reasons.push_back("shares #" + *first_shared);
      }
      if (linkset.count(norm_key(other.base))) {
        score += 3;
        reasons.emplace_back("you link to it");
      }
      // Several links to this note still add 3 once.
      if (std::any_of(other.links.begin(), other.links.end(),
                      [&](std::string_view link) { return norm_key(link) == own_key; })) {
        score += 3;
        reasons.emplace_back("mentions this note");
      }
      if (score <= 0) continue;
      std::string reason;
      for (std::size_t i = 0; i < reasons.size(); ++i) {
        if (i) reason += " \xC2\xB7 ";
        reason += reasons[i];
      }
      out.related.push_back(
          RelatedItem{other.path, other.title, other.rel, std::move(reason), score});
    }
    // Stable, so equal scores keep the index order; the cut must follow the sort to keep the best.
    std::stable_sort(out.related.begin(), out.related.end(),
                     [](const RelatedItem& a, const RelatedItem& b) { return a.score > b.score; });
    if (out.related.size() > kMaxRelated) out.related.resize(kMaxRelated);
    answer = Result<RelatedOut>(std::move(out));
  });
  if (!key) return std::move(key).take_error();
  return std::move(*answer);
}

Record RelatedOut::to_record() const {
  Record links = Record::array();
  for (const auto& link : backlinks) {
    Record item;
    item["path"] = link.path;
    item["title"] = link.title;
    item["base"] = link.base;
    links.push_back(std::move(item));
  }
  Record items = Record::array();
  for (const auto& r : related) {
    Record item;
    item["path"] = r.path;
    item["title"] = r.title;
    item["rel"] = r.rel;
    item["reason"] = r.reason;
    // Stays a double, so 8 is written as 8.0.
    item["score"] = r.score;
    items.push_back(std::move(item));
  }
  Record out;
  out["base"] = base;
  out["backlinks"] = std::move(links);
  out["related"] = std::move(items);
  out["semantic"] = semantic;
  return out;
}

}  // namespace norva::index
