/*
 * Runs the ignore-rule commands by name inside a temporary home and compares the JSON lists they
 * answer. The steps build on one another: each edit starts from the lists the one before left, so
 * their order matters.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "ignore/ignore.h"
#include "ipc/command.h"
#include "testing/commands.h"
#include "testing/temp_home.h"

namespace ignore {
namespace {

using norva::Json;
using testing_support::reply_value;

TEST(IgnoreCommands, EditAndReadTheLists) {
  testing_support::TempHome home;
  std::string tmp = (home.path() / "tmp").native();
  std::string file = (home.path() / "a.md").native();
  Json empty{{"aiSuggested", Json::array()},
             {"files", Json::array()},
             {"folders", Json::array()},
             {"globs", Json::array()}};
  EXPECT_EQ(reply_value("get_ignore", Json::object()), empty);

  Json folder = reply_value("add_ignore", {{"path", tmp}});
  EXPECT_EQ(folder["folders"], Json::array({tmp})) << "the kind defaults to a folder";
  EXPECT_EQ(folder["aiSuggested"], Json::array()) << "ai defaults to false";
  // Adding the same path again leaves a single entry, so the reply equals the first one.
  EXPECT_EQ(reply_value("add_ignore", {{"path", tmp}, {"kind", nullptr}, {"ai", nullptr}}), folder)
      << "null is absent";

  Json both = reply_value("add_ignore", {{"path", file}, {"kind", "file"}, {"ai", true}});
  EXPECT_EQ(both["files"], Json::array({file}));
  EXPECT_EQ(both["aiSuggested"], Json::array({file}));
  EXPECT_EQ(reply_value("get_ignore", Json::object()), both);

  // Removing a path that no list holds is not an error.
  EXPECT_EQ(reply_value("remove_ignore", {{"path", "/not/there"}}), both);
  // One removal takes the path out of both lists, with no kind given.
  Json removed = reply_value("remove_ignore", {{"path", file}});
  EXPECT_EQ(removed["files"], Json::array());
  EXPECT_EQ(removed["aiSuggested"], Json::array());
  EXPECT_EQ(removed["folders"], Json::array({tmp}));
}

}  // namespace
}  // namespace ignore
