/*
 * Runs the preview commands, the `norvafile` reader and the thumbnailer against real files in a
 * temporary home folder. Grants are shared by the whole process, so the fixture clears them before
 * and after each test; a file then becomes readable through a rule that always admits it, as for
 * those under Norva/, or through a preview_stat call earlier in the same test. The thumbnail tests
 * build on the same fixture and put a shell script in place of a desktop thumbnailer, so that they
 * can count its runs, make it fail or let it hang.
 */
#include "preview/commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>

#include "core/text.h"
#include "preview/access.h"
#include "preview/norvafile.h"
#include "preview/thumbnail.h"
#include "testing/env.h"
#include "testing/temp_home.h"

namespace preview {
namespace {

namespace fs = std::filesystem;
using norva::Json;
using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;

// `file` writes a file below the temporary home and returns its path; `h` only builds the path,
// for names that may not exist.
class PreviewCommands : public ::testing::Test {
 protected:
  void SetUp() override { clear_grants_for_test(); }
  void TearDown() override { clear_grants_for_test(); }
  fs::path file(const std::string& rel, const std::string& text = "data") {
    write_text(home_.path() / rel, text);
    return home_.path() / rel;
  }
  std::string h(const std::string& rel) const { return (home_.path() / rel).native(); }

  // Must stay declared before `cache_home_`, whose initializer calls home_.path(); members are
  // built in declaration order and destroyed in reverse.
  TempHome home_;
  testing_support::ScopedEnv cache_home_{"XDG_CACHE_HOME", (home_.path() / ".cache").string()};
  // Set by a test that brings thumbnailers of its own.
  std::optional<testing_support::ScopedEnv> data_dirs_;
};

TEST_F(PreviewCommands, StatResolvesCleansAndGrants) {
  fs::path report = file("Documents/report.pdf", "12345");
  file("proj/out/report.pdf");
  file("other/out/report.pdf");
  file("Documents/a b.pdf");
  file(".ssh/id_rsa", "KEY");
  // Entries 0 to 4 must resolve and 5 to 12 must not. The last one gives its length, 5, because a
  // string built from the bare literal would end at the leading NUL.
  const std::vector<std::string> paths = {
      "  `" + report.native() + "`  ",
      "\"'<" + report.native() + ">'\"",
      "~/Documents/report.pdf",
      "file://" + h("Documents/a%20b.pdf"),
      "out/report.pdf",
      "",
      std::string(1025, 'a'),
      h("Documents"),
      h(".ssh/id_rsa"),
      "/etc/hostname",
      "file://" + h("Norva/%2e%2e/.ssh/id_rsa"),
      "~/Documents/../../../etc/hostname",
      h("Documents/report.pdf") + std::string("\0.png", 5),
  };
  // Both bases hold out/report.pdf, so entry 4 shows that their order decides.
  Json out = preview_stat(paths, std::vector<std::string>{h("proj"), h("other")});
  // An assertion, since the indexing below relies on one reply per entry.
  ASSERT_EQ(out.size(), paths.size());
  EXPECT_EQ(out[0]["path"], report.native());
  EXPECT_EQ(out[0]["input"], paths[0]);
  EXPECT_EQ(out[0]["name"], "report.pdf");
  EXPECT_EQ(out[0]["size"], 5);
  EXPECT_GT(out[0]["modified"].get<double>(), 0);
  EXPECT_EQ(out[1]["path"], report.native());
  EXPECT_EQ(out[2]["path"], report.native());
  EXPECT_EQ(out[3]["path"], h("Documents/a b.pdf"));
  EXPECT_EQ(out[4]["path"], h("proj/out/report.pdf")) << "the first base under which it exists";
  for (std::size_t i = 5; i < paths.size(); ++i) {
    // The whole object is compared: a refused entry must not reveal a path, name or size.
    EXPECT_EQ(out[i], (Json{{"exists", false}, {"input", paths[i]}})) << i;
  }
  EXPECT_TRUE(allowed(report.native())) << "stated files are granted";
  // The search stopped at the first base, so the second base's file was never granted.
  EXPECT_FALSE(allowed(h("other/out/report.pdf")));
}

TEST_F(PreviewCommands, StatDropsUnusableBasesAndCapsTheList) {
  file("proj/out/x.pdf");
  file(".config/out/x.pdf");
  file("out/x.pdf");
  // The home folder itself, a folder outside it, a relative path and a denied folder. out/x.pdf
  // exists under the first and the last, so there the miss comes from the dropped base, not from a
  // missing file.
  for (const std::string& base : {h(""), std::string("/tmp"), std::string("proj"), h(".config")}) {
    Json out = preview_stat({"out/x.pdf"}, std::vector<std::string>{base});
    EXPECT_FALSE(out[0]["exists"].get<bool>()) << base;
  }
  EXPECT_FALSE(preview_stat({"out/x.pdf"}, std::nullopt)[0]["exists"].get<bool>());
  // One entry above the cap: 61 go in and 60 replies come out.
  EXPECT_EQ(preview_stat(std::vector<std::string>(61, "x"), std::nullopt).size(), 60u);
  EXPECT_EQ(preview_stat({}, std::nullopt), Json::array());
}

TEST_F(PreviewCommands, WebPagesGrantTheirFolder) {
  fs::path page = file("Norva/site/index.html");
  // Only the page beside this file is stated, never the file itself, so its admission below must
  // come from the folder grant.
  fs::path style = file("Downloads/site/style.css");
  fs::path downloaded_page = file("Downloads/site/index.htm");
  // Its parent is the home folder, the one case where a page grants no folder.
  fs::path top_page = file("top.html");
  fs::path sibling = file("sibling.css");
  preview_stat({page.native(), downloaded_page.native(), top_page.native()}, std::nullopt);
  EXPECT_TRUE(granted(page.parent_path()));
  EXPECT_TRUE(allowed(style.native())) << "a page's own styles load through its folder grant";
  EXPECT_FALSE(allowed(sibling.native()))
      << "a page directly in the home folder grants only itself";
}

TEST_F(PreviewCommands, OpenRefusesWhatNoRuleAdmits) {
  // The file exists but was never stated, so no grant covers it.
  fs::path doc = file("Documents/private.pdf");
  EXPECT_EQ(preview_open(doc.native()),
            (Json{{"error", "Norva can only open files your bots made."}, {"ok", false}}));
}

TEST_F(PreviewCommands, SaveAsCopiesOrRefuses) {
  // Under Norva/ the source is admitted without a preview_stat call.
  fs::path source = file("Norva/report.pdf", "report bytes");
  ::chmod(source.c_str(), 0640);
  const Json refuse{{"error", "Pick a regular folder to save into."}, {"ok", false}};
  // In turn: a hidden name, a relative path, a denied folder, a denied name, and a path with no
  // file name.
  for (const std::string& to :
       {h("Documents/.hidden.pdf"), std::string("report.pdf"), h("Documents/.git/x"),
        h("Documents/secret-plan.pdf"), std::string("/")}) {
    EXPECT_EQ(preview_save_as(source.native(), to), refuse) << to;
  }
  // The destination is acceptable here, so the error can only be about the source.
  EXPECT_EQ(preview_save_as(h("Documents/none.pdf"), h("Documents/x.pdf")),
            (Json{{"error", "Norva can only save files your bots made."}, {"ok", false}}));

  // Needed from here on: saving doesn't create the destination's folder, as the last case of this
  // test shows.
  fs::create_directories(home_.path() / "Documents");
  Json saved = preview_save_as(source.native(), h("Documents/copy.pdf"));
  EXPECT_EQ(saved, (Json{{"ok", true}, {"path", h("Documents/copy.pdf")}}));
  EXPECT_EQ(read_text(home_.path() / "Documents/copy.pdf"), "report bytes");
  struct stat st {};
  ::stat(h("Documents/copy.pdf").c_str(), &st);
  // Set by chmod above; the copy takes the source's bits, not those a new file would get by
  // default.
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  write_text(home_.path() / "Documents/old.pdf", "old");
  EXPECT_TRUE(preview_save_as(source.native(), h("Documents/old.pdf"))["ok"].get<bool>())
      << "replaces, as asked";
  EXPECT_EQ(read_text(home_.path() / "Documents/old.pdf"), "report bytes");

  // Covers the exception that lets destinations below Library past the deny rules.
  fs::create_directories(home_.path() / "Library/Mobile Documents");
  EXPECT_TRUE(
      preview_save_as(source.native(), h("Library/Mobile Documents/x.pdf"))["ok"].get<bool>());

  // Source and destination are the same file; the read afterwards proves that it wasn't emptied on
  // the way.
  EXPECT_EQ(preview_save_as(source.native(), source.native()),
            (Json{{"ok", true}, {"path", source.native()}}));
  EXPECT_EQ(read_text(source), "report bytes");

  // The path passes each rule, so the failure comes from the copy itself and carries the
  // platform's text.
  Json missing_folder = preview_save_as(source.native(), h("Nowhere/x.pdf"));
  EXPECT_EQ(missing_folder["ok"], false);
  EXPECT_EQ(missing_folder["error"], norva::io_error_text(ENOENT));
}

TEST(PreviewThumbKey, KeyHashAndPixels) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  // The key joins path, size, modification time and pixel size, so a change in one of them gives
  // another key. The time must print in full, without an exponent or a trailing ".0".
  EXPECT_EQ(thumb_key("/h/Norva/r.pdf", 12, 1700000000000.0, 900),
            "/h/Norva/r.pdf|12|1700000000000|900");
  EXPECT_EQ(thumb_key("/h/r.pdf", 0, 1.5, 200), "/h/r.pdf|0|1.5|200");
  // Requests are held between 200 and 1600 pixels, and a missing one means 900.
  EXPECT_EQ(thumb_pixels(50), 200u);
  EXPECT_EQ(thumb_pixels(5000), 1600u);
  EXPECT_EQ(thumb_pixels(std::nullopt), 900u);
  EXPECT_EQ(thumb_pixels(640), 640u);
}

// A folder grant admits what lies in it, judged where each path leads: a link inside it to an
// ungranted file elsewhere in the home folder is refused by every reader of previews.
TEST_F(PreviewCommands, ALinkInsideAGrantedFolderIsJudgedWhereItLeads) {
  fs::path page = file("site/index.html", "<p>hi</p>");
  fs::path diary = file("Documents/diary.txt", "dear diary");
  fs::path logo = file("site/img/logo.png", "PNG");
  // The two links lie in the same granted folder; only their targets differ, one outside it and
  // one inside.
  fs::create_symlink(diary, home_.path() / "site/leak.txt");
  fs::create_symlink(logo, home_.path() / "site/logo-link.png");
  fs::create_directories(home_.path() / "Desktop");
  ASSERT_EQ(preview_stat({page.native()}, std::nullopt)[0]["exists"], true);
  // granted() looks at where the path lies and says yes even for the leaking link. This makes the
  // refusals below meaningful: they must come from following the link.
  ASSERT_TRUE(granted(home_.path() / "site/leak.txt")) << "the folder of the page is granted";

  const std::string leak = h("site/leak.txt");
  NorvafileRequest fetch;
  fetch.url = "norvafile://localhost" + leak;
  EXPECT_EQ(norvafile_response(fetch).status, 403);
  EXPECT_EQ(preview_open(leak),
            (Json{{"error", "Norva can only open files your bots made."}, {"ok", false}}));
  EXPECT_EQ(preview_save_as(leak, h("Desktop/copy.txt")),
            (Json{{"error", "Norva can only save files your bots made."}, {"ok", false}}));
  EXPECT_EQ(make_thumbnail(leak, std::nullopt), (Json{{"error", "not allowed"}, {"ok", false}}));
  // Refusing must also mean that nothing was written.
  EXPECT_FALSE(fs::exists(home_.path() / "Desktop/copy.txt"));

  // A link that stays inside the granted folder is served as before.
  fetch.url = "norvafile://localhost" + h("site/logo-link.png");
  EXPECT_EQ(norvafile_response(fetch).body, "PNG");
  EXPECT_EQ(preview_save_as(h("site/logo-link.png"), h("Desktop/logo.png"))["ok"], true);
  EXPECT_EQ(read_text(home_.path() / "Desktop/logo.png"), "PNG");
}

class Thumbnails : public PreviewCommands {
 protected:
  // A thumbnailer entry in a data folder of the test's own, running `script`.
  void fake_thumbnailer(const std::string& script) {
    // XDG data folder holding the tool and the entry that names it.
    fs::path data = home_.path() / "sys-share";
    fs::path tool = data / "fake-thumb.sh";
    write_text(tool, "#!/bin/sh\n" + script);
    ::chmod(tool.c_str(), 0755);
    // The tool sees the pixel size as $1, the input file as $2 and the output file as $3; the
    // scripts in the tests rely on this order.
    write_text(data / "thumbnailers/fake.thumbnailer",
               "[Thumbnailer Entry]\nExec=" + tool.native() + " %s %i %o\nMimeType=text/plain;\n");
    // The test's folder comes first, so its entry is found ahead of the system's. On a second call
    // emplace destroys the old override, restoring the variable, before it sets the new one.
    data_dirs_.emplace("XDG_DATA_DIRS", data.native() + ":/usr/local/share:/usr/share");
  }
};

TEST_F(Thumbnails, MadeOnceThenServedFromTheCache) {
  fs::path log = home_.path() / "runs.log";
  // Each run appends the size it was given to the log, so the log counts the runs as well.
  fake_thumbnailer("echo \"$1\" >> " + log.native() + "\nprintf png > \"$3\"\n");
  fs::path note = file("Norva/note.txt", "hello");
  // 50 is raised to the minimum, which is why the log below reads 200.
  Json first = make_thumbnail(note.native(), 50);
  ASSERT_EQ(first["ok"], true) << first.dump();
  fs::path thumb = first["path"].get<std::string>();
  EXPECT_EQ(thumb.filename(), "note.txt.png");
  EXPECT_EQ(thumb.parent_path().parent_path(), cache_dir());
  EXPECT_EQ(thumb.parent_path().filename().native().size(), 16u);
  EXPECT_EQ(read_text(thumb), "png");
  struct stat st {};
  ASSERT_EQ(::stat(cache_dir().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "thumbnails of private files stay private";
  // The file is unchanged and the size is equal, so the key is too and the reply must match in
  // full.
  EXPECT_EQ(make_thumbnail(note.native(), 50), first);
  EXPECT_EQ(read_text(log), "200\n") << "the second call did not start the tool";
  EXPECT_TRUE(allowed(thumb.native())) << "the cache is previewable";
  EXPECT_NE(make_thumbnail(note.native(), 300)["path"], first["path"]) << "another pixel size";
}

TEST_F(Thumbnails, RefusalsFailuresAndTimeout) {
  fs::path doc = file("Documents/x.txt");
  EXPECT_EQ(make_thumbnail(doc.native(), std::nullopt),
            (Json{{"error", "not allowed"}, {"ok", false}}));

  fake_thumbnailer("exit 1\n");
  // A tool that fails yields a bare {ok:false}; only a refusal or a timeout carries an error text.
  fs::path note = file("Norva/a.txt");
  EXPECT_EQ(make_thumbnail(note.native(), std::nullopt), (Json{{"ok", false}}));

  fs::path pid_file = home_.path() / "pid";
  // exec keeps the shell's process id, so the id in the file is that of the sleeping process
  // itself.
  fake_thumbnailer("echo $$ > " + pid_file.native() + "\nexec sleep 30\n");
  auto started = std::chrono::steady_clock::now();
  Json late = make_thumbnail(note.native(), std::nullopt, std::chrono::milliseconds(300));
  EXPECT_EQ(late, (Json{{"error", "timeout"}, {"ok", false}}));
  // Far below the 30 seconds of the sleep, with room for a slow machine: the call didn't wait for
  // the tool to end.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  pid_t pid = std::stoi(read_text(pid_file));
  // Signal 0 only probes. A killed child that nobody waited for would still answer, so a failure
  // here proves the reaping too.
  EXPECT_NE(::kill(pid, 0), 0) << "the hung tool was killed and reaped";
}

TEST_F(Thumbnails, DesktopThumbnailerMakesAPng) {
  if (::access("/usr/bin/gdk-pixbuf-thumbnailer", X_OK) != 0)
    GTEST_SKIP() << "no gdk-pixbuf-thumbnailer";
  // A 1x1 PNG.
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
      0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // The length is passed because the image contains NUL bytes.
  fs::path image =
      file("Norva/dot.png", std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
  Json made = make_thumbnail(image.native(), 256);
  ASSERT_EQ(made["ok"], true) << made.dump();
  // Skips the first byte of the PNG signature, which isn't text.
  EXPECT_EQ(read_text(made["path"].get<std::string>()).substr(1, 3), "PNG");
}

TEST_F(Thumbnails, PdfThroughPdftoppm) {
  // An empty command means that no installed tool handles PDF files.
  if (thumbnailer_command("/x.pdf", "/x.pdf.png", 300).empty())
    GTEST_SKIP() << "no PDF thumbnailer";
  // The space in the name checks that it reaches the tool as one argument.
  fs::path pdf = file("Norva/one page.pdf",
                      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                      "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 72 72]>>endobj\n"
                      "trailer<</Root 1 0 R>>\n%%EOF\n");
  Json made = make_thumbnail(pdf.native(), 300);
  ASSERT_EQ(made["ok"], true) << made.dump();
  fs::path thumb = made["path"].get<std::string>();
  EXPECT_EQ(thumb.filename(), "one page.pdf.png");
  EXPECT_EQ(read_text(thumb).substr(1, 3), "PNG");
  // The thumbnail must be the only entry in its folder.
  for (const auto& e : fs::directory_iterator(thumb.parent_path())) {
    EXPECT_EQ(e.path(), thumb) << "no scratch file left";
  }
}

}  // namespace
}  // namespace preview
