#pragma once

// Notes related to one note of a root's index: backlinks, shared tags and links both ways.

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "index/index.h"

namespace norva::index {

struct RelatedItem {
  std::string path;
  std::string title;
  std::string rel;
  std::string reason;
  double score = 0;
};

struct RelatedOut {
  std::string base;
  std::vector<Backlink> backlinks;
  std::vector<RelatedItem> related;
  bool semantic = false;

  Record to_record() const;
};

inline constexpr std::size_t kMaxRelated = 8;

Result<RelatedOut> related_notes(std::string_view root, std::string_view path);

}  // namespace norva::index
