// The previews of the user's files: their details, opening one with the desktop's program,
// saving a copy elsewhere, and thumbnails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ipc/command.h"
#include "preview/commands.h"
#include "preview/thumbnail.h"

namespace commands {
namespace {

const ipc::Registration preview_stat_command{ipc::immediate(
    "preview_stat", {"paths", "bases"},
    [](std::vector<std::string> paths, std::optional<std::vector<std::string>> bases) {
      return preview::preview_stat(paths, bases);
    })};

const ipc::Registration preview_open_command{ipc::immediate(
    "preview_open", {"path"}, [](std::string path) { return preview::preview_open(path); })};

const ipc::Registration preview_save_as_command{ipc::immediate(
    "preview_save_as", {"from", "to"},
    [](std::string from, std::string to) { return preview::preview_save_as(from, to); })};

const ipc::Registration preview_thumb_command{
    ipc::task("preview_thumb", ipc::Runner::preview_thumb, {"path", "size"},
              [](std::string path, std::optional<std::uint32_t> size) {
                return preview::make_thumbnail(path, size);
              })};

}  // namespace
}  // namespace commands
