#include "brain/link.h"

#include <atomic>

#include "tovak/call.h"

namespace brain {

namespace {
std::atomic<FakeServerForTesting*> fake{nullptr};
}

bool server_up() {
  if (FakeServerForTesting* f = fake.load()) return f->up;
  return tovak::is_up();
}

norva::Result<norva::Json> server_call(std::string_view op, const norva::Json& body,
                                       int timeout_seconds) {
  if (FakeServerForTesting* f = fake.load()) {
    f->calls.push_back({std::string(op), body, timeout_seconds});
    if (!f->up) return norva::error("tovak not running");
    return f->reply(op, body);
  }
  return tovak::call_timeout(op, body, timeout_seconds);
}

FakeServerForTesting::FakeServerForTesting(bool up_, Reply reply_)
    : up(up_), reply(std::move(reply_)) {
  fake.store(this);
}

FakeServerForTesting::~FakeServerForTesting() { fake.store(nullptr); }

}  // namespace brain
