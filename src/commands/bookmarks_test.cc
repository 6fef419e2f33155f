/*
 * Exercises the bookmark functions directly, on real files in a temporary home folder. The tests
 * follow a list through adding and removing, check that refused paths leave no store behind, and
 * start from stores whose content isn't a plain bookmark list.
 */
#include "commands/bookmarks.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/home.h"
#include "core/text.h"
#include "testing/temp_home.h"

namespace fsx {
namespace {

namespace fs = std::filesystem;
using norva::Json;
using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;

// GoogleTest builds a new fixture for each test, so each one starts with a TempHome of its own.
class Bookmarks : public ::testing::Test {
 protected:
  // Joins as text, so a trailing slash or a "." part reaches the function under test unchanged.
  std::string h(const std::string& rel) const { return (home_.path() / rel).native(); }
  fs::path store() const { return home_.path() / ".norva/bookmarks.json"; }
  TempHome home_;
};

TEST_F(Bookmarks, AddOnceListAndRemove) {
  fs::create_directories(home_.path() / "Projects/Alpha");
  fs::create_directories(home_.path() / "Notes");
  EXPECT_EQ(get_bookmarks(), (Json{{"bookmarks", Json::array()}}));

  // The trailing slash is dropped before storing; without that the name would be empty, as a path
  // ending in a slash has no filename.
  auto first = add_bookmark(h("Projects/Alpha/"));
  ASSERT_TRUE(first) << first.error();
  Json alpha{{"name", "Alpha"}, {"path", h("Projects/Alpha")}};
  EXPECT_EQ(*first, (Json{{"bookmarks", Json::array({alpha})}}));
  auto again = add_bookmark(h("Projects/./Alpha"));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first) << "the same folder is kept once";
  ASSERT_TRUE(add_bookmark(h("Notes")));
  EXPECT_EQ(get_bookmarks()["bookmarks"].size(), 2u);
  std::string text = read_text(store());
  EXPECT_LT(text.find("\"name\""), text.find("\"path\"")) << "name is written before path";

  auto removed = remove_bookmark(h("Projects/Alpha"));
  ASSERT_TRUE(removed);
  EXPECT_EQ((*removed)["bookmarks"], Json::array({Json{{"name", "Notes"}, {"path", h("Notes")}}}));
  // Removing a folder that isn't in the list succeeds and leaves the list as it was.
  auto unchanged = remove_bookmark(h("Elsewhere"));
  ASSERT_TRUE(unchanged);
  EXPECT_EQ((*unchanged)["bookmarks"].size(), 1u);

  // A bookmarked folder that was deleted can still be removed.
  fs::remove_all(home_.path() / "Notes");
  EXPECT_EQ((*remove_bookmark(h("Notes")))["bookmarks"], Json::array());
}

TEST_F(Bookmarks, Refusals) {
  write_text(home_.path() / "file.md", "x");
  EXPECT_EQ(add_bookmark(h("file.md")).error(), "Bookmarks must be folders.");
  EXPECT_EQ(add_bookmark(h("missing")).error(), norva::io_error_text(ENOENT));
  EXPECT_EQ(add_bookmark("").error(), "path required");
  // /etc is a folder, so this refusal comes from the path check and not from the folder check.
  EXPECT_EQ(add_bookmark("/etc").error(),
            "Path is outside your home folder and your memory locations.");
  EXPECT_EQ(remove_bookmark("").error(), "path required");
  EXPECT_FALSE(fs::exists(store())) << "refusals leave the store alone";
}

TEST_F(Bookmarks, StoreOfAnotherShape) {
  fs::create_directories(home_.path() / "Notes");
  write_text(store(), "{\"odd\": true}");
  // Reading hands out the object as it stands; only a change treats it as an empty list.
  EXPECT_EQ(get_bookmarks(), (Json{{"bookmarks", Json{{"odd", true}}}}));
  auto added = add_bookmark(h("Notes"));
  ASSERT_TRUE(added);
  EXPECT_EQ((*added)["bookmarks"].size(), 1u) << "an object counts as an empty list";
  bool kept = false;
  for (const auto& e : fs::directory_iterator(home_.path() / ".norva")) {
    // The name continues after "corrupt-" with a part the test doesn't fix, so the file is found
    // by prefix and by its old content.
    kept = kept || (e.path().filename().native().rfind("bookmarks.json.corrupt-", 0) == 0 &&
                    read_text(e.path()) == "{\"odd\": true}");
  }
  EXPECT_TRUE(kept) << "the store of another kind is kept beside, not lost";
  // The number and the item with a numeric path aren't bookmarks of any folder, so they survive
  // the removal.
  write_text(store(),
             "[42, {\"path\": 7}, {\"path\": \"" + h("Notes") + "\", \"name\": \"Notes\"}]");
  EXPECT_EQ((*remove_bookmark(h("Notes")))["bookmarks"], Json::parse("[42, {\"path\": 7}]"));
}

}  // namespace
}  // namespace fsx
