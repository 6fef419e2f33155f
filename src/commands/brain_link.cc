// The brain-link commands of the interface: whether the server is up, and the home index warm-up.

#include "commands/brain_link.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "core/home.h"
#include "core/text.h"
#include "index/index.h"
#include "ipc/command.h"
#include "tovak/call.h"
#include "tovak/link.h"
#include "tovak/ops.h"

namespace tovak {

norva::Json start_home_index(Link& link) {
  std::string root = norva::lossy_utf8(norva::home().string());
  // Answered at once (this runs on the window's thread); the warm-up itself waits for a server
  // still starting, so that it is not built twice, here and there.
  bool up = link.is_up();
  try {
    std::thread([self = link.shared_from_this(), root] {
      self->await_start();
      if (self->is_up()) {
        norva::Json body{{"force", false}, {"root", root}};
        (void)self->call_timeout("build_index", body, timeout_of("build_index").value_or(600));
      } else {
        // Built for its side effect: the index lands in the cache the notes commands read.
        (void)norva::index::build_index(root, false);
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread there is no warm-up; the reply does not depend on it.
  }
  return {{"root", root}, {"started", true}, {"tovak", up}};
}

namespace {

// Runs on the window's thread, so it never waits: a server still starting is not up yet.
const ipc::Registration tovak_up_command{ipc::immediate("tovak_up", [] {
  return norva::Json{{"up", link().is_up()}};
})};

const ipc::Registration start_home_index_command{
    ipc::immediate("start_home_index", [] { return start_home_index(link()); })};

}  // namespace

}  // namespace tovak
