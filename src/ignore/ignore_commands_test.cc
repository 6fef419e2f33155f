/*
 * Runs the ignore commands by name through the registry, with JSON arguments, and checks the JSON
 * that comes back. The steps share one store in a temporary home and compare against what earlier
 * calls left there, so their order matters.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "ignore/ignore.h"
#include "ipc/command.h"
#include "ipc/runners.h"
#include "testing/temp_home.h"

namespace ignore {
namespace {

using norva::Json;

Json run(std::string_view name, Json args) {
  const ipc::Command* command = ipc::Registry::global().find(name);
  EXPECT_NE(command, nullptr) << name;
  ipc::Reply reply = ipc::run_guarded(*command, ipc::Payload::of(std::move(args)));
  EXPECT_TRUE(reply.ok) << reply.error;
  return *norva::parse_json(reply.value_json);
}

TEST(IgnoreCommands, EditAndReadTheLists) {
  testing_support::TempHome home;
  std::string tmp = (home.path() / "tmp").native();
  std::string file = (home.path() / "a.md").native();
  Json empty{{"aiSuggested", Json::array()},
             {"files", Json::array()},
             {"folders", Json::array()},
             {"globs", Json::array()}};
  EXPECT_EQ(run("get_ignore", Json::object()), empty);

  Json folder = run("add_ignore", {{"path", tmp}});
  EXPECT_EQ(folder["folders"], Json::array({tmp})) << "the kind defaults to a folder";
  EXPECT_EQ(folder["aiSuggested"], Json::array()) << "ai defaults to false";
  // Adding the same path again must also leave a single entry, or this reply would differ from the
  // first.
  EXPECT_EQ(run("add_ignore", {{"path", tmp}, {"kind", nullptr}, {"ai", nullptr}}), folder)
      << "null is absent";

  Json both = run("add_ignore", {{"path", file}, {"kind", "file"}, {"ai", true}});
  EXPECT_EQ(both["files"], Json::array({file}));
  EXPECT_EQ(both["aiSuggested"], Json::array({file}));
  EXPECT_EQ(run("get_ignore", Json::object()), both);

  // Removing a path that is in no list still succeeds and changes nothing.
  EXPECT_EQ(run("remove_ignore", {{"path", "/not/there"}}), both);
  Json removed = run("remove_ignore", {{"path", file}});
  EXPECT_EQ(removed["files"], Json::array());
  EXPECT_EQ(removed["aiSuggested"], Json::array());
  // The folder added first must survive the removal of the file.
  EXPECT_EQ(removed["folders"], Json::array({tmp}));
}

}  // namespace
}  // namespace ignore
