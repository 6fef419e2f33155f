/*
 * Checks descriptor-based file access on a real temporary folder tree: opening below a folder or
 * by absolute path without passing a link, holding a linked note by its target or by its own
 * entry, and moving an entry to the Trash. Where two routes should reach the same file, inode
 * numbers are compared, since a name alone cannot tell a link from what it names. The later tests
 * follow the order the functions need: check_path first, then an anchor made from its result, then
 * work on the anchored folder and name.
 */
#include "fsx/beneath.h"

#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.h"
#include "fsx/trash.h"
#include "testing/temp_home.h"

namespace fsx {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;

class Beneath : public ::testing::Test {
 protected:
  fs::path p(const std::string& rel) const { return home_.path() / rel; }
  static ino_t inode_of_fd(int fd) {
    struct stat st {};
    EXPECT_EQ(::fstat(fd, &st), 0);
    return st.st_ino;
  }
  // lstat reports on a link itself; stat would follow it and give the inode of the note it names.
  static ino_t inode_of(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
  }
  TempHome home_;
};

TEST_F(Beneath, OpensBelowAFolderWithoutFollowingAnyLink) {
  write_text(p("root/notes/a.md"), "a");
  write_text(p("elsewhere/a.md"), "outside");
  fs::create_directory_symlink(p("elsewhere"), p("root/linked"));
  fs::create_symlink(p("root/notes/a.md"), p("root/notes/alias.md"));
  norva::Fd root(::open(p("root").c_str(), O_PATH | O_DIRECTORY));
  // "linked/a.md" meets its link on the way and "notes/alias.md" at the end; both fail, though the
  // alias leads to a file inside the root. A ".." is refused even where the path would stay
  // inside.
  struct Case {
    const char* relative;
    int result;  // 0: opened, else -errno
  } cases[] = {
      {"notes/a.md", 0},
      {"notes/./a.md", 0},
      {"", 0},
      {"linked/a.md", -ELOOP},
      {"notes/alias.md", -ELOOP},
      {"notes/../notes/a.md", -EXDEV},
      {"../root/notes/a.md", -EXDEV},
      {"/etc/hostname", -EXDEV},
      {"notes/missing.md", -ENOENT},
  };
  for (const auto& c : cases) {
    norva::Fd fd(open_beneath(root.get(), c.relative, O_RDONLY));
    // A failed open leaves the negative errno in the Fd, and release hands it back for the
    // comparison.
    int got = fd.valid() ? 0 : fd.release();
    EXPECT_EQ(got, c.result) << c.relative;
  }
  norva::Fd note(open_beneath(root.get(), "notes/a.md", O_RDONLY));
  EXPECT_EQ(inode_of_fd(note.get()), inode_of(p("root/notes/a.md")));
  // With O_PATH and O_NOFOLLOW a link at the end is the link itself, never what it names.
  norva::Fd alias(open_beneath(root.get(), "notes/alias.md", O_PATH | O_NOFOLLOW));
  ASSERT_TRUE(alias.valid());
  EXPECT_EQ(inode_of_fd(alias.get()), inode_of(p("root/notes/alias.md")));
}

TEST_F(Beneath, AbsolutePathsThatHoldNoLink) {
  write_text(p("plain/f.txt"), "f");
  fs::create_directory_symlink(p("plain"), p("alias"));
  EXPECT_TRUE(norva::Fd(open_unlinked(p("plain/f.txt"), O_RDONLY)).valid());
  norva::Fd through_link(open_unlinked(p("alias/f.txt"), O_RDONLY));
  EXPECT_EQ(through_link.release(), -ELOOP);
  EXPECT_EQ(norva::Fd(open_unlinked("relative/f.txt", O_RDONLY)).release(), -EINVAL);
}

// A note reached through a link: its content is read and written where the link leads, while
// rename, move and Trash act on the link itself in the folder that holds it.
TEST_F(Beneath, TargetAndEntryOfALinkedNote) {
  write_text(p("notes/real.md"), "real");
  fs::create_symlink(p("notes/real.md"), p("notes/alias.md"));
  fs::create_directory_symlink(p("notes"), p("shortcut"));
  // The name passes two links: shortcut leads to notes, and alias.md to real.md. The check keeps
  // the path as named beside the resolved one; anchor_target starts from the resolved path and
  // anchor_entry from the named one.
  auto checked = check_path(p("shortcut/alias.md").native());
  ASSERT_TRUE(checked) << checked.error();

  auto target = anchor_target(*checked);
  ASSERT_TRUE(target) << target.error();
  EXPECT_EQ(target->name, "real.md");
  EXPECT_EQ(target->folder_path, fs::canonical(p("notes")));

  auto entry = anchor_entry(*checked);
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->name, "alias.md");
  EXPECT_EQ(inode_of_fd(entry->folder.get()), inode_of(p("notes")));

  auto outside = check_path("/etc/hostname");
  EXPECT_FALSE(outside);
  auto home_itself = check_path(home_.path().native());
  ASSERT_TRUE(home_itself);
  EXPECT_EQ(anchor_entry(*home_itself).error(),
            "Path is outside your home folder and your memory locations.")
      << "the home folder's own entry lies outside every location";
}

// Trashed through the folder's descriptor into the home Trash, with the place it came from
// recorded, and a second entry of the same name numbered as the desktop does.
TEST_F(Beneath, TrashKeepsTheOriginalPlaceAndNumbersTwins) {
  fs::path trash = fs::path(g_get_user_data_dir()) / "Trash";
  auto trash_once = [&](const std::string& text) {
    // The second round writes the file anew at the same place, so its trashed twin meets a taken
    // name.
    write_text(p("notes/twin file.md"), text);
    auto checked = check_path(p("notes/twin file.md").native());
    EXPECT_TRUE(checked);
    auto entry = anchor_entry(*checked);
    EXPECT_TRUE(entry);
    auto trashed =
        trash_entry_at(entry->folder.get(), entry->folder_path, entry->name, checked->normal);
    EXPECT_TRUE(trashed) << trashed.error();
    EXPECT_FALSE(fs::exists(p("notes/twin file.md")));
  };
  trash_once("first");
  trash_once("second");
  EXPECT_EQ(read_text(trash / "files/twin file.md"), "first");
  EXPECT_EQ(read_text(trash / "files/twin file.2.md"), "second");
  std::string info = read_text(trash / "info/twin file.2.md.trashinfo");
  // The Path line holds the original path percent-encoded, with "/" allowed through so that the
  // separators stay as they are. The returned string is allocated by GLib, hence the g_free.
  gchar* escaped = g_uri_escape_string(p("notes/twin file.md").c_str(), "/", FALSE);
  std::string expected_path = escaped;
  g_free(escaped);
  EXPECT_NE(expected_path.find("twin%20file.md"), std::string::npos);
  std::string head = "[Trash Info]\nPath=" + expected_path + "\nDeletionDate=";
  ASSERT_EQ(info.substr(0, head.size()), head);
  std::string date = info.substr(head.size());  // 2026-01-31T09:05:00 and a line break
  ASSERT_EQ(date.size(), 20u) << date;
  for (std::size_t i = 0; i < 19; ++i) {
    // Builds the expected shape position by position: "-" at 4 and 7, "T" at 10, ":" at 13 and 16.
    // "0" stands for any digit, so the test does not depend on the clock.
    char want = i == 4 || i == 7 ? '-' : i == 10 ? 'T' : i == 13 || i == 16 ? ':' : '0';
    if (want == '0') {
      EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << date;
    } else {
      EXPECT_EQ(date[i], want) << date;
    }
  }
  EXPECT_EQ(date.back(), '\n');
  // Frees the names again; a leftover of the same name would get the first file numbered too.
  for (const char* name : {"files/twin file.md", "files/twin file.2.md",
                           "info/twin file.md.trashinfo", "info/twin file.2.md.trashinfo"})
    fs::remove(trash / name);
}

}  // namespace
}  // namespace fsx
