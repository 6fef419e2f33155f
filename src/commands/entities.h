#pragma once

// The entity commands: browsing the entities the brain built (entities.cc), editing them
// (entity_edits.cc), starting the build (entities.cc) and reading the brain pages written from them
// (brain_pages.cc). The brain server keeps the entities and does the work; the native core sends
// each call's arguments on exactly as given and keeps nothing.

#include <optional>

#include "core/json.h"

namespace commands {

// An optional argument as the brain server receives it: its value, or JSON null when absent, so
// that every key of a body is always there.
template <typename T>
norva::Json or_null(const std::optional<T>& value) {
  return value ? norva::Json(*value) : norva::Json();
}

}  // namespace commands
