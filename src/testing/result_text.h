#pragma once

#include <string>

#include "core/json.h"
#include "core/result.h"

namespace testing_support {

// A call's outcome as one comparable text: "value <compact JSON>" or "error <text>".
inline std::string result_text(const norva::Result<norva::Json>& result) {
  return result ? "value " + result->dump() : "error " + result.error();
}

}  // namespace testing_support
