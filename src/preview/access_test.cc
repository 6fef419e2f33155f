/*
 * Checks which paths previews may touch, mostly with real files in a temporary home, because
 * allowed() resolves links and refuses what does not exist. The fixture puts the cache folder
 * inside that home and clears the process-wide grant list around each test, since grants would
 * otherwise carry over. The denial rules are first tried alone on paths that need no file behind
 * them, then together with the product folder, the cache, grants and links. The closing tests
 * cover the text, time and folder helpers without the fixture.
 */
#include "preview/access.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/env.h"
#include "testing/temp_home.h"

namespace preview {
namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempHome;
using testing_support::write_text;

// A fresh home with its cache folder inside it and no grants left from another test.
class PreviewHome : public ::testing::Test {
 protected:
  void SetUp() override { clear_grants_for_test(); }
  void TearDown() override { clear_grants_for_test(); }
  fs::path file(const std::string& rel, const std::string& text = "x") {
    fs::path p = home_.path() / rel;
    write_text(p, text);
    return p;
  }
  const fs::path& home() const { return home_.path(); }

  TempHome home_;
  // Must stay below home_, whose path it reads while being constructed.
  ScopedEnv cache_home_{"XDG_CACHE_HOME", (home_.path() / ".cache").string()};
};

TEST_F(PreviewHome, DenialRules) {
  struct Case {
    std::string rel;
    bool denied;
  };
  // Key words match anywhere in the last name, extensions only at its end: "keynote.pdf" passes,
  // "server.KEY" does not. The first cache row would fail on the hidden ".cache", but inside the
  // preview cache only "0123456789abcdef/report.pdf.png" is judged; ".cache/other-app" lies
  // outside it and gets no such exception. The first Kelvin row lower-cases to "key.kky", which
  // ends in no listed extension.
  const Case cases[] = {
      {"", true},  // the home folder itself
      {".ssh/config", true},
      {".env", true},
      {"Documents/.git/HEAD", true},
      {"Documents/My-Secret-Plan.md", true},
      {"Documents/PASSWORDS.txt", true},
      {"Documents/Secrets/plan.md", false},  // only the last component is judged by name
      {"work/server.KEY", true},
      {"Documents/cert.p12", true},
      {"vault.kdbx", true},
      {"work/keynote.pdf", false},
      {"proj/env", true},
      {"proj/env.production", true},
      {"proj/environment.md", false},
      {"keys/id_ed25519.pub", true},
      {"Library/Logs/x.log", true},
      {"Documents/Library/x.pdf", false},  // the Library rule looks at the first component only
      {".cache/ai.norva.desktop/previews/0123456789abcdef/report.pdf.png", false},
      {".cache/ai.norva.desktop/previews/.hidden.png", true},
      {".cache/other-app/x.png", true},
      {"notes/\xE2\x84\xAA"
       "EY.k\xE2\x84\xAA"
       "y",
       false},
      {"notes/a.\xE2\x84\xAA"
       "EY",
       true},  // a Kelvin sign lower-cases to "k"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rel);
    // Appending an empty path would add a trailing separator, so the home folder is passed as it
    // is.
    fs::path p = c.rel.empty() ? home() : home() / c.rel;
    EXPECT_EQ(denied_under(p, home()), c.denied);
  }
  // A path outside the base is refused before its components are looked at.
  EXPECT_TRUE(denied_under("/etc/passwd", home()));
}

TEST_F(PreviewHome, ProductFolderCacheAndGrantsAdmit) {
  fs::path report = file("Norva/report.pdf");
  fs::path thumb = file(".cache/ai.norva.desktop/previews/00ff/report.pdf.png");
  fs::path doc = file("Documents/plan.pdf");
  fs::path hidden_in_norva = file("Norva/.private.txt");

  // allowed() returns the resolved path, so the expected value is made canonical too; the two
  // spellings differ when the temporary folder is itself reached through a link.
  EXPECT_EQ(allowed(report.native()), fs::canonical(report));
  EXPECT_EQ(allowed(thumb.native()), fs::canonical(thumb));
  EXPECT_FALSE(allowed(doc.native())) << "not granted yet";
  EXPECT_FALSE(allowed(hidden_in_norva.native()));
  EXPECT_FALSE(allowed((home() / "Norva/missing.pdf").native()));
  EXPECT_FALSE(allowed("Norva/report.pdf")) << "relative";
  EXPECT_FALSE(allowed(""));
  // The explicit length 2 keeps the NUL and the "x" after it. Cut at the NUL, this path would name
  // the real report, so allowed() tests for that byte first.
  EXPECT_FALSE(allowed(report.native() + std::string("\0x", 2)));

  grant(doc, false);
  EXPECT_EQ(allowed(doc.native()), fs::canonical(doc));
  // The path is normalised before it is compared, so the ".." form meets the same grant.
  EXPECT_EQ(allowed((home() / "Documents/../Documents/plan.pdf").native()), fs::canonical(doc));
}

TEST_F(PreviewHome, OutsideTheHomeFolderIsNeverAllowed) {
  fs::path outside = fs::temp_directory_path() / ("norva-outside-" + std::to_string(::getpid()));
  write_text(outside, "x");
  grant(outside, false);
  // Both a file grant and a folder grant now cover the path, yet allowed() requires it to lie
  // below the home or cache folder before it consults grants.
  grant(outside.parent_path(), true);
  EXPECT_TRUE(granted(outside));
  EXPECT_FALSE(allowed(outside.native()));
  fs::remove(outside);
}

TEST_F(PreviewHome, LinksAreJudgedWhereTheyLead) {
  fs::path report = file("Documents/report.pdf");
  fs::path secret = file(".aws/credentials");
  fs::create_directories(home() / "Norva");
  fs::create_symlink(report, home() / "Norva/report-link.pdf");
  fs::create_symlink(secret, home() / "Norva/creds-link.txt");
  fs::create_symlink("/etc/hostname", home() / "Norva/host-link.txt");

  // The product folder admits the link by its own name, without a grant, and the target passes the
  // denial rules. The next two fail on the target: one sits in a hidden folder, the other outside
  // the home.
  EXPECT_EQ(allowed((home() / "Norva/report-link.pdf").native()), fs::canonical(report));
  EXPECT_FALSE(allowed((home() / "Norva/creds-link.txt").native()));
  EXPECT_FALSE(allowed((home() / "Norva/host-link.txt").native()));

  // A granted name that later becomes a link to a key file is refused.
  fs::path named = file("Documents/notes.txt");
  grant(named, false);
  fs::remove(named);
  fs::create_symlink(secret, named);
  // The name still matches its grant. The refusal comes from the denial rules applied to the
  // resolved target, which run before grants are compared.
  EXPECT_FALSE(allowed(named.native()));
}

TEST_F(PreviewHome, FolderGrantsAdmitWhatTheRulesAccept) {
  fs::path page = file("site/index.html");
  fs::path image = file("site/img/logo.png");
  fs::path hidden = file("site/.env");
  fs::path key = file("site/server.pem");
  // A folder grant does not lift the denial rules: they run first, so ".env" and "server.pem" stay
  // refused inside it.
  grant(home() / "site", true);
  EXPECT_TRUE(allowed(page.native()));
  EXPECT_TRUE(allowed(image.native()));
  EXPECT_TRUE(allowed((home() / "site").native())) << "the granted folder itself";
  EXPECT_FALSE(allowed(hidden.native()));
  EXPECT_FALSE(allowed(key.native()));
  EXPECT_FALSE(granted(home() / "site2/x.png")) << "whole components";
}

TEST_F(PreviewHome, GrantsAreUniqueAndTheOldestIsDropped) {
  fs::path first = file("Documents/first.pdf");
  grant(first, false);
  grant(fs::path(home().native() + "/Documents//first.pdf"), false);  // the same path by components
  // Numbers 1 to 3999 add 3999 grants, which with the first fill all 4000 slots. None of these
  // files exists; a grant is recorded even when its path cannot be resolved.
  for (std::size_t i = 1; i < kMaxGrants; ++i) grant(home() / ("g" + std::to_string(i)), false);
  EXPECT_TRUE(allowed(first.native())) << "4000 grants fit, the duplicate took no slot";
  grant(home() / "one-more", false);
  EXPECT_FALSE(allowed(first.native())) << "the oldest grant went first";
  // Granting it again adds a new entry at the back, which pushes out "g1", now the oldest.
  grant(first, false);
  EXPECT_TRUE(allowed(first.native()));
}

TEST(PreviewText, PercentDecode) {
  // Escapes become bytes before the text is read as UTF-8, so "%C3%A9" forms one character while a
  // lone "%FF" turns into the replacement character. An escape that is cut short or not
  // hexadecimal stays as written.
  const std::pair<std::string, std::string> cases[] = {
      {"%2F", "/"},   {"%C3%A9", "\xC3\xA9"},   {"%FF", "\xEF\xBF\xBD"},
      {"%zz", "%zz"}, {"a%4", "a%4"},           {"a+b", "a+b"},
      {"%", "%"},     {"a%20b.pdf", "a b.pdf"}, {"%2e%2E/x", "../x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

TEST(PreviewText, Extension) {
  // Only the last dot of the file name counts, and a leading dot starts a hidden name, not an
  // extension.
  const std::pair<std::string, std::string> cases[] = {
      {"Report.PDF", "pdf"}, {"archive.tar.gz", "gz"}, {".bashrc", ""},
      {"README", ""},        {"/a.b/README", ""},      {"page.HTML", "html"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ext(in), out) << in;
}

TEST(PreviewText, ModificationTimeInWholeMilliseconds) {
  struct stat st {};
  st.st_mtim.tv_sec = 1700000000;
  // Integer division drops the rest: 123999999 / 1000000 gives 123, where rounding would give 124.
  st.st_mtim.tv_nsec = 123999999;
  EXPECT_EQ(mtime_ms(st), 1700000000123.0);
  st.st_mtim.tv_sec = -5;
  EXPECT_EQ(mtime_ms(st), 0.0);
}

TEST(PreviewText, CacheFolderFollowsXdgCacheHome) {
  TempHome home;
  ScopedEnv cache_home("XDG_CACHE_HOME", "/var/tmp/cachebase");
  EXPECT_EQ(cache_dir(), fs::path("/var/tmp/cachebase/ai.norva.desktop/previews"));
  // Only a value starting with "/" is accepted, so a relative one falls back to ~/.cache just as
  // an unset one does.
  cache_home.set("relative/ignored");
  EXPECT_EQ(cache_dir(), home.path() / ".cache/ai.norva.desktop/previews");
  cache_home.set(std::nullopt);
  EXPECT_EQ(cache_dir(), home.path() / ".cache/ai.norva.desktop/previews");
  EXPECT_EQ(norva_dir(), home.path() / "Norva");
}

}  // namespace
}  // namespace preview
