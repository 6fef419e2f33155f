/*
 * Checks the folder lookup by number and the textual path commands, both through the functions a
 * page's call would reach. The folder test runs under a temporary home and compares with paths
 * built from that home or from GLib's own answers. The text test is driven by two tables, one of
 * commands that must succeed and one of inputs that must be refused with an exact message.
 */
#include "config/path_group.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "testing/temp_home.h"

namespace config::paths {
namespace {

using norva::Json;

TEST(PathGroup, AnswersTheUsersAndTheApplicationsFolders) {
  testing_support::TempHome home;
  std::string h = home.path().string();
  // Expected values for the XDG folders come from the same GLib calls the lookup makes, so these
  // rows hold whatever the environment sets; the rows for home, 14 and 17 also pin the layout
  // below the home folder.
  struct Case {
    int number;
    std::string expected;
  } cases[] = {
      {21, h},
      {2, g_get_user_cache_dir()},
      {3, g_get_user_config_dir()},
      {4, g_get_user_data_dir()},
      {12, g_get_tmp_dir()},
      {14, h + "/.norva"},
      {17, h + "/.norva/logs"},
      {16, std::string(g_get_user_cache_dir()) + "/norva"},
      {13, std::string(g_get_user_config_dir()) + "/norva"},
  };
  for (const auto& c : cases) {
    auto dir = base_directory(c.number);
    ASSERT_TRUE(dir) << c.number;
    EXPECT_EQ(dir->string(), c.expected) << c.number;
  }
  // The user's named folders come from XDG's user-dirs, or sit in the home folder.
  for (int number : {1, 6, 7, 8, 18}) {
    auto dir = base_directory(number);
    ASSERT_TRUE(dir);
    // Where these folders lie depends on the user's configuration, so only their being absolute
    // can be checked.
    EXPECT_TRUE(dir->is_absolute()) << number;
  }
  auto unknown = base_directory(99);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unknown directory number 99.");

  auto log = run("resolve_directory", Json{{"directory", 17}, {"path", "crash.log"}});
  ASSERT_TRUE(log);
  EXPECT_EQ(*log, h + "/.norva/logs/crash.log");
  // An absolute `path` must land below the chosen folder, not replace it.
  auto inside = run("resolve_directory", Json{{"directory", 21}, {"path", "/etc/passwd"}});
  EXPECT_EQ(*inside, h + "/etc/passwd");
}

TEST(PathGroup, WorksOnPathsAsText) {
  // In the first row the pieces join to "/a/b/./c/../d", which folds to "/a/b/d". The second shows
  // an absolute piece discarding what came before it, and the two `basename` rows with `ext` show
  // that the dot is optional.
  struct Case {
    const char* command;
    Json args;
    Json expected;
  } cases[] = {
      {"join", {{"paths", {"/a", "b/", "./c", "../d"}}}, "/a/b/d"},
      {"join", {{"paths", {"a", "/abs", "x"}}}, "/abs/x"},
      {"join", {{"paths", Json::array()}}, "."},
      {"normalize", {{"path", "/a/./b//c/../"}}, "/a/b"},
      {"normalize", {{"path", ""}}, "."},
      {"resolve", {{"paths", {"/x", "y", ".."}}}, "/x"},
      {"dirname", {{"path", "/a/b/c.md"}}, "/a/b"},
      {"dirname", {{"path", "/a/b/"}}, "/a"},
      {"basename", {{"path", "/a/b/c.md"}}, "c.md"},
      {"basename", {{"path", "/a/b/c.md"}, {"ext", ".md"}}, "c"},
      {"basename", {{"path", "/a/b/c.md"}, {"ext", "md"}}, "c"},
      {"extname", {{"path", "/a/b/c.tar.gz"}}, "gz"},
      {"is_absolute", {{"path", "/a"}}, true},
      {"is_absolute", {{"path", "a/b"}}, false},
  };
  for (const auto& c : cases) {
    auto out = run(c.command, c.args);
    // The assertion stops the test before a failed result is dereferenced below; the error text is
    // only read when it fails.
    ASSERT_TRUE(out) << c.command << " " << c.args.dump() << ": " << out.error();
    EXPECT_EQ(*out, c.expected) << c.command << " " << c.args.dump();
  }
  // These inputs have no parent, extension or base name, or carry arguments of the wrong shape.
  // The messages are compared whole, so changing their wording breaks the test.
  struct Refused {
    const char* command;
    Json args;
    const char* expected;
  } refused[] = {
      {"dirname", {{"path", "/"}}, "Couldn't get the parent directory of /"},
      {"extname", {{"path", "/a/README"}}, "Couldn't get the extension of /a/README"},
      {"basename", {{"path", "/"}}, "Couldn't get the base name of /"},
      {"join",
       {{"paths", {"a", 1}}},
       "invalid args `paths` for command `join`: expected a list of strings"},
      {"normalize", Json::object(),
       "invalid args `path` for command `normalize`: expected a string"},
  };
  for (const auto& c : refused) {
    auto out = run(c.command, c.args);
    ASSERT_FALSE(out) << c.command;
    EXPECT_EQ(out.error(), c.expected);
  }
}

}  // namespace
}  // namespace config::paths
