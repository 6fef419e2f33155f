#pragma once

// Warming the notes index of the home folder: the brain server is asked when it is up; otherwise
// the core's own notes index is built for the home folder, which leaves it in the index cache.

#include <functional>
#include <string>

#include "core/json.h"

namespace tovak {

class Link;

// Builds the core's own notes index of `root` (no force), its result dropped. The notes index
// installs it once at start-up; until then the local warm-up has nothing to build.
using LocalIndexer = std::function<void(const std::string& root)>;
void set_local_indexer(LocalIndexer indexer);

// Installs a local indexer from a static object, next to the notes index's own code.
class LocalIndexerRegistration {
 public:
  explicit LocalIndexerRegistration(LocalIndexer indexer) { set_local_indexer(std::move(indexer)); }
};

// Starts the warm-up on a thread of its own and answers {"root", "started", "tovak"} at once.
norva::Json start_home_index(Link& link);

}  // namespace tovak
