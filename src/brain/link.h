#pragma once

// How the brain stores and views reach the brain server. In use this is `tovak::is_up` and
// `tovak::call_timeout`; a test puts a scripted server in their place for its own lifetime.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace brain {

bool server_up();
norva::Result<norva::Json> server_call(std::string_view op, const norva::Json& body,
                                       int timeout_seconds);

// A scripted brain server for unit tests: `up` answers server_up, `reply` every call. Each call is
// recorded in `calls` (operation, body, timeout).
class FakeServerForTesting {
 public:
  struct Call {
    std::string op;
    norva::Json body;
    int timeout_seconds = 0;
  };
  using Reply =
      std::function<norva::Result<norva::Json>(std::string_view op, const norva::Json& body)>;

  FakeServerForTesting(bool up, Reply reply);
  ~FakeServerForTesting();
  FakeServerForTesting(const FakeServerForTesting&) = delete;
  FakeServerForTesting& operator=(const FakeServerForTesting&) = delete;

  bool up;
  Reply reply;
  std::vector<Call> calls;
};

}  // namespace brain
