/*
 * Checks the lexical helpers on fixed strings, and the path check and its settings files against
 * real folders and links in a temporary home. The fixture points the home folder at a fresh place
 * and removes NORVA_HOME, so the settings are looked up in ".norva" there. Tests then write scope
 * and store files and call the functions again, relying on the files being read on each call. Some
 * link tests use "/etc" as a place outside the allowed locations.
 */
#include "fsx/paths.h"

#include <gtest/gtest.h>

#include "core/home.h"
#include "core/text.h"
#include "testing/files.h"

namespace fsx {
namespace {

using fsx_testing::ScopedEnv;
using fsx_testing::touch;
using testing_support::TempHome;

// In "a/../../b" the second ".." finds nothing left to remove and is dropped. A single space is an
// ordinary name and stays.
TEST(Normalize, FoldsDotsSeparatorsAndParents) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/home/ann/notes/../../bob/x.md", "/home/bob/x.md"},
      {"/home/ann/notes/", "/home/ann/notes"},
      {"/home//ann/./notes", "/home/ann/notes"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"../a", "a"},
      {"a/../../b", "b"},
      {" ", " "},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.in).native(), c.out) << c.in;
}

TEST(PathWithin, ComparesWholeComponents) {
  EXPECT_TRUE(path_within("/home/ann", "/home/ann"));
  EXPECT_TRUE(path_within("/home/ann/x.md", "/home/ann"));
  EXPECT_TRUE(path_within("/home/ann/x.md", "/home/ann/"));
  // "/home/ann2" begins with the same characters as the root, so a plain text prefix test would
  // wrongly accept it.
  EXPECT_FALSE(path_within("/home/ann2", "/home/ann"));
  EXPECT_FALSE(path_within("/home", "/home/ann"));
  EXPECT_TRUE(path_within("/anything", "/"));
  EXPECT_FALSE(path_within("relative/a", "/"));
}

// Member order matters: `h` is copied from `home`, so `home` must be declared before it. Members
// are destroyed in reverse, so NORVA_HOME is restored before the temporary home goes.
class SafePathTest : public ::testing::Test {
 protected:
  TempHome home;
  ScopedEnv no_norva_home{"NORVA_HOME", std::nullopt};
  fs::path h = home.path();
};

TEST_F(SafePathTest, TheTwoTextsAndNormalisedPaths) {
  EXPECT_EQ(safe_path("").error(), "path required");
  EXPECT_EQ(safe_path(" ").error(), std::string(kOutsideLocations));
  EXPECT_EQ(safe_path("notes/a.md").error(), std::string(kOutsideLocations));
  EXPECT_EQ(safe_path("~/a.md").error(), std::string(kOutsideLocations));
  EXPECT_EQ(safe_path("/etc/passwd").error(), std::string(kOutsideLocations));
  // The two ".." remove "notes" and the home folder's own name, so this path ends beside home.
  EXPECT_EQ(safe_path((h / "notes/../../bob/x.md").string()).error(),
            std::string(kOutsideLocations));
  EXPECT_EQ(safe_path((h / "notes/").string() + "/").value(), h / "notes");
  EXPECT_EQ(safe_path((h / "./notes/./a.md").string()).value(), h / "notes/a.md");
  EXPECT_EQ(safe_path(h.string()).value(), h);
  // A NUL byte would cut the path short at the system boundary.
  std::string with_nul = h.string() + std::string("/a\0/../../etc", 13);
  // The literal is built with its length, 13 bytes counting the NUL, because the constructor
  // without a length would stop at the NUL and test only "/a".
  EXPECT_EQ(safe_path(with_nul).error(), std::string(kOutsideLocations));
}

TEST_F(SafePathTest, LinksAreJudgedByWhereTheyLead) {
  fs::create_directories(h / "notes");
  fs::create_directory_symlink("/etc", h / "notes/out");
  fs::create_directory_symlink(h / "notes", h / "inside");
  fs::create_symlink(h / "nowhere", h / "dangling");
  fs::create_symlink(h / "loop-b", h / "loop-a");
  fs::create_symlink(h / "loop-a", h / "loop-b");
  EXPECT_EQ(safe_path((h / "notes/out").string()).error(), std::string(kOutsideLocations));
  EXPECT_EQ(safe_path((h / "notes/out/passwd").string()).error(), std::string(kOutsideLocations));
  // "new/file.md" does not exist below the link, so those names are cut off, "notes/out" resolves
  // to "/etc", and the rejoined "/etc/new/file.md" is what gets judged.
  EXPECT_EQ(safe_path((h / "notes/out/new/file.md").string()).error(),
            std::string(kOutsideLocations));
  EXPECT_EQ(safe_path((h / "dangling").string()).error(), std::string(kOutsideLocations));
  // lstat cannot reach "x" behind the loop either, so this case is caught by the ELOOP from
  // realpath and not by the link test that catches "dangling".
  EXPECT_EQ(safe_path((h / "loop-a/x").string()).error(), std::string(kOutsideLocations));
  // A link that stays inside is fine, and the answer is the path as given, normalised.
  EXPECT_EQ(safe_path((h / "inside/a.md").string()).value(), h / "inside/a.md");
  // A missing path inside home is fine: creating commands need it.
  EXPECT_EQ(safe_path((h / "new/deeper/a.md").string()).value(), h / "new/deeper/a.md");
}

TEST_F(SafePathTest, EmptyHomeFallsBackToTheUserDatabase) {
  // Sets HOME to an empty value, which differs from passing nullopt, where the variable is
  // removed.
  ScopedEnv empty_home("HOME", std::string());
  EXPECT_FALSE(norva::home().empty());
  EXPECT_NE(norva::home(), h);
}

TEST_F(SafePathTest, ScopeFoldersAndStoreWidenTheLocations) {
  TempHome other;  // a folder outside this home (and HOME now points at it; put back below)
  fs::path outside = other.path();
  // Declared after `other`, so it is undone first and `other` can then put back the HOME it found.
  ScopedEnv home_again("HOME", h.string());
  fs::create_directories(outside / "vault");
  fs::create_directories(outside / "store");
  // Refused while no settings file exists, which shows that the acceptances below come from the
  // two files.
  EXPECT_FALSE(safe_path((outside / "vault/a.md").string()));

  touch(h / ".norva/memory-scope.json", R"({"confirmed": true, "folders": [")" +
                                            (outside / "vault").string() + R"(/", 7, ")" +
                                            (h / "in-home").string() + R"(", "relative"]})");
  touch(h / ".norva/memory-store.json", R"({"dir": ")" + (outside / "store").string() + R"("})");
  // The trailing slash of "vault/" is normalised away, the number 7 is skipped as not a string,
  // and "relative" is dropped for not starting at the root.
  EXPECT_EQ(scope_folders(), (std::vector<fs::path>{outside / "vault", h / "in-home"}));
  EXPECT_EQ(store_dir(), outside / "store");
  // "in-home" is a scope folder but lies under home, so it is missing from this list.
  EXPECT_EQ(extra_roots(), (std::vector<fs::path>{outside / "vault", outside / "store"}));
  EXPECT_EQ(safe_path((outside / "vault/a.md").string()).value(), outside / "vault/a.md");
  EXPECT_EQ(safe_path((outside / "store/x").string()).value(), outside / "store/x");
  EXPECT_FALSE(safe_path((outside / "elsewhere").string()));

  // A link inside a memory location that leads out of it is refused.
  fs::create_directory_symlink("/etc", outside / "vault/etc");
  EXPECT_FALSE(safe_path((outside / "vault/etc/passwd").string()));
}

// In turn: a string instead of a boolean, no folder list, a string instead of a list, a number
// instead of a boolean, text that is not JSON, and a byte that is not UTF-8. The last one is an
// ordinary literal because a raw string would keep "\xff" as four characters.
TEST_F(SafePathTest, ScopeFileShapesThatCountAsNoScope) {
  const char* shapes[] = {
      R"({"confirmed": "true", "folders": ["/srv"]})",
      R"({"confirmed": true})",
      R"({"confirmed": true, "folders": "/srv"})",
      R"({"confirmed": 1, "folders": ["/srv"]})",
      "not json",
      "{\"confirmed\": true, \"folders\": [\"/srv\xff\"]}",
  };
  for (const char* shape : shapes) {
    touch(h / ".norva/memory-scope.json", shape);
    EXPECT_TRUE(scope_folders().empty()) << shape;
  }
}

TEST_F(SafePathTest, StoreFolderFallsBackForUnusableValues) {
  // "[]" parses as JSON but is not an object, so it reaches the default by another branch than the
  // three bad `dir` values.
  for (const char* shape : {R"({"dir": ""})", R"({"dir": "relative/x"})", R"({"dir": 5})", "[]"}) {
    touch(h / ".norva/memory-store.json", shape);
    EXPECT_EQ(store_dir(), h / ".norva/memory-files") << shape;
  }
  // The default store under home is a memory location but not an extra root.
  EXPECT_TRUE(extra_roots().empty());
}

TEST_F(SafePathTest, NorvaHomeNamesTheLocationFilesVerbatim) {
  TempHome data;
  ScopedEnv home_again("HOME", h.string());
  {
    ScopedEnv env("NORVA_HOME", data.path().string());
    // The folder need not exist, since `store_dir` only reads the setting and normalises the text.
    touch(data.path() / "memory-store.json", R"({"dir": "/srv/norva-store"})");
    EXPECT_EQ(locations_dir(), data.path());
    EXPECT_EQ(store_dir(), fs::path("/srv/norva-store"));
  }
  {
    // Empty: the files are looked up relative to the working folder.
    ScopedEnv env("NORVA_HOME", std::string());
    EXPECT_EQ(locations_dir(), fs::path(""));
    // Joining an empty path with "memory-files" adds no separator, so the result stays relative.
    // This expects no memory-store.json in the working folder.
    EXPECT_EQ(store_dir(), fs::path("memory-files"));
  }
  // The data folder of the stores is unaffected.
  EXPECT_EQ(norva::data_dir(), h / ".norva");
}

TEST(ReadJson, NothingForMissingBrokenOrNonUtf8Files) {
  TempHome home;
  fs::path f = home.path() / "x.json";
  EXPECT_FALSE(read_json(f));
  touch(f, "{\"a\": 1}");
  EXPECT_EQ((*read_json(f))["a"], 1);
  touch(f, "{\"a\": \"\xff\"}");
  EXPECT_FALSE(read_json(f));
  touch(f, "{\"a\": 1} trailing");
  EXPECT_FALSE(read_json(f));
  fs::create_directories(home.path() / "dir.json");
  // A folder can be opened read-only, so it is the regular-file test after the open that refuses
  // it.
  EXPECT_FALSE(read_json(home.path() / "dir.json"));
}

}  // namespace
}  // namespace fsx
