/*
 * Checks the desktop entry code against GLib, which plays the desktop's part. Each path is written
 * into an entry, compared with the exact expected text, then read back through GLib's key-file and
 * shell parsers to see that the same path comes out. The remaining tests cover which line of a
 * template may change and when an installed file is rewritten, using a temporary home for the
 * files.
 */
#include "app/desktop_entry.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_home.h"

namespace app {
namespace {

using testing_support::read_text;
using testing_support::write_text;

// The program that a desktop reads back from the entry's Exec line: the key file's string
// escapes undone, then the quoting, then the %% of the field codes.
std::string program_read_back(const std::string& entry) {
  GKeyFile* file = g_key_file_new();
  EXPECT_TRUE(
      g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr));
  // This call undoes the first layer: a doubled backslash in the file comes back as one, and \n as
  // a real newline.
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(file);
  if (!exec) return "<no Exec>";
  gint argc = 0;
  gchar** argv = nullptr;
  // Splits the line as a shell would, which removes the quotes and the backslashes that belong to
  // them, but expands no variables.
  bool parsed = g_shell_parse_argv(exec, &argc, &argv, nullptr);
  g_free(exec);
  if (!parsed) return "<unparsable>";
  std::string program = argv[0];
  // A path with spaces that lost its quotes would split here and give more than two arguments.
  EXPECT_EQ(argc, 2);
  EXPECT_STREQ(argv[1], "%u");
  g_strfreev(argv);
  // Erases one sign of a pair and steps past the other, so that four in a row become two and not
  // one.
  for (std::size_t at = 0; (at = program.find("%%", at)) != std::string::npos; ++at)
    program.erase(at, 1);
  return program;
}

TEST(DesktopEntry, ExecArgumentsAreQuotedOnlyWhenTheyMustBeAndEscapedByTheRules) {
  struct Case {
    std::string path;
    std::optional<std::string> written;
  };
  // The literals carry C++ escaping on top of the entry's own. For /x/$HOME/norva the file holds
  // two backslashes before the dollar sign; the key-file reader leaves one and the shell parser
  // none.
  const Case cases[] = {
      // The common case: a plain path stays bare, as every launcher can run it.
      {"/home/ann/norva/build/norva", "/home/ann/norva/build/norva"},
      {"/opt/norva-1.0_x+y=z,@/norva", "/opt/norva-1.0_x+y=z,@/norva"},
      {"/opt/100%/norva", "/opt/100%%/norva"},
      {"/home/ann/my apps/norva", "\"/home/ann/my apps/norva\""},
      {"/home/ann/it's/norva", "\"/home/ann/it's/norva\""},
      {"/x/~/norva", "\"/x/~/norva\""},
      {"/x/a;b|c&d/norva", "\"/x/a;b|c&d/norva\""},
      {"/x/$HOME/norva", "\"/x/\\\\$HOME/norva\""},
      {"/x/`id`/norva", "\"/x/\\\\`id\\\\`/norva\""},
      {"/x/\"q\"/norva", "\"/x/\\\\\"q\\\\\"/norva\""},
      {"/x/back\\slash/norva", "\"/x/back\\\\\\\\slash/norva\""},
      {"/x/tab\there/norva", "\"/x/tab\\there/norva\""},
      {"/x/line\nbreak/norva", "\"/x/line\\nbreak/norva\""},
      {"/x/sn\xc3\xb8/norva", "/x/sn\xc3\xb8/norva"},
      {"/x/bad\xff/norva", std::nullopt},
      {std::string("/x/bell\x07/norva"), std::nullopt},
  };
  const std::string entry_template =
      "[Desktop Entry]\nType=Application\nName=Norva\nExec=norva %u\nIcon=norva\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(exec_argument(c.path), c.written);
    auto entry = desktop_entry_text(entry_template, c.path);
    // A path that is refused must refuse the whole entry, not leave the template's own program in
    // it.
    ASSERT_EQ(entry.has_value(), c.written.has_value());
    if (!entry) continue;
    EXPECT_EQ(*entry, "[Desktop Entry]\nType=Application\nName=Norva\nExec=" + *c.written +
                          " %u\nIcon=norva\n");
    EXPECT_EQ(program_read_back(*entry), c.path);
  }
}

// The Comment line holds the searched words in mid-line, and TryExec holds them without the
// trailing space; both must come through unchanged.
TEST(DesktopEntry, OnlyTheExecLineOfTheTemplateChanges) {
  const std::string entry_template =
      "[Desktop Entry]\nComment=Exec=norva %u is not a key here\nExec=norva %u\nTryExec=norva\n";
  EXPECT_EQ(desktop_entry_text(entry_template, "/usr/bin/norva"),
            "[Desktop Entry]\nComment=Exec=norva %u is not a key here\nExec=/usr/bin/norva "
            "%u\nTryExec=norva\n");
}

TEST(DesktopEntry, InstallFileWritesOnlyWhatChangedAndMakesItsFolders) {
  testing_support::TempHome home;
  auto icon = icon_path(home.path() / ".local" / "share");
  EXPECT_EQ(icon, home.path() / ".local/share/icons/hicolor/scalable/apps/norva.svg");
  ASSERT_TRUE(install_file(icon, "<svg/>"));
  EXPECT_EQ(read_text(icon), "<svg/>");
  struct stat first {};
  ASSERT_EQ(::stat(icon.c_str(), &first), 0);
  EXPECT_EQ(first.st_mode & 0777, 0644u);

  // The same bytes again: the file is left as it is (same inode, no rename).
  ASSERT_TRUE(install_file(icon, "<svg/>"));
  struct stat again {};
  ASSERT_EQ(::stat(icon.c_str(), &again), 0);
  // A rewrite through a temporary file and a rename would put another inode at this path, so an
  // equal number shows that the second call wrote nothing.
  EXPECT_EQ(again.st_ino, first.st_ino);

  ASSERT_TRUE(install_file(icon, "<svg>new</svg>"));
  EXPECT_EQ(read_text(icon), "<svg>new</svg>");
  EXPECT_FALSE(std::filesystem::exists(icon.parent_path() / ".norva.svg.tmp"));

  // A folder where the file should be: refused, nothing left behind.
  auto blocked = home.path() / "blocked";
  // The folder is not a regular file, so the comparison fails and a write is attempted; a file
  // cannot be renamed over a folder.
  std::filesystem::create_directories(blocked / "norva.svg");
  EXPECT_FALSE(install_file(blocked / "norva.svg", "<svg/>"));
  EXPECT_FALSE(std::filesystem::exists(blocked / ".norva.svg.tmp"));
  // Looks at the whole folder, so a temporary file under any other name is caught as well.
  for (const auto& entry : std::filesystem::directory_iterator(blocked)) {
    EXPECT_EQ(entry.path().filename(), "norva.svg") << "left behind: " << entry.path();
  }
}

}  // namespace
}  // namespace app
