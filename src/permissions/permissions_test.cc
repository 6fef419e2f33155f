/*
 * Checks folder probing, the status JSON and the opening of links and settings panes against a
 * temporary home. Tests that start a program write small shell scripts under the real openers'
 * names and make their folder the whole PATH, so a lookup by name finds nothing else. The scripts
 * exit with a chosen status or append their arguments to a file that the test reads back. Link
 * openers are waited for, so their record is read at once; settings apps are left running, so that
 * test polls.
 */
#include "permissions/permissions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testing/env.h"
#include "testing/eventually.h"
#include "testing/temp_home.h"

namespace permissions {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;
using testing_support::read_text;
using testing_support::ScopedEnv;
using testing_support::TempHome;
using testing_support::write_text;

TEST(Permissions, CanReadDirFoldsEveryOutcome) {
  TempHome home;
  fs::create_directory(home.path() / "empty");
  fs::create_directory(home.path() / "full");
  write_text(home.path() / "full" / "a.md", "x");
  // A regular file exists but cannot be listed, which yields Denied without touching permission
  // bits; those would not stop a run as root.
  write_text(home.path() / "plain-file", "x");
  struct Case {
    const char* name;
    DirAccess expected;
  } cases[] = {{"empty", DirAccess::Readable},
               {"full", DirAccess::Readable},
               {"plain-file", DirAccess::Denied},
               {"missing", DirAccess::Missing}};
  for (const auto& c : cases) EXPECT_EQ(can_read_dir(home.path() / c.name), c.expected) << c.name;
}

TEST(Permissions, StatusProbesTheThreeFoldersAndReportsLinux) {
  TempHome home;
  fs::create_directory(home.path() / "Desktop");
  write_text(home.path() / "Downloads", "not a folder");  // exists, cannot be listed
  const norva::Json status = permissions_status();
  EXPECT_EQ(status["platform"], "linux");
  EXPECT_EQ(status["fullDiskAccess"], true);
  EXPECT_EQ(status["allAccessible"],
            true);  // no gate: a folder that cannot be listed does not stop it
  EXPECT_EQ(status["fdaDeepLink"], kFdaPaneUrl);
  // Documents is never created, so its entry pairs exists false with accessible true: only a
  // folder that exists and cannot be listed reads as inaccessible. The array comparison also fixes
  // the order of the folders.
  const norva::Json expected = norva::Json::array({
      {{"accessible", true},
       {"exists", true},
       {"name", "Desktop"},
       {"path", (home.path() / "Desktop").string()}},
      {{"accessible", false},
       {"exists", true},
       {"name", "Downloads"},
       {"path", (home.path() / "Downloads").string()}},
      {{"accessible", true},
       {"exists", false},
       {"name", "Documents"},
       {"path", (home.path() / "Documents").string()}},
  });
  EXPECT_EQ(status["folders"], expected);
  // The extra parentheses keep the macro from splitting the braced value at its commas.
  EXPECT_EQ(fda_status(), (norva::Json{{"fullDiskAccess", true}, {"platform", "linux"}}));
}

// A PATH holding only the fake programs a test writes, and no desktop named; both restored
// afterwards.
class FakePath {
 public:
  explicit FakePath(const fs::path& dir) : dir_(dir) { fs::create_directories(dir_); }
  // The interpreter is named by absolute path because PATH holds no shell. For the same reason a
  // body should keep to shell built-ins such as printf, echo and exit. Writing a name again
  // replaces the earlier script.
  void program(const std::string& name, const std::string& body) {
    const fs::path p = dir_ / name;
    write_text(p, "#!/bin/sh\n" + body);
    chmod(p.c_str(), 0755);
  }

 private:
  // Must stay declared above path_, whose initialiser reads it. PATH is therefore already replaced
  // when the constructor body creates the folder.
  fs::path dir_;
  ScopedEnv path_{"PATH", dir_.string()};

 public:
  ScopedEnv desktop{"XDG_CURRENT_DESKTOP", std::nullopt};  // a test may name one
};

TEST(Permissions, OnlyWebMailAndSettingsLinksAreOpened) {
  TempHome home;
  FakePath path(home.path() / "bin");
  // This opener succeeds whenever it is run, so a refusal below cannot come from it. No settings
  // app is written, which is what the last case needs.
  path.program("gio", "exit 0\n");
  struct Case {
    const char* url;
    const char* error;  // empty: opened
  } cases[] = {
      {"https://example.com/a?b=c", ""},
      {"HTTP://example.com", ""},
      {"mailto:someone@example.com", ""},
      {"file:///etc/passwd", "Only web, mail and settings links can be opened."},
      {"javascript:alert(1)", "Only web, mail and settings links can be opened."},
      {"norva://import?code=x", "Only web, mail and settings links can be opened."},
      {"https:///no-host", "Only web, mail and settings links can be opened."},
      {"/usr/bin/xterm", "That link cannot be opened."},
      {"https://example.com/\nnext", "That link cannot be opened."},
      {"x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles",
       "No settings app was found on this computer to open that pane."},
  };
  for (const auto& c : cases) {
    const norva::Json reply = open_settings_pane(std::string(c.url));
    if (*c.error == '\0') {
      EXPECT_EQ(reply, (norva::Json{{"ok", true}, {"opened", c.url}})) << c.url;
    } else {
      EXPECT_EQ(reply, (norva::Json{{"error", c.error}, {"ok", false}})) << c.url;
    }
  }
}

TEST(Permissions, TheOpenerGetsTheLinkAsOneArgumentWithoutAShell) {
  TempHome home;
  FakePath path(home.path() / "bin");
  const fs::path record = home.path() / "argv.txt";
  // Writes one line per argument, so a link split at a space would show up as additional lines.
  path.program("gio",
               "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() + "'; done\n");
  const std::string url = "https://example.com/?q=$(touch pwned)&x=`id`;echo 'hi'";
  EXPECT_EQ(open_settings_pane(url), (norva::Json{{"ok", true}, {"opened", url}}));
  // Exactly two arguments arrive: the word open, then the link with its $(...), backquotes and
  // quotes unexpanded.
  EXPECT_EQ(read_text(record), "open\n" + url + "\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST(Permissions, AFailingOpenerAnswersItsErrorWithoutTheLink) {
  TempHome home;
  FakePath path(home.path() / "bin");
  // $1 is the word open and $2 the link, so this script prints the whole address to its error
  // output. The reply must carry "the link" in its place, which keeps the mail body out of the
  // error text.
  path.program(
      "gio", "echo \"gio: $2: No application is registered as handling this file\" >&2\nexit 2\n");
  const norva::Json reply = open_settings_pane(std::string("mailto:a@b.example?body=secret-token"));
  EXPECT_EQ(
      reply,
      (norva::Json{{"error", "gio: the link: No application is registered as handling this file"},
                   {"ok", false}}));

  // With nothing on the error output there is no text to pass on, so the message is built from the
  // exit status.
  path.program("gio", "exit 3\n");
  EXPECT_EQ(open_settings_pane(std::string("https://example.com"))["error"],
            "the opener ended with status 3");
}

TEST(Permissions, SettingsPanesOpenTheDesktopsSettingsApp) {
  TempHome home;
  FakePath path(home.path() / "bin");
  const fs::path record = home.path() / "argv.txt";
  // One append per line: the settings apps run side by side and must not interleave.
  const std::string log =
      "line=$(printf '%s|' \"$0\" \"$@\"); printf '%s\\n' \"$line\" >> '" + record.string() + "'\n";
  path.program("gnome-control-center", log);
  path.program("systemsettings", log);

  // Without an address the privacy pane is opened. Both settings apps are present here and no
  // desktop is named, which selects gnome-control-center.
  EXPECT_EQ(open_settings_pane(std::nullopt), (norva::Json{{"ok", true}, {"opened", kFdaPaneUrl}}));
  EXPECT_TRUE(open_settings_pane(std::string("ms-settings:privacy-microphone"))["ok"]);
  // The microphone pane depends on the desktop: "sound" for gnome-control-center above,
  // "kcm_pulseaudio" for systemsettings once KDE is named.
  path.desktop.set("KDE");
  EXPECT_TRUE(open_settings_pane(std::string(
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"))["ok"]);
  path.desktop.set(std::nullopt);

  // The settings app is left running; wait for the three records.
  std::string text;
  // The file may not exist yet when polling starts. Newlines are counted because each record ends
  // with one, so three of them mean three complete records.
  eventually([&] {
    text = fs::exists(record) ? read_text(record) : "";
    return std::count(text.begin(), text.end(), '\n') >= 3;
  });
  const std::string dir = (home.path() / "bin").string() + "/";
  // The records may land in any order, so each is searched for separately. A "|" follows every
  // argument, so "|privacy|" and then the newline shows that the pane was the only one.
  EXPECT_NE(text.find(dir + "gnome-control-center|privacy|\n"), std::string::npos) << text;
  EXPECT_NE(text.find(dir + "gnome-control-center|sound|\n"), std::string::npos) << text;
  EXPECT_NE(text.find(dir + "systemsettings|kcm_pulseaudio|\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace permissions
