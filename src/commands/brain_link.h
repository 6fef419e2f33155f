#pragma once

// Warming the notes index of the home folder: the brain server is asked when it is up; otherwise
// the core's own notes index is built for the home folder, which leaves it in the index cache.

#include "core/json.h"

namespace tovak {

class Link;

// Starts the warm-up on a thread of its own and answers {"root", "started", "tovak"} at once.
norva::Json start_home_index(Link& link);

}  // namespace tovak
