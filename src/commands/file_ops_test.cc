/*
 * Calls the file functions directly, without going through the registered commands, and compares
 * replies, exact error texts and the resulting files on disk. The fixture supplies a temporary
 * home folder and short wrappers that fill in the argument records. Within a test the steps often
 * build on files left by earlier steps, so their order matters.
 */
#include "commands/file_ops.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.h"
#include "testing/temp_home.h"

namespace fsx {
namespace {

namespace fs = std::filesystem;
using norva::Json;
using norva::Record;
using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;

// Compared word for word, so a change of wording in the code has to be made here as well.
constexpr const char* kOutside = "Path is outside your home folder and your memory locations.";
constexpr const char* kExists = "A file or folder with that name already exists.";

class FileOps : public ::testing::Test {
 protected:
  // The string form is for the functions under test; p below gives the same location as a path for
  // checks on disk.
  std::string h(const std::string& rel) const { return (home_.path() / rel).native(); }
  fs::path p(const std::string& rel) const { return home_.path() / rel; }
  // Names in a folder other than the scratch files a failed write might leave.
  std::vector<std::string> listing(const std::string& rel) const {
    // Every name found is kept, scratch files included, so a leftover one makes a comparison fail.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(p(rel)))
      out.push_back(e.path().filename().native());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Name and dir default to absent, which lets a test leave out an argument that the action needs.
  // To give a dir alone, pass std::nullopt for the name.
  norva::Result<Record> op(std::string action, const std::string& path,
                           std::optional<std::string> name = {},
                           std::optional<std::string> dir = {}) {
    // The values follow the member order of FileOpArgs; name and dir have the same type, so a swap
    // would still compile.
    return file_op(FileOpArgs{std::move(action), path, std::move(name), std::move(dir)});
  }
  norva::Result<Record> create(const std::string& dir, const std::string& name,
                               std::optional<std::string> type = {},
                               std::optional<std::string> content = {}) {
    return create_entry(CreateArgs{dir, name, std::move(type), std::move(content)});
  }

  // googletest builds a new fixture for each test, so files never carry over from one test's home
  // to another's.
  TempHome home_;
};

TEST_F(FileOps, WriteFileReplacesWholeAndKeepsTheMode) {
  // The old text is longer than the new one, so a write that only overwrote the beginning would
  // leave a visible tail.
  write_text(p("notes/a.md"), "a much longer old text");
  ::chmod(h("notes/a.md").c_str(), 0640);
  auto done = write_file(h("notes/a.md"), "new");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ((*done)["path"], h("notes/a.md"));
  EXPECT_EQ((*done)["size"], 3);
  EXPECT_GT((*done)["mtime"].get<double>(), 0);
  EXPECT_EQ((*done)["ok"], true);
  std::vector<std::string> keys;
  for (const auto& [k, v] : done->items()) keys.push_back(k);
  // The order of the keys is checked too, not just their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "size", "mtime", "ok"}));
  EXPECT_EQ(read_text(p("notes/a.md")), "new");
  struct stat st {};
  ::stat(h("notes/a.md").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(listing("notes"), (std::vector<std::string>{"a.md"})) << "no scratch file left";

  // Covers two cases at once: the file need not exist beforehand, and empty content is valid.
  ASSERT_TRUE(write_file(h("notes/new.md"), ""));
  EXPECT_EQ(read_text(p("notes/new.md")), "");
}

TEST_F(FileOps, WriteFileRefusals) {
  EXPECT_EQ(write_file("/etc/norva-test.md", "x").error(), kOutside);
  EXPECT_EQ(write_file("", "x").error(), "path required");
  // A missing parent folder is reported and not created.
  EXPECT_EQ(write_file(h("missing/a.md"), "x").error(), norva::io_error_text(ENOENT));
  // The length 13 counts the NUL and the 12 characters after it. Without it the string would end
  // at the NUL and the test would pass the plain folder path.
  EXPECT_EQ(write_file(h("notes") + std::string("\0/../../etc/x", 13), "x").error(), kOutside);
  fs::create_directories(p("folder"));
  // A folder is refused before any replacement is tried, and the next check confirms that it is
  // still there.
  EXPECT_EQ(write_file(h("folder"), "x").error(), norva::io_error_text(EISDIR));
  EXPECT_TRUE(fs::is_directory(p("folder")));
}

TEST_F(FileOps, WriteFileThroughALinkKeepsTheLink) {
  write_text(p("real/target.md"), "old");
  fs::create_directories(p("notes"));
  fs::create_symlink(p("real/target.md"), p("notes/link.md"));
  ASSERT_TRUE(write_file(h("notes/link.md"), "via link"));
  // Replacing the file at the link's own name would have turned the link into a regular file and
  // left the target old.
  EXPECT_TRUE(fs::is_symlink(p("notes/link.md")));
  EXPECT_EQ(read_text(p("real/target.md")), "via link");

  // A link that leads out of the memory locations is refused before anything is written.
  fs::create_symlink("/etc", p("notes/etc"));
  // Here the link is a folder in the middle of the path, not the last name.
  EXPECT_EQ(write_file(h("notes/etc/norva.md"), "x").error(), kOutside);
}

TEST_F(FileOps, CreateEntryNotes) {
  fs::create_directories(p("notes"));
  auto made = create(h("notes"), "  Ideas  ");
  ASSERT_TRUE(made) << made.error();
  // Comparing the dumped text checks the values and the key order together.
  EXPECT_EQ(
      made->dump(),
      Record({{"path", h("notes/Ideas.md")}, {"type", "file"}, {"name", "Ideas.md"}, {"ok", true}})
          .dump());
  EXPECT_EQ(read_text(p("notes/Ideas.md")), "# Ideas\n\n");

  struct Case {
    std::string name;
    std::string file;
    std::string text;
  };
  // Separators become dashes, an existing markdown ending is kept whatever its case, and any other
  // ending gets .md added. The heading is the final name without its markdown ending. The last
  // case shows that trimming also covers white space outside ASCII.
  const Case cases[] = {
      {"Q3/plan", "Q3-plan.md", "# Q3-plan\n\n"},
      {"a\\b", "a-b.md", "# a-b\n\n"},
      {"notes.MD", "notes.MD", "# notes\n\n"},
      {"data.txt", "data.txt.md", "# data.txt\n\n"},
      {"\xC2\xA0spaced\xE3\x80\x80", "spaced.md", "# spaced\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = create(h("notes"), c.name);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["name"], c.file);
    EXPECT_EQ(read_text(p("notes/" + c.file)), c.text);
  }
  // Empty content differs from absent content: no heading is written.
  ASSERT_TRUE(create(h("notes"), "empty", std::nullopt, ""));
  EXPECT_EQ(read_text(p("notes/empty.md")), "");
  // An unfamiliar type is treated as a note.
  ASSERT_TRUE(create(h("notes"), "given", "note", "body"));
  EXPECT_EQ(read_text(p("notes/given.md")), "body");

  // "Ideas" becomes Ideas.md, which the first step made, so the request is refused and the old
  // text must survive.
  EXPECT_EQ(create(h("notes"), "Ideas", std::nullopt, "clobber?").error(), kExists);
  EXPECT_EQ(read_text(p("notes/Ideas.md")), "# Ideas\n\n");
  EXPECT_EQ(create(h("notes"), "   ").error(), "Name required.");
  EXPECT_EQ(create("/etc", "x").error(), kOutside);
  EXPECT_EQ(create(h("nowhere"), "x").error(), norva::io_error_text(ENOENT));

  // A dangling link cannot be checked where it leads, so its name is refused and kept.
  fs::create_symlink(p("gone.md"), p("notes/dangling.md"));
  EXPECT_EQ(create(h("notes"), "dangling").error(), kOutside);
  EXPECT_TRUE(fs::is_symlink(p("notes/dangling.md")));
}

TEST_F(FileOps, CreateEntryFolders) {
  fs::create_directories(p("notes"));
  // The content argument has no effect for a folder, and no .md is added to the name.
  auto made = create(h("notes"), "Archive", "folder", "ignored");
  ASSERT_TRUE(made);
  EXPECT_EQ((*made)["type"], "folder");
  EXPECT_EQ((*made)["name"], "Archive");
  EXPECT_TRUE(fs::is_directory(p("notes/Archive")));
  EXPECT_EQ(create(h("notes"), "Archive", "folder").error(), kExists);
  EXPECT_EQ(create(h("nowhere"), "Archive", "folder").error(), norva::io_error_text(ENOENT));
  // The name ".." contains no separator, so cleaning leaves it as it is; the request ends like one
  // for a taken name.
  EXPECT_EQ(create(h("notes"), "..", "folder").error(), kExists);
}

TEST_F(FileOps, Rename) {
  write_text(p("notes/a.md"), "A");
  write_text(p("notes/c.md"), "C");
  write_text(p("notes/plan.xlsx"), "X");
  write_text(p("notes/README"), "R");
  fs::create_directories(p("notes/Archive"));

  // The typed name has no ending, so the file keeps its .md.
  auto renamed = op("rename", h("notes/a.md"), "b");
  ASSERT_TRUE(renamed) << renamed.error();
  EXPECT_EQ(renamed->dump(),
            Record({{"path", h("notes/b.md")}, {"name", "b.md"}, {"ok", true}}).dump());
  EXPECT_EQ(read_text(p("notes/b.md")), "A");

  // "b" also becomes b.md, the name the file already has. That is a success with a null name, not
  // a collision.
  auto same = op("rename", h("notes/b.md"), "b");
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)["path"], h("notes/b.md"));
  EXPECT_TRUE((*same)["name"].is_null());

  // After the refusal both files must still hold their own text.
  EXPECT_EQ(op("rename", h("notes/b.md"), "c").error(), kExists);
  EXPECT_EQ(read_text(p("notes/c.md")), "C");
  EXPECT_EQ(read_text(p("notes/b.md")), "A");

  struct Case {
    std::string from, name, to;
  };
  // The cases depend on each other and must run in this order: plan.xlsx becomes Budget.xlsx, then
  // Sheet.xlsx, then Sheet.md, and README becomes Intro.md, then x-y.md.
  const Case cases[] = {
      {"notes/Archive", "Old archive", "notes/Old archive"},
      {"notes/README", "Intro", "notes/Intro.md"},
      {"notes/plan.xlsx", "Budget", "notes/Budget.xlsx"},
      {"notes/Budget.xlsx", "Sheet.xlsx", "notes/Sheet.xlsx"},
      {"notes/Sheet.xlsx", "Sheet.md", "notes/Sheet.md"},
      {"notes/Intro.md", "x/y", "notes/x-y.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = op("rename", h(c.from), c.name);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["path"], h(c.to));
    EXPECT_TRUE(fs::exists(p(c.to)));
    EXPECT_FALSE(fs::exists(p(c.from)));
  }
  // The cases above renamed the first plan.xlsx away, so it is made again.
  write_text(p("notes/plan.xlsx"), "X");
  auto own = op("rename", h("notes/plan.xlsx"), "plan.xlsx");
  ASSERT_TRUE(own);
  EXPECT_TRUE((*own)["name"].is_null());
  EXPECT_EQ(op("rename", h("notes/plan.xlsx"), " ").error(), "Name required.");
  // An absent name is answered like a blank one.
  EXPECT_EQ(op("rename", h("notes/plan.xlsx")).error(), "Name required.");
}

TEST_F(FileOps, Move) {
  write_text(p("notes/a.md"), "A");
  write_text(p("other/a.md"), "other A");
  write_text(p("notes/file.txt"), "F");
  fs::create_directories(p("dest"));

  auto moved = op("move", h("notes/a.md"), std::nullopt, h("dest"));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->dump(),
            Record({{"path", h("dest/a.md")}, {"name", "a.md"}, {"ok", true}}).dump());
  EXPECT_EQ(read_text(p("dest/a.md")), "A");

  // The file is already in dest after the first move, so nothing changes and the name is null.
  auto stay = op("move", h("dest/a.md"), std::nullopt, h("dest"));
  ASSERT_TRUE(stay);
  EXPECT_EQ((*stay)["path"], h("dest/a.md"));
  EXPECT_TRUE((*stay)["name"].is_null());

  // Uses a different file with the same name, so dest/a.md must keep the text "A".
  EXPECT_EQ(op("move", h("other/a.md"), std::nullopt, h("dest")).error(),
            "A file or folder with that name already exists there.");
  EXPECT_EQ(read_text(p("dest/a.md")), "A");
  EXPECT_EQ(op("move", h("notes/file.txt"), std::nullopt, h("notes/file.txt")).error(),
            "Destination is not a folder.");
  // Without a dir the destination is an empty path, hence the path check's own message.
  EXPECT_EQ(op("move", h("notes/file.txt")).error(), "path required");
  EXPECT_EQ(op("move", h("notes/file.txt"), std::nullopt, "/tmp").error(), kOutside);
  EXPECT_EQ(op("move", h("notes/file.txt"), std::nullopt, h("nowhere")).error(),
            norva::io_error_text(ENOENT));
  // The target would be notes/notes, which is free, so the refusal comes from the rename itself.
  EXPECT_EQ(op("move", h("notes"), std::nullopt, h("notes")).error(), norva::io_error_text(EINVAL))
      << "a folder into itself";
  EXPECT_TRUE(fs::is_directory(p("notes")));
}

TEST_F(FileOps, Duplicate) {
  write_text(p("docs/report.pdf"), "PDF");
  ::chmod(h("docs/report.pdf").c_str(), 0604);
  write_text(p("docs/Makefile"), "all:");
  // The same source is duplicated each time, and the copies from earlier rounds push the number
  // up.
  for (const char* expected : {"report copy.pdf", "report copy 2.pdf", "report copy 3.pdf"}) {
    auto r = op("duplicate", h("docs/report.pdf"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["name"], expected);
    EXPECT_EQ(read_text(p(std::string("docs/") + expected)), "PDF");
  }
  struct stat st {};
  ::stat(h("docs/report copy.pdf").c_str(), &st);
  // 0604 shows that the mode was copied: creation with 0666 under a umask of 022 would give 0644.
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ((*op("duplicate", h("docs/Makefile")))["name"], "Makefile copy");
  EXPECT_EQ(op("duplicate", h("docs")).error(), "Only files can be duplicated.");
  // The full listing also shows that no scratch file is left. "report copy 2.pdf" sorts before
  // "report copy.pdf" because a space comes before a dot.
  EXPECT_EQ(listing("docs"),
            (std::vector<std::string>{"Makefile", "Makefile copy", "report copy 2.pdf",
                                      "report copy 3.pdf", "report copy.pdf", "report.pdf"}));
}

TEST_F(FileOps, ActionsAndMissingSources) {
  write_text(p("notes/a.md"), "A");
  // Action words are case-sensitive, so "Rename" is unknown.
  EXPECT_EQ(op("Rename", h("notes/a.md"), "b").error(), "Unknown action.");
  EXPECT_EQ(op("copy", h("notes/a.md")).error(), "Unknown action.");
  EXPECT_EQ(op("copy", h("notes/missing.md")).error(), norva::io_error_text(ENOENT))
      << "the system's text first";
  // The path check refuses this before the action is reached.
  EXPECT_EQ(op("delete", "/etc/hostname").error(), kOutside);
  EXPECT_EQ(op("delete", "").error(), "path required");
}

TEST_F(FileOps, DeleteMovesToTheTrash) {
  write_text(p("notes/gone.md"), "bye");
  auto r = op("delete", h("notes/gone.md"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["path"], h("notes/gone.md"));
  EXPECT_TRUE((*r)["name"].is_null());
  EXPECT_FALSE(fs::exists(p("notes/gone.md")));
  // Kept in the Trash that GLib uses for this process, never unlinked.
  fs::path trashed = fs::path(g_get_user_data_dir()) / "Trash/files/gone.md";
  EXPECT_EQ(read_text(trashed), "bye");
  // Removes the file again so that it does not keep the name gone.md taken in that Trash.
  fs::remove(trashed);
}

TEST_F(FileOps, RevealPath) {
  // A missing path already fails in realpath, so the test never gets as far as asking for the file
  // to be shown.
  Json missing = reveal_path(h("nothing-here"));
  EXPECT_EQ(missing, (Json{{"error", norva::io_error_text(ENOENT)}, {"ok", false}}));
}

TEST_F(FileOps, RecordArguments) {
  // dir is read before name, so its absence is what gets reported.
  EXPECT_EQ(CreateArgs::from_json(Json{{"name", "x"}}).error(), "missing field `dir`");
  EXPECT_EQ(CreateArgs::from_json(Json{{"dir", "d"}, {"name", 5}}).error(),
            "invalid type: integer, expected a string");
  // A null type counts as absent, and the unknown key is ignored.
  auto args =
      CreateArgs::from_json(Json{{"dir", "d"}, {"name", "n"}, {"type", nullptr}, {"extra", 1}});
  ASSERT_TRUE(args);
  EXPECT_FALSE(args->type);
  EXPECT_EQ(FileOpArgs::from_json(Json{{"path", "p"}}).error(), "missing field `action`");
  EXPECT_EQ(FileOpArgs::from_json(Json{{"action", "move"}, {"path", "p"}, {"dir", true}}).error(),
            "invalid type: boolean, expected a string");
}

}  // namespace
}  // namespace fsx
