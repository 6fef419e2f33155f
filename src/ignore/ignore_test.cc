/*
 * Tests the wildcard matcher on its own, then the store, the decision rules and the folder
 * heuristics against real files in a temporary home. The store tests often write ignore.json by
 * hand, to reach shapes an edit would never produce, and then read it through load or an edit. The
 * fixture drops the heuristics cache before each test, because that cache belongs to the process
 * and outlives the temporary home.
 */
#include "ignore/ignore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <thread>

#include "testing/files.h"
#include "testing/temp_home.h"

namespace ignore {
namespace {

namespace fs = std::filesystem;
using fsx_testing::touch;
using testing_support::read_text;
using testing_support::TempHome;

TEST(Wildcard, StarsQuestionMarksAndCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.pdf", "report.pdf", true},
      {"*.pdf", "report.pdf.bak", false},
      {"old?", "old1", true},
      {"old?", "old", false},
      {"*old*", "my old notes.md", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"DRAFT*", "draft-1", true},
      {"?", "\xC3\xA9", false},
      {"??", "\xC3\xA9", true},
      {"**a", "bba", true},
      {"\xC3\x89*", "\xC3\xA9t\xC3\xA9", false},  // only ASCII letters fold
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST(Wildcard, PathologicalPatternsFinish) {
  // Exponential backtracking would never finish on these.
  std::string pattern;
  // The pattern is "a*" two hundred times and then "b". The first 200 bytes of the name use up the
  // pairs, and from there only the last star grows, one byte at a time, until the name ends
  // without a "b".
  for (int i = 0; i < 200; ++i) pattern += "a*";
  pattern += "b";
  std::string name(20000, 'a');
  EXPECT_FALSE(wildcard(pattern, name));
  // Without the "b" the pattern ends in a star, which takes the rest of the name.
  EXPECT_TRUE(wildcard(pattern.substr(0, pattern.size() - 1), name));
}

class IgnoreStoreTest : public ::testing::Test {
 protected:
  // A cached answer is found by path text alone, so one left by an earlier test could otherwise be
  // served here.
  void SetUp() override { invalidate(); }
  // Must be declared before `h`, which is initialised from it.
  TempHome home;
  fs::path h = home.path();
};

TEST_F(IgnoreStoreTest, AddRemoveAndTheFileWritten) {
  EXPECT_EQ(get_ignore(), (norva::Json{{"aiSuggested", norva::Json::array()},
                                       {"files", norva::Json::array()},
                                       {"folders", norva::Json::array()},
                                       {"globs", norva::Json::array()}}));
  add_ignore("/home/ann/tmp", "folder", false);
  // The folder is already listed, so this call adds only the aiSuggested entry. The next one puts
  // the same text in files as well, since the lists are independent of each other.
  add_ignore("/home/ann/tmp", "folder", true);
  norva::Json after = add_ignore("/home/ann/tmp", "file", false);
  EXPECT_EQ(after["folders"], norva::Json::array({"/home/ann/tmp"}));
  EXPECT_EQ(after["files"], norva::Json::array({"/home/ann/tmp"}));
  EXPECT_EQ(after["aiSuggested"], norva::Json::array({"/home/ann/tmp"}));
  // Pins the exact bytes: keys in alphabetical order, two spaces of indent, an empty list on one
  // line and no newline at the end.
  EXPECT_EQ(read_text(h / ".norva/ignore.json"),
            "{\n  \"aiSuggested\": [\n    \"/home/ann/tmp\"\n  ],\n  \"files\": [\n    "
            "\"/home/ann/tmp\"\n"
            "  ],\n  \"folders\": [\n    \"/home/ann/tmp\"\n  ],\n  \"globs\": []\n}");
  // The mask leaves only the permission bits for owner, group and others, so the file must be open
  // to its owner alone.
  EXPECT_EQ(fs::status(h / ".norva/ignore.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // Globs are kept as read; a glob equal to the removed path stays.
  touch(h / ".norva/ignore.json",
        R"({"folders": ["/x"], "files": [], "globs": ["/x"], "aiSuggested": ["/x"], "other": 1})");
  norva::Json removed = remove_ignore("/x");
  EXPECT_EQ(removed["folders"], norva::Json::array());
  EXPECT_EQ(removed["aiSuggested"], norva::Json::array());
  // This also shows that the unknown key "other" did not make the file unusable, as the glob would
  // then be gone.
  EXPECT_EQ(removed["globs"], norva::Json::array({"/x"}));
}

// Four threads add 25 different paths each, 4 x 25 = 100. The paths must differ, because a
// repeated one is stored once, and a lost edit would show as a smaller count.
TEST_F(IgnoreStoreTest, EditsAtTheSameMomentAreAllKept) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i)
        add_ignore("/p/" + std::to_string(t) + "/" + std::to_string(i), "folder", false);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(load().folders.size(), 100u);
}

TEST_F(IgnoreStoreTest, MalformedStoresReadAsEmpty) {
  // Each shape breaks a different rule: a list that is no array, an item that is no string, a key
  // given twice, a fifth list, invalid UTF-8, a syntax error, and valid JSON that is neither
  // object nor array.
  const char* shapes[] = {
      R"({"folders": "/x"})",
      R"({"folders": ["/x", 3]})",
      R"({"folders": ["/a"], "folders": ["/b"]})",
      R"([["/a"], [], [], [], []])",
      "{\"folders\": [\"/\xff\"]}",
      "not json",
      "17",
  };
  for (const char* shape : shapes) {
    touch(h / ".norva/ignore.json", shape);
    RawStore store = load();
    // The second shape has a good "/x" before the 3, so this also checks that a partly read list
    // is thrown away.
    EXPECT_TRUE(store.folders.empty() && store.files.empty() && store.globs.empty()) << shape;
  }
  // Lists without keys are taken by position: folders, files, globs. The fourth may be left out.
  touch(h / ".norva/ignore.json", R"([["/a"], ["/f"], ["*.tmp"]])");
  RawStore positional = load();
  EXPECT_EQ(positional.folders, std::vector<std::string>{"/a"});
  EXPECT_EQ(positional.files, std::vector<std::string>{"/f"});
  EXPECT_EQ(positional.globs, std::vector<std::string>{"*.tmp"});
  // The next edit rewrites a broken file with only the change.
  touch(h / ".norva/ignore.json", "broken");
  EXPECT_EQ(add_ignore("/n", "folder", false)["folders"], norva::Json::array({"/n"}));
}

// ignore.json is read as every store is: a link is not followed, a FIFO is not waited on, and a
// file that cannot be used is kept beside before an edit writes the new rules.
TEST_F(IgnoreStoreTest, ReadAndKeptAsideLikeEveryStore) {
  const fs::path file = h / ".norva/ignore.json";
  const std::string rules = R"({"folders": ["/elsewhere"]})";
  // Returns the contents of the files set aside and deletes them, so that each case counts only
  // its own.
  auto kept_aside = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(h / ".norva")) {
      if (e.path().filename().native().starts_with("ignore.json.corrupt-")) {
        out.push_back(read_text(e.path()));
        fs::remove(e.path());
      }
    }
    return out;
  };
  // `kept` is the text expected beside the store after the edit. It is empty for the link and the
  // FIFO, for which no copy is expected.
  struct Case {
    const char* name;
    std::function<void()> place;
    std::vector<std::string> kept;
  } cases[] = {
      {"link to rules",
       [&] {
         touch(h / "other/rules.json", rules);
         fs::create_symlink(h / "other/rules.json", file);
       },
       {}},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, {}},
      {"a number", [&] { touch(file, "17"); }, {"17"}},
      {"a list of the wrong kind",
       [&] { touch(file, R"({"folders": "/x"})"); },
       {R"({"folders": "/x"})"}},
      {"a key twice",
       [&] { touch(file, R"({"files": [], "files": []})"); },
       {R"({"files": [], "files": []})"}},
      {"a byte-order mark", [&] { touch(file, "\xEF\xBB\xBF" + rules); }, {"\xEF\xBB\xBF" + rules}},
      {"nested too deep",
       [&] { touch(file, std::string(129, '[') + std::string(129, ']')); },
       {std::string(129, '[') + std::string(129, ']')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed before `place`, because neither creating a link nor making a FIFO creates the folder
    // it goes in.
    fs::create_directories(h / ".norva");
    c.place();
    RawStore read = load();
    EXPECT_TRUE(read.folders.empty() && read.files.empty() && read.globs.empty());
    // Only "/n" may appear: had the edit followed the link, "/elsewhere" would be in the list too.
    EXPECT_EQ(add_ignore("/n", "folder", false)["folders"], norva::Json::array({"/n"}));
    // symlink_status looks at the entry itself, so a link that merely points to a regular file
    // would fail. The edit has to put a real file in its place.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(kept_aside(), c.kept);
    // Clears the name for the next case, as creating a link or a FIFO fails where something
    // already exists.
    fs::remove(file);
  }
  // The link's target must be untouched, which shows that the edit did not write through the link.
  EXPECT_EQ(read_text(h / "other/rules.json"), rules);
}

TEST_F(IgnoreStoreTest, DecisionRules) {
  RawStore store;
  // The second folder ends in a slash and so covers nothing below: "/home/ann/trail" is a
  // different text, and in "/home/ann/trail/a.md" the byte after the prefix is "a", not a slash.
  store.folders = {"/home/ann/tmp", "/home/ann/trail/"};
  store.files = {"/home/ann/one.md"};
  store.globs = {"*old*"};
  EXPECT_TRUE(should_ignore(store, "/home/ann/tmp", false));
  EXPECT_TRUE(should_ignore(store, "/home/ann/tmp/a.md", false));
  EXPECT_FALSE(should_ignore(store, "/home/ann/tmp2/a.md", false));
  EXPECT_FALSE(should_ignore(store, "/home/ann/trail", false));
  EXPECT_FALSE(should_ignore(store, "/home/ann/trail/a.md", false));
  EXPECT_TRUE(should_ignore(store, "/home/ann/one.md", false));
  EXPECT_TRUE(should_ignore(store, "/home/ann/My Old Notes.md", false));
  EXPECT_FALSE(should_ignore(store, "/home/ann/new.md", false));
  // The last component of "/" is empty, and "*old*" needs at least three bytes.
  EXPECT_FALSE(should_ignore(store, "/", false));
}

TEST_F(IgnoreStoreTest, FolderHeuristics) {
  struct Case {
    const char* folder;
    std::vector<const char*> files;
    bool ignored;
  } cases[] = {
      {"apache-maven-3.9.6", {}, true},
      {"jdk", {"a.md"}, false},
      {"jdk8", {}, true},
      {"Node-v20.1.0", {}, true},
      {"libfoo-2.4.1", {}, true},
      {"notes-2024", {"a.md"}, false},
      {"v-1.2-beta", {"a.md"}, false},
      {"boiler", {"README.md", "LICENSE.md"}, true},
      {"mixed", {"readme.md", "ideas.md"}, false},
      {"project", {"package.json", "notes.md"}, true},
      {"dotnet", {"App.csproj", "notes.md"}, true},
      {"no-markdown", {"package.json", "x.txt"}, false},
      {"stems", {"changelog.md.md", "notice.markdown"}, true},
  };
  for (const auto& c : cases) {
    fs::path folder = h / c.folder;
    fs::create_directories(folder);
    for (const char* file : c.files) touch(folder / file);
    // The empty store leaves the heuristics as the only possible reason to ignore the folder.
    EXPECT_EQ(should_ignore(RawStore{}, folder, true), c.ignored) << c.folder;
    // With heuristics off the cache is not consulted either, so the answer stored by the line
    // above has no effect.
    EXPECT_FALSE(should_ignore(RawStore{}, folder, false)) << c.folder;
  }
  // Links and subfolders do not count as files.
  fs::create_directories(h / "linked/sub.md");
  fs::create_symlink(h / "mixed/ideas.md", h / "linked/readme.md");
  touch(h / "linked/LICENSE.md");
  // LICENSE.md is the one plain file, giving 1 of 1 boilerplate. Were the folder sub.md counted as
  // markdown, not all of it would be boilerplate and the answer would turn false.
  EXPECT_TRUE(should_ignore(RawStore{}, h / "linked", true));
}

TEST_F(IgnoreStoreTest, HeuristicAnswersAreCachedUntilAnEdit) {
  fs::path folder = h / "docs";
  fs::create_directories(folder);
  touch(folder / "ideas.md");
  // One markdown file, no boilerplate and no manifest gives false, and this call stores that
  // answer.
  EXPECT_FALSE(should_ignore(RawStore{}, folder, true));
  touch(folder / "package.json");
  EXPECT_FALSE(should_ignore(RawStore{}, folder, true)) << "answered from the cache";
  // The path has nothing to do with `folder`: an edit drops the whole cache, not just the entries
  // it touches. The next call looks again and finds a manifest beside the markdown.
  add_ignore(h / "unrelated", "folder", false);
  EXPECT_TRUE(should_ignore(RawStore{}, folder, true)) << "the edit dropped the cache";
}

}  // namespace
}  // namespace ignore
