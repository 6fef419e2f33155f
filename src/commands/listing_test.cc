/*
 * Builds small folder trees in a temporary home and checks what the listing, note reading and
 * starting points make of them. Ignore rules and memory scope are set up inside that home, so the
 * results do not rest on the machine's own files. Expected error texts are compared word for word,
 * and key order is checked where the interface gets records in a fixed order.
 */
#include "commands/listing.h"

#include <gtest/gtest.h>

#include "core/text.h"
#include "fsx/paths.h"
#include "ignore/ignore.h"
#include "testing/files.h"

namespace fsx {
namespace {

using fsx_testing::ScopedEnv;
using fsx_testing::touch;
using testing_support::TempHome;

// home is declared before h because members are initialised in that order and h takes its path
// from it.
class ListingTest : public ::testing::Test {
 protected:
  // Rules loaded for an earlier test's home must not carry over into this one.
  void SetUp() override { ignore::invalidate(); }
  TempHome home;
  // Unset for the test, so that a value from the environment cannot move the memory store out of
  // the temporary home.
  ScopedEnv no_norva_home{"NORVA_HOME", std::nullopt};
  fs::path h = home.path();

  std::vector<std::string> names(const norva::Record& list) {
    std::vector<std::string> out;
    for (const auto& item : list) out.push_back(item["name"]);
    return out;
  }
};

TEST_F(ListingTest, ListsNotesPdfsAndNoteBearingFolders) {
  fs::path d = h / "Docs";
  touch(d / "b.md");
  touch(d / "A.md");
  touch(d / "a.PDF");
  touch(d / "lonely.pdf");
  touch(d / "mirrored.pdf");
  touch(d / "notes.txt");
  touch(d / "Sub/x.md");
  touch(d / "Sub/deeper/y.md");
  // No notes beneath it, so its count is 0 and it must not be listed.
  touch(d / "OnlyPdfs/p.pdf");
  // Missing from the second listing too, since skipped folders do not return with the ignored
  // ones.
  touch(d / "build/z.md");
  touch(d / "skipped/z.md");
  touch(store_dir() / "Home/Docs/mirrored.md");
  // The link is in neither listing, although its target is a note.
  fs::create_symlink(d / "b.md", d / "link.md");
  ignore::add_ignore(d / "skipped", "folder", false);
  ignore::add_ignore(d / "b.md", "file", false);

  // Appending "" adds a trailing slash, which must be gone from the path that comes back.
  auto listing = list_dir((d / "").string(), false);
  ASSERT_TRUE(listing) << listing.error();
  norva::Record out = listing->to_record();
  EXPECT_EQ(out["path"], d.string());
  EXPECT_EQ(out["name"], "Docs");
  EXPECT_EQ(out["parent"], h.string());
  EXPECT_EQ(names(out["folders"]), (std::vector<std::string>{"Sub"}));
  // x.md and deeper/y.md: the count goes below the first level.
  EXPECT_EQ(out["folders"][0]["count"], 2);
  EXPECT_EQ(names(out["files"]), (std::vector<std::string>{"A.md"}));
  EXPECT_EQ(names(out["pdfs"]), (std::vector<std::string>{"a.PDF", "lonely.pdf", "mirrored.pdf"}));
  EXPECT_EQ(out["pdfs"][0]["converted"], true);  // A.md beside it
  EXPECT_EQ(out["pdfs"][1]["converted"], false);
  EXPECT_EQ(out["pdfs"][2]["converted"], true);  // mirrored in the memory store
  EXPECT_FALSE(out["pdfs"][0].contains("ignored"));
  // With sorted keys "ignored" would come first, so this shows that the order of insertion is
  // kept.
  EXPECT_EQ(out["files"][0].begin().key(), "name");

  auto with_ignored = list_dir(d.string(), true)->to_record();
  // Byte order would put the capital S of "Sub" first; compared in lower case, "sk" comes before
  // "su".
  EXPECT_EQ(names(with_ignored["folders"]), (std::vector<std::string>{"skipped", "Sub"}));
  EXPECT_EQ(with_ignored["folders"][0]["ignored"], true);
  EXPECT_EQ(names(with_ignored["files"]), (std::vector<std::string>{"A.md", "b.md"}));
  EXPECT_EQ(with_ignored["files"][1]["ignored"], true);
}

TEST_F(ListingTest, ParentsAndErrors) {
  touch(h / "n/a.md");
  EXPECT_TRUE(list_dir(h.string(), false)->to_record()["parent"].is_null());
  EXPECT_EQ(list_dir("/etc", false).error(), std::string(kOutsideLocations));
  EXPECT_EQ(list_dir("", false).error(), "path required");
  EXPECT_EQ(list_dir((h / "n/a.md").string(), false).error(), "Not a directory (os error 20)");
  EXPECT_EQ(list_dir((h / "missing").string(), false).error(),
            "No such file or directory (os error 2)");

  TempHome outside;
  // The second TempHome takes over as home, so HOME is pointed back at the first one.
  ScopedEnv home_again("HOME", h.string());
  touch(outside.path() / "vault/x.md");
  touch(h / ".norva/memory-scope.json",
        R"({"confirmed": true, "folders": [")" + (outside.path() / "vault").string() + R"("]})");
  // A chosen folder outside home may be listed and has no parent, while the folder that holds it
  // is refused.
  EXPECT_TRUE(
      list_dir((outside.path() / "vault").string(), false)->to_record()["parent"].is_null());
  EXPECT_FALSE(list_dir(outside.path().string(), false));
}

// Needs a file system that tells Note.md from note.md; elsewhere only two files exist and the size
// check stops the test.
TEST_F(ListingTest, SameNamesDifferingInCaseKeepTheListingOrder) {
  touch(h / "c/Note.md");
  touch(h / "c/note.md");
  touch(h / "c/A.md");
  // The expected order is read from the folder itself, since it differs between file systems.
  std::vector<std::string> system_order;
  for (const auto& entry : fs::directory_iterator(h / "c")) {
    std::string name = entry.path().filename();
    if (name != "A.md") system_order.push_back(name);
  }
  auto files = list_dir((h / "c").string(), false)->files;
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].name, "A.md");
  EXPECT_EQ((std::vector<std::string>{files[1].name, files[2].name}), system_order);
}

TEST_F(ListingTest, ReadFile) {
  touch(h / "a.md", "hello");
  auto ok = read_file((h / "a.md").string());
  ASSERT_TRUE(ok);
  // The comparison ends at the mtime key, whose value changes with each run.
  std::string text = norva::to_json_text(ok->to_record());
  EXPECT_TRUE(text.starts_with(R"({"path":")" + (h / "a.md").string() +
                               R"(","name":"a.md","content":"hello","size":5,"mtime":)"))
      << text;
  EXPECT_EQ(ok->content, "hello");
  EXPECT_EQ(ok->size, 5u);
  // Shows that the time is in milliseconds: in seconds, the present is only about 1.7e9.
  EXPECT_GT(ok->mtime, 1e12);

  // A file of exactly the limit still opens; only a larger one is refused.
  touch(h / "exact.md", std::string(kEditorMaxBytes, 'x'));
  EXPECT_TRUE(read_file((h / "exact.md").string()));
  touch(h / "big.md", std::string(13'000'000, 'x'));
  EXPECT_EQ(read_file((h / "big.md").string()).error(),
            "This file is too large to open in the editor (12 MB). Norva opens notes up to 12 MB.");
  fs::create_directories(h / "dir");
  EXPECT_EQ(read_file((h / "dir").string()).error(), "Not a file.");
  // The byte 0xff cannot occur in UTF-8.
  touch(h / "bad.md", "ok\xff");
  EXPECT_EQ(read_file((h / "bad.md").string()).error(), "stream did not contain valid UTF-8");
  // The link lies inside home, but its target decides, so it is refused as outside.
  fs::create_symlink("/etc/hostname", h / "out.md");
  EXPECT_EQ(read_file((h / "out.md").string()).error(), std::string(kOutsideLocations));
}

TEST_F(ListingTest, RootsInOrder) {
  fs::create_directories(h / "Documents");
  fs::create_directories(h / ".claude");
  fs::create_directories(h / ".norva/memory-files");
  norva::Record out = roots_json();
  std::vector<std::string> kinds;
  for (const auto& root : out["roots"]) kinds.push_back(root["kind"]);
  // Desktop, Downloads and .codex were not created, so they leave no gap or empty entry.
  EXPECT_EQ(kinds, (std::vector<std::string>{"home", "documents", "ai-config", "memory"}));
  EXPECT_EQ(out["roots"][2]["name"], "Claude config");
  EXPECT_EQ(out["roots"][3]["name"], "Norva memory");
  EXPECT_EQ(out["home"], h.string());
  EXPECT_EQ(out.begin().key(), "roots");
}

TEST(Listing, Helpers) {
  EXPECT_EQ(strip_md_ext("Plan.MD"), "Plan");
  EXPECT_EQ(strip_md_ext("a.markdown"), "a");
  EXPECT_EQ(strip_md_ext("a.txt"), "a.txt");
  // The extension holds a character of several bytes, and the result must not be cut in the middle
  // of it. The literal is split because the D of "DOWN" would otherwise be read as another hex
  // digit.
  EXPECT_TRUE(
      norva::is_valid_utf8(strip_md_ext("x.MAR\xE2\x84\xAA"
                                        "DOWN")));
  // Five seconds before the epoch gives 0 and no negative time; 1 s and 500,000,000 ns give 1000 +
  // 500 = 1500 ms.
  struct timespec before {
    - 5, 0
  }, t{1, 500'000'000};
  EXPECT_EQ(mtime_ms(before), 0);
  EXPECT_DOUBLE_EQ(mtime_ms(t), 1500.0);
  // Needed because converted_mirror asks for the home folder; the PDFs themselves are not created.
  TempHome home;
  EXPECT_EQ(converted_mirror(home.path() / "Docs/a.pdf"),
            home.path() / ".norva/memory-files/Home/Docs/a.md");
  EXPECT_EQ(converted_mirror("/Volumes/X/b.pdf"),
            home.path() / ".norva/memory-files/Other/Volumes/X/b.md");
}

}  // namespace
}  // namespace fsx
