#include "brain/link.h"

#include <atomic>

#include "core/panic.h"
#include "tovak/call.h"
#include "tovak/ops.h"

namespace brain {

namespace {
std::atomic<FakeServerForTesting*> fake{nullptr};
}

bool server_up() {
  if (FakeServerForTesting* f = fake.load()) return f->up;
  return tovak::is_up();
}

std::uint64_t timeout_for(const Call& call) {
  if (call.timeout_s != 0) return call.timeout_s;
  if (auto table = tovak::timeout_of(call.op)) return *table;
  norva::panic("operation " + std::string(call.op) + " is not in the operation table");
}

norva::Result<Json> server_call(const Call& call) {
  std::uint64_t timeout_s = timeout_for(call);
  if (FakeServerForTesting* f = fake.load()) {
    f->calls.push_back({std::string(call.op), call.body, timeout_s});
    if (!f->up) return norva::error(std::string(tovak::kNotRunning));
    return f->reply(call.op, call.body);
  }
  return tovak::call_timeout(call.op, call.body, timeout_s);
}

Json failure(std::string_view error) { return Json{{"error", error}, {"ok", false}}; }

std::optional<Json> ask(const Call& call) {
  if (!server_up()) return std::nullopt;
  auto reply = server_call(call);
  if (!reply) return std::nullopt;
  return std::move(reply).value();
}

std::optional<Json> ask_keyed(const Call& call, std::string_view key) {
  auto data = ask(call);
  if (!data || !data->is_object() || !data->contains(key)) return std::nullopt;
  return data;
}

Json entity_write_failure(std::string_view error) {
  static constexpr std::string_view kBusyMarks[] = {
      "timed out",          "timeout",           "error sending request",
      "Connection refused", "connection closed", "channel closed"};
  for (auto mark : kBusyMarks) {
    if (error.find(mark) != std::string_view::npos) return failure(kBrainBusy);
  }
  return failure(error);
}

Json entity_write(const Call& call) {
  if (!server_up()) return failure(kBrainNotRunning);
  auto reply = server_call(call);
  if (!reply) return entity_write_failure(reply.error());
  return std::move(reply).value();
}

FakeServerForTesting::FakeServerForTesting(bool up_, Reply reply_)
    : up(up_), reply(std::move(reply_)), previous_(fake.exchange(this)) {}

FakeServerForTesting::~FakeServerForTesting() { fake.store(previous_); }

}  // namespace brain
