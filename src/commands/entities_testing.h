#pragma once

// What the entity and brain-page command tests share: a command run the way the dispatcher runs
// it, its reply as the interface receives it, and scripted brain servers.

#include "testing/commands.h"

namespace commands::testing {

using norva::Json;
using testing_support::answering;
using testing_support::failing;
using testing_support::parsed;
using testing_support::reply_text;

}  // namespace commands::testing
