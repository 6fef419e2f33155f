/*
 * Drives the data_sources_scan command through a real dispatcher, against folders built in a
 * temporary home, and compares whole replies as text. Each test lays out files and calls scan(),
 * which goes through call() and folds the reply into one string, so that counts and refusals
 * compare alike. A path the memory locations refuse must be answered before the dispatcher
 * returns, while an accepted root that cannot be listed gives the empty counts and no error.
 */
#include "commands/data_sources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "ignore/ignore.h"
#include "ipc/dispatcher.h"
#include "testing/files.h"

namespace commands {
namespace {

namespace fs = std::filesystem;
using fsx_testing::ScopedEnv;
using fsx_testing::touch;
using testing_support::TempHome;

// Key order is part of the expected text, so a reply with the right counts in another order fails
// too.
const std::string kEmpty =
    R"({"markdownInVaults":0,"markdownLoose":0,"obsidianFound":false,"pdf":0,"vaultCount":0,)"
    R"("vaults":[]})";
const std::string kOutside = "Path is outside your home folder and your memory locations.";

class DataSourcesScan : public ::testing::Test {
 protected:
  // Runs once the members below are built, so the temporary home is already in place when the
  // ignore rules are dropped and none carry over from an earlier test.
  void SetUp() override { ignore::invalidate(); }

  // The call as the interface makes it. `synchronous` tells whether the reply came before the
  // dispatcher returned, that is without a worker.
  ipc::Reply call(norva::Json args, bool* synchronous = nullptr) {
    std::promise<ipc::Reply> done;
    auto reply = done.get_future();
    bool returned = false;
    bool answered_early = false;
    // A refusal still makes invoke return true: it arrives as a reply with `ok` false, not through
    // the return value.
    EXPECT_TRUE(dispatcher.invoke("data_sources_scan", ipc::Payload::of(std::move(args)), "main",
                                  [&](ipc::Reply r) {
                                    answered_early = !returned;
                                    done.set_value(std::move(r));
                                  }));
    returned = true;
    // Blocks until the callback has run, which also keeps the locals it captures by reference
    // alive for as long as it needs them.
    ipc::Reply got = reply.get();
    if (synchronous) *synchronous = answered_early;
    return got;
  }
  std::string scan(const fs::path& root) {
    ipc::Reply reply = call({{"path", root.string()}});
    // The prefix keeps an error text from ever passing for a set of counts.
    return reply.ok ? reply.value_json.str() : "reject " + reply.error;
  }

  // Members are built in the order written: `h` is read from `home`, so `home` has to come first.
  TempHome home;
  ScopedEnv no_norva_home{"NORVA_HOME", std::nullopt};
  fs::path h = home.path();
  ipc::Dispatcher dispatcher;
};

TEST_F(DataSourcesScan, RefusedPathsAreAnsweredOnTheCallingThread) {
  // A folder beside the home folder, not in it.
  fs::path outside = h.parent_path() / (h.filename().string() + "-outside");
  // The folder's name starts with the whole home path: a home /tmp/h gives /tmp/h-outside. A check
  // that only compared text prefixes would let it through.
  touch(outside / "a.md");
  fs::create_directory_symlink(outside, h / "way-out");
  // Two links that point at each other never resolve to a folder, and the rule answers them as
  // outside.
  fs::create_directory_symlink(h / "loop-b", h / "loop-a");
  fs::create_directory_symlink(h / "loop-a", h / "loop-b");
  // The case with a NUL in it passes the length 3 explicitly, since a plain literal would stop at
  // the NUL and leave just the home folder.
  struct Case {
    norva::Json path;
    std::string error;
  } cases[] = {
      {"", "path required"},
      {"notes", kOutside},
      {"~", kOutside},
      {"~/notes", kOutside},
      {outside.string(), kOutside},
      {(h / ".." / outside.filename()).string(), kOutside},
      {h.string() + std::string("\0/x", 3), kOutside},
      // Checked where the link leads, not by its text.
      {(h / "way-out").string(), kOutside},
      {(h / "way-out" / "sub").string(), kOutside},
      {(h / "loop-a").string(), kOutside},
  };
  for (const auto& c : cases) {
    bool synchronous = false;
    ipc::Reply reply = call({{"path", c.path}}, &synchronous);
    EXPECT_FALSE(reply.ok) << c.path.dump();
    EXPECT_EQ(reply.error, c.error) << c.path.dump();
    EXPECT_TRUE(synchronous) << c.path.dump();
  }
  // This folder lies beside the temporary home and not in it, so it is removed by hand.
  fs::remove_all(outside);
  auto bad = [](const std::string& reason) {
    return "invalid args `path` for command `data_sources_scan`: " + reason;
  };
  // The pre-check passes over a missing or non-string path, so these three errors carry the
  // argument reader's wording.
  EXPECT_EQ(call(norva::Json::object()).error,
            bad("command data_sources_scan missing required key path"));
  EXPECT_EQ(call({{"path", nullptr}}).error, bad("invalid type: null, expected a string"));
  EXPECT_EQ(call({{"path", 7}}).error, bad("invalid type: integer, expected a string"));
}

// Work holds .obsidian, so a.md and b.mdx make its 2 notes and loose.md is the 1 loose one. The
// PDF count is 2 because it spans both places and ignores case: report.pdf and deck.PDF.
TEST_F(DataSourcesScan, CountsSerialiseInByteOrderWithVaultsInWalkOrder) {
  fs::path s = h / "scan";
  touch(s / "loose.md");
  touch(s / "Docs/report.pdf");
  touch(s / "Work/.obsidian/app.json", "{}");
  touch(s / "Work/a.md");
  touch(s / "Work/b.mdx");
  touch(s / "Work/deck.PDF");
  EXPECT_EQ(scan(s), R"({"markdownInVaults":2,"markdownLoose":1,"obsidianFound":true,"pdf":2,)"
                     R"("vaultCount":1,"vaults":[{"name":"Work","noteCount":2}]})");
  // The same folder by a path with "." and ".." in it, and with a final slash.
  EXPECT_EQ(scan(h / "x" / ".." / "scan" / "."), scan(s));
  EXPECT_EQ(scan(s.string() + "/"), scan(s));
}

TEST_F(DataSourcesScan, RootsThatCannotBeListedGiveTheEmptyCounts) {
  touch(h / "file.md");
  touch(h / "target/in.md");
  fs::create_directory_symlink(h / "target", h / "link-in");
  struct Case {
    const char* name;
    fs::path root;
    std::string reply;
  } cases[] = {
      {"a folder that does not exist", h / "missing", kEmpty},
      {"a file", h / "file.md", kEmpty},
      // A link that stays inside the home folder is a root like any other.
      {"a link inside the home folder", h / "link-in",
       R"({"markdownInVaults":0,"markdownLoose":1,"obsidianFound":false,"pdf":0,"vaultCount":0,)"
       R"("vaults":[]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(scan(c.root), c.reply) << c.name;

  // Root is not stopped by permission bits, so the locked folder would be listed; the cases above
  // have run by then.
  if (fsx_testing::running_as_root()) GTEST_SKIP() << "root reads every folder";
  touch(h / "locked/a.md");
  fs::permissions(h / "locked", fs::perms::none);
  EXPECT_EQ(scan(h / "locked"), kEmpty);
  // Gives the permissions back so that the folder can be cleaned up with the home.
  fs::permissions(h / "locked", fs::perms::owner_all);
}

TEST_F(DataSourcesScan, TheUsersIgnoreRulesAreReadForEachScan) {
  fs::path s = h / "scan";
  touch(s / "keep.md");
  touch(s / "drop.md");
  touch(s / "Private/x.md");
  touch(s / "draft-1.md");
  touch(s / "scan.pdf");
  auto rules = [&](const std::string& text) { touch(h / ".norva" / "ignore.json", text); };
  auto counts = [](int loose, int pdf) {
    return R"({"markdownInVaults":0,"markdownLoose":)" + std::to_string(loose) +
           R"(,"obsidianFound":false,"pdf":)" + std::to_string(pdf) +
           R"(,"vaultCount":0,"vaults":[]})";
  };
  EXPECT_EQ(scan(s), counts(4, 1));
  // Of the four notes and one PDF, the folder rule drops x.md, the file rule drop.md, and the
  // globs draft-1.md (whatever its case) and scan.pdf. That leaves 1 and 0: keep.md still counts,
  // as being listed under aiSuggested hides nothing.
  rules(R"({"folders":[")" + (s / "Private").string() + R"("],"files":[")" +
        (s / "drop.md").string() + R"("],"globs":["DRAFT-*","*.pdf"],"aiSuggested":["keep.md"]})");
  EXPECT_EQ(scan(s), counts(1, 0));
  // A store that does not read means no rules of the user's.
  for (const char* corrupt : {"{not json", R"({"folders":"x"})", "[1,2]", ""}) {
    rules(corrupt);
    // Makes the scan read the text just written and not rules held from the case before.
    ignore::invalidate();
    EXPECT_EQ(scan(s), counts(4, 1)) << corrupt;
  }
}

}  // namespace
}  // namespace commands
