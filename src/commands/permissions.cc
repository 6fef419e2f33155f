// The desktop's permission commands: what this system grants (everything: Linux has no privacy
// gate here) and the settings pane a link opens.

#include "permissions/permissions.h"

#include <optional>
#include <string>

#include "ipc/command.h"

namespace commands {
namespace {

const ipc::Registration fda_status_command{
    ipc::immediate("fda_status", [] { return permissions::fda_status(); })};

const ipc::Registration permissions_status_command{
    ipc::immediate("permissions_status", [] { return permissions::permissions_status(); })};

const ipc::Registration open_settings_pane_command{ipc::immediate(
    "open_settings_pane", {"url"},
    [](std::optional<std::string> url) { return permissions::open_settings_pane(url); })};

}  // namespace
}  // namespace commands
