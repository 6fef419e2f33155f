// The interface's view and edits of the ignore rules. Each edit empties the notes-index cache,
// so the next build, search or related-notes request sees the change.

#include <optional>
#include <string>

#include "ignore/ignore.h"
#include "index/index.h"
#include "ipc/command.h"

namespace ignore {
namespace {

const ipc::Registration get_ignore_command{
    ipc::immediate("get_ignore", [] { return get_ignore(); })};

const ipc::Registration add_ignore_command{ipc::immediate(
    "add_ignore", {"path", "kind", "ai"},
    [](std::string path, std::optional<std::string> kind, std::optional<bool> ai) {
      norva::Json lists = add_ignore(path, kind.value_or("folder"), ai.value_or(false));
      norva::index::clear_cache();
      return lists;
    })};

const ipc::Registration remove_ignore_command{
    ipc::immediate("remove_ignore", {"path"}, [](std::string path) {
      norva::Json lists = remove_ignore(path);
      norva::index::clear_cache();
      return lists;
    })};

}  // namespace
}  // namespace ignore
