#pragma once

// The inbox is the brain server's; here it is fetched, replaced by an empty one when the server
// cannot give it, and brought into one shape: `approvals` and `questions` arrays, `counts` true.

#include "core/json.h"

namespace brain {

using norva::Json;

// The inbox reply: the server's inbox when it answers one (an object with `counts`), else the
// empty inbox; always passed through merge_about_me_inbox.
Json inbox_list();

// `items`, `approvals` and `questions` empty, every count 0.
Json empty_inbox();

// `approvals` and `questions` made arrays and `counts` recomputed from them; nothing else changes.
Json merge_about_me_inbox(Json inbox);

}  // namespace brain
