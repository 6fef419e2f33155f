// Re-embedding: started and watched on the brain server. Its status may come wrapped one level
// in a `data` object; the interface reads the counts at the top.

#include <string_view>
#include <utility>

#include "brain/link.h"
#include "ipc/command.h"

namespace commands {
namespace {

using norva::Json;

Json idle_status() {
  return Json{{"done", 0}, {"running", false}, {"total", 0}, {"unavailable", true}};
}

Json unwrapped(Json data) {
  if (data.is_object()) {
    auto inner = data.find("data");
    if (inner != data.end() && inner->is_object()) return std::move(*inner);
  }
  return data;
}

Json reembed(std::string_view op) {
  auto data = brain::ask({op});
  return data ? unwrapped(std::move(*data)) : idle_status();
}

const ipc::Registration reembed_start_command{
    ipc::task("reembed_start", ipc::Runner::off_thread, [] { return reembed("reembed_start"); })};

const ipc::Registration reembed_status_command{
    ipc::task("reembed_status", ipc::Runner::off_thread, [] { return reembed("reembed_status"); })};

}  // namespace
}  // namespace commands
