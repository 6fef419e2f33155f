// The Spine's commands: the rail beside the screen's edge, its card, and the room made for it
// by moving other windows aside.

#include "spine/spine.h"

#include <optional>
#include <string>

#include "ipc/command.h"
#include "makeroom/room.h"

namespace commands {
namespace {

// `on` is required. `edge` may be absent, and spine_set then receives an empty optional and
// decides what that means.
const ipc::Registration spine_set_command{ipc::immediate(
    "spine_set", {"on", "edge"},
    [](bool on, std::optional<std::string> edge) { return spine::spine_set(on, edge); })};

// `bot` may be absent, but `anchor` is a plain number and must be given.
const ipc::Registration spine_fly_command{ipc::immediate(
    "spine_fly", {"bot", "anchor"},
    [](std::optional<std::string> bot, double anchor) { return spine::spine_fly(bot, anchor); })};

const ipc::Registration spine_fly_size_command{ipc::immediate(
    "spine_fly_size", {"height"}, [](double height) { return spine::spine_fly_size(height); })};

const ipc::Registration spine_rail_size_command{ipc::immediate(
    "spine_rail_size", {"height"}, [](double height) { return spine::spine_rail_size(height); })};

const ipc::Registration spine_current_command{
    ipc::immediate("spine_current", [] { return spine::spine_current(); })};

// Both arguments are optional and passed on as they are, so spine_open_main must handle each
// combination of present and absent.
const ipc::Registration spine_open_main_command{
    ipc::immediate("spine_open_main", {"bot", "run"},
                   [](std::optional<std::string> bot, std::optional<std::string> run) {
                     return spine::spine_open_main(bot, run);
                   })};

const ipc::Registration spine_room_command{
    ipc::immediate("spine_room", {"on", "prompt"}, [](bool on, std::optional<bool> prompt) {
      // The status is a struct, so the reply is built by hand here. Its two keys are what the
      // caller reads: a new field in RoomStatus stays out of the reply until it is added below.
      makeroom::RoomStatus status = makeroom::spine_room(on, prompt);
      return norva::Json{{"supported", status.supported}, {"trusted", status.trusted}};
    })};

}  // namespace
}  // namespace commands
