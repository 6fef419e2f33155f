#include "commands/brain_pages.h"

#include <string>

#include "brain/link.h"
#include "ipc/command.h"

namespace commands {

namespace {

using ipc::Runner;
using norva::Json;

const ipc::Registration brain_pages_list_command{
    ipc::task("brain_pages_list", Runner::off_thread, [] {
      return brain::forward_or_keyed({"brain_pages_list"}, "pages",
                                     Json{{"pages", Json::array()},
                                          {"generatedAt", nullptr},
                                          {"ready", false},
                                          {"dir", nullptr}});
    })};

const ipc::Registration brain_page_read_command{
    ipc::task("brain_page_read", Runner::off_thread, {"relPath"}, [](std::string rel_path) {
      return brain::forward_or({"brain_page_read", Json{{"relPath", std::move(rel_path)}}},
                               brain::failure(kBrainPagesUnavailable));
    })};

}  // namespace

}  // namespace commands
