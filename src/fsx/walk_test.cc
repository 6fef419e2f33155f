/*
 * Checks the folder walk against real trees in a temporary home: which names are skipped, how one
 * folder is listed, and what the counting walks add up. Tests lay out files with touch(), which
 * also creates the folders above them, and compare totals that change if a rule slips. The last
 * test goes through the command dispatcher, so it covers argument checks and the reply's JSON as
 * well.
 */
#include "fsx/walk.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <string>

#include "ipc/dispatcher.h"
#include "testing/files.h"

namespace fsx {
namespace {

using fsx_testing::ScopedEnv;
using fsx_testing::touch;
using testing_support::TempHome;

class WalkTest : public ::testing::Test {
 protected:
  void SetUp() override { ignore::invalidate(); }
  TempHome home;
  ScopedEnv no_norva_home{"NORVA_HOME", std::nullopt};
  // Initialised from `home`, so it has to stay declared after it: members are built in declaration
  // order.
  fs::path h = home.path();
};

// The table pairs near misses: `Library` is skipped but `library` is not, while under `.claude`
// both spellings of `projects` are. A `.claude` directly in the home is entered; the same name one
// folder deeper is not.
TEST_F(WalkTest, SkipRules) {
  struct Case {
    fs::path path;
    bool skip;
  } cases[] = {
      {h / "x/build", true},
      {h / "x/Library", true},
      {h / "x/library", false},
      {h / "x/.hidden", true},
      {h / ".claude", false},
      {h / ".codex", false},
      {h / ".claude/projects", true},
      {h / ".claude/Projects", true},
      {h / ".claude/skills", false},
      {h / ".claude/skills/.private", true},
      {h / ".claude/skills/logs", true},
      {h / "x/.claude", true},
      {h / "x/node_modules", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(should_skip_dir(c.path, c.path.filename().native()), c.skip) << c.path;
  }
}

TEST_F(WalkTest, FileKinds) {
  EXPECT_TRUE(is_markdown("NOTES.MD"));
  EXPECT_TRUE(is_markdown("a.markdown"));
  EXPECT_TRUE(is_markdown("x.mdx"));
  // A name that is nothing but the suffix counts, although std::filesystem's path::extension() is
  // empty for `.md`.
  EXPECT_TRUE(is_markdown(".md"));
  EXPECT_FALSE(is_markdown("notes.md.bak"));
  EXPECT_TRUE(is_pdf("REPORT.PDF"));
  EXPECT_FALSE(is_pdf("pdf"));
}

// A folder whose entries take several reads of the listing buffer, a subfolder listed while its
// parent's listing is under way, a link, and a stop asked for half-way.
TEST_F(WalkTest, ListingReadsEveryEntryOnce) {
  fs::path big = h / "big";
  constexpr int kNotes = 1500;  // about 100 KiB of entries, three buffers' worth
  for (int i = 0; i < kNotes; ++i)
    touch(big / ("a note with a name long enough to fill the buffer " + std::to_string(i) + ".md"));
  touch(big / "inner/one.md");
  fs::create_symlink(big / "inner", big / "link");

  std::set<std::string> files, inside;
  std::size_t folders = 0, others = 0;
  int big_fd = open_folder(big);
  ASSERT_GE(big_fd, 0);
  each_entry(big_fd, [&](const char* name, norva::EntryKind kind) {
    if (kind == norva::EntryKind::file) {
      EXPECT_TRUE(files.insert(name).second) << name;
    }
    if (kind == norva::EntryKind::other) ++others;
    if (kind == norva::EntryKind::folder) {
      ++folders;
      // Opened relative to the parent's descriptor while the parent is still being read. If both
      // listings shared a buffer, the inner one would overwrite entries the outer one has yet to
      // report, and the checks on `files` would fail.
      each_entry(open_subfolder(big_fd, name), [&](const char* sub, norva::EntryKind) {
        inside.insert(sub);
        return true;
      });
    }
    return true;
  });
  EXPECT_EQ(files.size(), static_cast<std::size_t>(kNotes));
  EXPECT_EQ(folders, 1u);
  EXPECT_EQ(others, 1u) << "the link";
  EXPECT_EQ(inside, std::set<std::string>{"one.md"});

  std::size_t seen = 0;
  // Returning false ends the listing: the tenth call makes `++seen < 10` false, so the other 1492
  // of the 1502 entries are not reported.
  each_entry(open_folder(big), [&](const char*, norva::EntryKind) { return ++seen < 10; });
  EXPECT_EQ(seen, 10u);
}

TEST_F(WalkTest, CountsFollowTheRules) {
  fs::path s = h / "start";
  touch(s / "a.md");
  touch(s / "B.MARKDOWN");
  touch(s / "c.txt");
  touch(s / "build/x.md");    // skipped name
  touch(s / ".hidden/x.md");  // hidden
  touch(s / "sub/ok.md");
  touch(s / "ignored/x.md");
  touch(s / "ignored-file.md");
  fs::create_directories(h / "elsewhere");
  touch(h / "elsewhere/target.md");
  fs::create_directory_symlink(h / "elsewhere", s / "linkdir");
  fs::create_symlink(h / "elsewhere/target.md", s / "link.md");
  fs::create_directory_symlink(s, s / "sub/loop");  // a loop is never followed
  ignore::RawStore store;
  store.folders = {(s / "ignored").string()};
  store.files = {(s / "ignored-file.md").string()};
  // The three are a.md, B.MARKDOWN and sub/ok.md. Following a link, or missing either entry of the
  // store, would raise the total.
  EXPECT_EQ(walk_count(s, 0, store), 3u);

  // A start folder that the skip test would refuse is still listed.
  touch(h / "Library/in.md");
  EXPECT_EQ(walk_count(h / "Library", 0, store), 1u);
}

TEST_F(WalkTest, DepthLimit) {
  fs::path s = h / "S";
  fs::path deep = s;
  // Files exist at levels 16 and 17 alone, so a count of 0 would mean the walk stops too early and
  // 2 that it goes too deep.
  for (int i = 1; i <= 17; ++i) {
    deep /= std::to_string(i);
    if (i == 16 || i == 17) touch(deep / "a.md");
  }
  EXPECT_EQ(count_markdown(s), 1u);  // …/16/a.md counted, …/17/a.md not
}

TEST_F(WalkTest, UnreadableFoldersCountAsEmpty) {
  if (fsx_testing::running_as_root()) GTEST_SKIP() << "root reads every folder";
  touch(h / "n/ok.md");
  touch(h / "n/locked/secret.md");
  fs::permissions(h / "n/locked", fs::perms::none);
  EXPECT_EQ(count_markdown(h / "n"), 1u);
  // A folder that cannot be opened cannot be emptied when the tree is removed. The check above is
  // an EXPECT, so this line runs even if the count is wrong.
  fs::permissions(h / "n/locked", fs::perms::owner_all);
}

TEST_F(WalkTest, DataSourcesFindVaultsOnce) {
  fs::path s = h / "scan";
  fs::create_directories(s / ".obsidian");  // the scanned folder itself is not a vault
  touch(s / "loose.md");
  touch(s / "doc.PDF");
  fs::create_directories(s / "Vault/.obsidian");
  touch(s / "Vault/.obsidian/x.md");
  touch(s / "Vault/n1.md");
  touch(s / "Vault/inner/.obsidian/y");
  touch(s / "Vault/inner/n2.md");
  touch(s / "Vault/inner/p.pdf");
  touch(s / "Other/n3.md");
  DataSourcesOut out;
  // Loose notes are loose.md and Other/n3.md; vault notes are n1.md and inner/n2.md. The inner
  // folder has its own .obsidian but lies inside Vault, so its note goes to Vault's noteCount and
  // vaultCount stays 1. The x.md inside .obsidian is in neither number.
  walk_data_sources(s, 0, ignore::RawStore{}, false, 0, out);
  EXPECT_EQ(
      norva::to_json_text(out.to_record()),
      R"({"markdownLoose":2,"markdownInVaults":2,"pdf":2,"obsidianFound":true,"vaultCount":1,)"
      R"("vaults":[{"name":"Vault","noteCount":2}]})");
}

TEST_F(WalkTest, CountMarkdownCommandRefusesBeforeItsBodyRuns) {
  touch(h / "notes/a.md");
  ipc::Dispatcher dispatcher;
  auto call = [&](norva::Json args) {
    std::promise<ipc::Reply> done;
    auto reply = done.get_future();
    EXPECT_TRUE(dispatcher.invoke("count_markdown", ipc::Payload::of(std::move(args)), "main",
                                  [&](ipc::Reply r) { done.set_value(std::move(r)); }));
    return reply.get();
  };
  ipc::Reply outside = call({{"path", "/etc"}});
  EXPECT_FALSE(outside.ok);
  EXPECT_EQ(outside.error, "Path is outside your home folder and your memory locations.");
  EXPECT_EQ(call({{"path", ""}}).error, "path required");
  ipc::Reply inside = call({{"path", (h / "notes/").string()}});
  ASSERT_TRUE(inside.ok);
  EXPECT_EQ(inside.value_json, R"({"count":1,"path":")" + (h / "notes").string() + R"("})");
  // A folder that does not exist is answered with a count of 0, not with an error.
  EXPECT_EQ(call({{"path", (h / "missing").string()}}).value_json,
            R"({"count":0,"path":")" + (h / "missing").string() + R"("})");
  EXPECT_EQ(
      call({{"path", 5}}).error,
      "invalid args `path` for command `count_markdown`: invalid type: integer, expected a string");
}

}  // namespace
}  // namespace fsx
