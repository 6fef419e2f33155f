/*
 * Drives the updater against real folders in a temporary home, with packages written by libarchive
 * on the spot, so that hostile and damaged ones can be made as easily as good ones. Most tests lay
 * down an old tree, write a package beside it, call `install` or one of its parts, and then judge
 * the result by what the disk holds and by the exact error text. Two fixed maps of path to content
 * decide whether a tree counts as old or new. The step hook records the order of the steps in one
 * test and kills a forked child at a chosen step in another.
 */
#include "update/updater_install.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "testing/temp_home.h"

namespace update::update_install {
namespace {

using testing_support::read_text;
using testing_support::write_text;

// Order matters in a list of these, since it becomes the order in the archive: a hard link needs
// its file before it, and the later of two equal names is the one refused.
struct Entry {
  std::string name;
  char kind;         // f file, x executable, d folder, l symbolic link, h hard link, p pipe
  std::string data;  // content or link target
};

// Names and targets go into the headers unchecked, which is what lets a test make an entry that
// climbs out. An ASSERT that fails here returns from this function only, and the calling test runs
// on.
void write_package(const fs::path& file, const std::vector<Entry>& entries) {
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    switch (e.kind) {
      case 'f':
      case 'x':
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, e.kind == 'x' ? 0755 : 0644);
        // A tar header carries the size ahead of the content, so it has to be set before the
        // header is written; content beyond the declared size would not be stored.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case 'd':
        archive_entry_set_filetype(entry, AE_IFDIR);
        archive_entry_set_perm(entry, 0755);
        break;
      case 'l':
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_perm(entry, 0777);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case 'h':
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The link target is what makes this a hard link; the regular file type alone would give
        // an empty file. No size is set, because no content follows.
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
      case 'p':
        archive_entry_set_filetype(entry, AE_IFIFO);
        archive_entry_set_perm(entry, 0644);
        break;
    }
    ASSERT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << e.name;
    if ((e.kind == 'f' || e.kind == 'x') && !e.data.empty())
      archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// What a tree holds: path -> content, or "-> target" for a link.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // With the error code, a root that does not exist gives an empty map instead of an exception,
  // which `state` relies on when the install folder is gone.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string rel = it->path().lexically_relative(root).string();
    // Links must be tested first: is_regular_file follows them, so "lib/norva/a" would be recorded
    // as the text "new a" instead of as a link. Folders are not recorded, so a stray empty one
    // does not show.
    if (it->is_symlink())
      out[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_regular_file())
      out[rel] = read_text(it->path());
  }
  return out;
}

// "lib/norva/x" has no counterpart in the new tree. An install that wrote over the old files
// instead of replacing the tree would leave it behind and match neither map.
const std::map<std::string, std::string> kOldTree = {
    {"bin/norva", "old program"}, {"share/norva/a.txt", "old a"}, {"lib/norva/x", "old x"}};
const std::map<std::string, std::string> kNewTree = {{"bin/norva", "new program"},
                                                     {"share/norva/a.txt", "new a"},
                                                     {"share/norva/b.txt", "new b"},
                                                     {"lib/norva/a", "-> ../../share/norva/a.txt"}};

// The names begin with "./" while the expected tree has none, so unpacking has to normalize them.
// "share/norva" and "lib/norva" have no folder entries, so missing parents must be created.
std::vector<Entry> new_package() {
  return {{"./", 'd', ""},
          {"./bin/", 'd', ""},
          {"./bin/norva", 'x', "new program"},
          {"./share/norva/a.txt", 'f', "new a"},
          {"./share/norva/b.txt", 'f', "new b"},
          {"./lib/norva/a", 'l', "../../share/norva/a.txt"}};
}

// `home` has to stay the first member, because the initializers of `root` and `package` call it.
// The root lies two levels down, so the staging and old folders land in "opt", inside the
// temporary home.
struct Installed {
  testing_support::TempHome home;
  fs::path root = home.path() / "opt" / "norva";
  fs::path package = home.path() / "update.tar.gz";
  Installed() {
    for (const auto& [name, content] : kOldTree) {
      fs::create_directories((root / name).parent_path());
      write_text(root / name, content);
    }
    // Mode 0700 differs from the 0755 in the package, so finding 0755 after an install shows that
    // the mode came from the package.
    fs::permissions(root / "bin" / "norva", fs::perms::owner_all);
  }
  // Whole maps are compared, so one missing, extra or changed file is enough to make a tree
  // "broken". "missing" means that the folder itself is gone.
  std::string state() const {
    auto tree = tree_of(root);
    if (tree == kOldTree) return "old";
    if (tree == kNewTree) return "new";
    return fs::exists(root) ? "broken" : "missing";
  }
  bool leftovers() const {
    return fs::exists(staging_folder(root)) || fs::exists(old_folder(root));
  }
};

TEST(UpdateInstall, SwapsInTheNewTreeAndRemovesTheOld) {
  for (Swap swap : {Swap::exchange, Swap::two_renames}) {
    Installed t;
    write_package(t.package, new_package());
    std::vector<std::string> steps;
    auto done = install(
        t.package, t.root, [&](std::string_view s) { steps.emplace_back(s); }, swap);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(t.state(), "new");
    EXPECT_FALSE(t.leftovers());
    EXPECT_TRUE(fs::status(t.root / "bin" / "norva").permissions() == fs::perms(0755));
    EXPECT_TRUE(fs::status(t.root / "share/norva/a.txt").permissions() == fs::perms(0644));
    std::vector<std::string> expected =
        swap == Swap::exchange
            ? std::vector<std::string>{"unpacked", "swapped", "cleaned"}
            : std::vector<std::string>{"unpacked", "moved aside", "moved in", "cleaned"};
    EXPECT_EQ(steps, expected);
  }
}

// The install runs in a child process that is killed by SIGKILL right after one step; what the
// disk holds then is what a crash or a power cut at that moment would leave. A death test's suite
// runs before the others, while the process has no other thread that its fork could copy
// half-way through a lock.
TEST(UpdateInstallDeathTest, AProcessKilledBetweenStepsLeavesAWholeTree) {
  // The rows stop after each step that the swap test above expects of the two ways. Only "moved
  // aside" leaves no install folder: the old tree has been renamed away and the new one is not in
  // yet.
  struct Case {
    Swap swap;
    const char* step;
    const char* left;  // what the install folder holds right after the kill
  } cases[] = {
      {Swap::exchange, "unpacked", "old"},
      {Swap::exchange, "swapped", "new"},
      {Swap::exchange, "cleaned", "new"},
      {Swap::two_renames, "unpacked", "old"},
      {Swap::two_renames, "moved aside", "missing"},
      {Swap::two_renames, "moved in", "new"},
      {Swap::two_renames, "cleaned", "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    Installed t;
    write_package(t.package, new_package());
    std::string stop = c.step;
    // The child shares the disk with this process but not its memory, so the checks below read the
    // disk. If the named step never comes, the child ends through _Exit(0), which is no death by
    // SIGKILL, and the expectation fails.
    EXPECT_EXIT(
        {
          (void)install(
              t.package, t.root,
              [&](std::string_view s) {
                // SIGKILL cannot be caught, so no destructor or cleanup code of the child gets to
                // tidy the folders first.
                if (s == stop) ::kill(::getpid(), SIGKILL);
              },
              c.swap);
          std::_Exit(0);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(t.state(), c.left);
    // The old tree waits whole beside the folder until the next start of an install.
    if (std::string(c.left) == "missing") {
      EXPECT_EQ(tree_of(old_folder(t.root)), kOldTree);
    }
    recover(t.root);
    // Recovery goes back, not forward: after "moved aside" the old tree returns although the new
    // one was already unpacked. In the other rows the install folder keeps what it had.
    EXPECT_EQ(t.state(), std::string(c.left) == "missing" ? "old" : c.left);
    EXPECT_FALSE(t.leftovers());
    // And the next attempt goes through.
    auto again = install(t.package, t.root, {}, c.swap);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(t.state(), "new");
  }
}

TEST(UpdateInstall, RefusesUnsafeEntriesAndChangesNothing) {
  // The messages quote the name at fault, which is not always that of the last entry: a hard link
  // with a bad target is reported by its target, and "lib/dir/x" by the link "lib/dir" it would
  // pass through. In "links that escape only together", "lib/here/../.." read as text ends at the
  // package root, but "lib/here" is "lib" itself, so on disk the path ends one level above the
  // root.
  struct Case {
    const char* why;
    std::vector<Entry> extra;
    const char* expected;
  } cases[] = {
      {"absolute name",
       {{"/etc/norva-owned", 'f', "x"}},
       "The update package has an unsafe entry \"/etc/norva-owned\": an absolute name."},
      {"leading ..",
       {{"../outside", 'f', "x"}},
       "The update package has an unsafe entry \"../outside\": a \"..\" component."},
      {"inner ..",
       {{"share/../../outside", 'f', "x"}},
       "The update package has an unsafe entry \"share/../../outside\": a \"..\" component."},
      {"absolute link",
       {{"lib/passwd", 'l', "/etc/passwd"}},
       "The update package has an unsafe entry \"lib/passwd\": a link that leads out of the "
       "package."},
      {"link climbing out",
       {{"lib/up", 'l', "../../outside"}},
       "The update package has an unsafe entry \"lib/up\": a link that leads out of the package."},
      {"links that escape only together",
       {{"lib/here", 'l', "."}, {"lib/esc", 'l', "here/../.."}},
       "The update package has an unsafe entry \"lib/esc\": a link that leads out of the "
       "package."},
      {"file written through a link",
       {{"lib/dir", 'l', "../share"}, {"lib/dir/x", 'f', "x"}},
       "The update package has an unsafe entry \"lib/dir\": a second entry of the same name."},
      {"hard link to an outside file",
       {{"lib/h", 'h', "/etc/passwd"}},
       "The update package has an unsafe entry \"/etc/passwd\": an absolute name."},
      {"hard link climbing out",
       {{"lib/h", 'h', "../outside"}},
       "The update package has an unsafe entry \"../outside\": a \"..\" component."},
      {"hard link to nothing",
       {{"lib/h", 'h', "lib/none"}},
       "The update package has an unsafe entry \"lib/h\": a hard link to something that is not "
       "a file before it."},
      {"named pipe",
       {{"lib/pipe", 'p', ""}},
       "The update package has an unsafe entry \"lib/pipe\": neither a file, a folder nor a "
       "link."},
      {"same name twice",
       {{"share/norva/b.txt", 'f', "again"}},
       "The update package has an unsafe entry \"share/norva/b.txt\": a second entry of the same "
       "name."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Installed t;
    // Staging lies beside the root, in "opt", so "../outside" taken from there would land at
    // exactly this path.
    fs::path outside = t.home.path() / "opt" / "outside";
    auto entries = new_package();
    // The bad entries come after a complete good package, so files are already staged when the
    // refusal happens, and the check for leftovers has something to catch.
    entries.insert(entries.end(), c.extra.begin(), c.extra.end());
    write_package(t.package, entries);
    auto refused = install(t.package, t.root);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.expected);
    EXPECT_EQ(t.state(), "old");
    EXPECT_FALSE(t.leftovers());
    EXPECT_FALSE(fs::exists(outside));
  }
}

// A package whose one file says it holds `size` bytes, with only a little of it behind the
// header: enough for anything that reads headers, damaged for anything that unpacks it all. The
// tar stream is made unblocked into a small buffer (the padding of the declared size does not
// fit and is never made), then gzipped as it is.
void write_declaring(const fs::path& file, la_int64_t size) {
  std::vector<char> tar(64 * 1024);
  size_t used = 0;
  struct archive* t = archive_write_new();
  // A size of 8 GiB or more does not fit the plain tar size field; this format adds an extended
  // header for it, which the free-space case may need.
  archive_write_set_format_pax_restricted(t);
  // Without blocking, the header goes to the buffer as soon as it is written and is counted in
  // `used`, even though finishing the archive fails later.
  archive_write_set_bytes_per_block(t, 0);
  ASSERT_EQ(archive_write_open_memory(t, tar.data(), tar.size(), &used), ARCHIVE_OK);
  struct archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "bin/norva");
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0755);
  archive_entry_set_size(entry, size);
  ASSERT_EQ(archive_write_header(t, entry), ARCHIVE_OK);
  archive_entry_free(entry);
  archive_write_free(t);  // its padding does not fit: only the header and a little data are kept
  ASSERT_GT(used, 0u);

  struct archive* g = archive_write_new();
  archive_write_add_filter_gzip(g);
  // The raw format adds no framing of its own, so the file is just the gzipped tar bytes. It takes
  // a single entry, which must be a regular file.
  archive_write_set_format_raw(g);
  ASSERT_EQ(archive_write_open_filename(g, file.c_str()), ARCHIVE_OK);
  struct archive_entry* raw = archive_entry_new();
  archive_entry_set_filetype(raw, AE_IFREG);
  ASSERT_EQ(archive_write_header(g, raw), ARCHIVE_OK);
  archive_write_data(g, tar.data(), used);
  archive_entry_free(raw);
  archive_write_close(g);
  archive_write_free(g);
}

TEST(UpdateInstall, APackageLargerThanTheTreeCouldGrowIsRefusedBeforeItIsWritten) {
  // Twice the tree plus 256 MiB: 0 gives 256 MiB and 100 MiB gives 456 MiB. 3 GiB would give 6.25
  // GiB and 9 GiB more still, so both stop at 4 GiB.
  EXPECT_EQ(unpack_bound(0), std::uint64_t(256) << 20);
  EXPECT_EQ(unpack_bound(std::uint64_t(100) << 20), std::uint64_t(456) << 20);
  EXPECT_EQ(unpack_bound(std::uint64_t(3) << 30), std::uint64_t(4) << 30);
  EXPECT_EQ(unpack_bound(std::uint64_t(9) << 30), std::uint64_t(4) << 30);

  Installed t;
  EXPECT_EQ(tree_bytes(t.root), std::string("old programold aold x").size());
  // Past the bound: refused at its header, with nothing staged and the old tree in place.
  write_declaring(t.package, la_int64_t(300) << 20);
  auto refused = install(t.package, t.root);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The update package is too large.");
  EXPECT_EQ(t.state(), "old");
  EXPECT_FALSE(t.leftovers());

  // More than the disk holds, within the bound.
  struct statvfs fsinfo {};
  ASSERT_EQ(::statvfs(t.home.path().c_str(), &fsinfo), 0);
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize, so the product is in
  // bytes.
  std::uint64_t free_bytes = std::uint64_t(fsinfo.f_bavail) * fsinfo.f_frsize;
  // The extra 1 GiB keeps the declared size above the free space even if other processes release
  // some disk before the check.
  write_declaring(t.package, static_cast<la_int64_t>(free_bytes + (std::uint64_t(1) << 30)));
  // With the largest possible bound, only the lack of free space can cause the refusal.
  auto full = check_room(t.package, t.home.path(), UINT64_MAX);
  ASSERT_FALSE(full);
  EXPECT_NE(full.error().find("There is not enough free space to install the update"),
            std::string::npos)
      << full.error();

  // The bound holds while unpacking too, whatever the headers said.
  write_package(t.package, {{"bin/norva", 'x', std::string(5000, 'x')}});
  // The bound is inclusive: 5000 bytes pass at 5000 and are refused at 4999.
  EXPECT_TRUE(check_room(t.package, t.home.path(), 5000));
  ASSERT_TRUE(fs::create_directory(t.home.path() / "small"));
  // Called directly, without `check_room` before it, so the refusal has to come from the limit
  // inside `unpack`.
  auto cut = unpack(t.package, t.home.path() / "small", 4999);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "The update package is too large.");
  EXPECT_FALSE(check_room(t.package, t.home.path(), 4999));
}

TEST(UpdateInstall, KeepsSafeLinksAndRefusesPackagesThatAreNoTree) {
  Installed t;
  auto entries = new_package();
  // The target is written without the "./" that the file's own entry has, so the two must be
  // matched by normalized name.
  entries.push_back({"lib/same", 'h', "share/norva/b.txt"});
  // A symbolic link is judged by where it leads, not by whether something is there:
  // "lib/later/file" stays inside the tree, so the link is kept. A hard link to nothing is
  // refused.
  entries.push_back({"lib/dangling", 'l', "later/file"});
  write_package(t.package, entries);
  // `unpack` does not create its target folder; the caller must, as the second attempt does.
  auto done = unpack(t.package, t.home.path() / "plain");
  ASSERT_FALSE(done) << "the folder does not exist yet";
  fs::create_directories(t.home.path() / "plain");
  done = unpack(t.package, t.home.path() / "plain");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(read_text(t.home.path() / "plain/lib/same"), "new b");
  EXPECT_EQ(fs::read_symlink(t.home.path() / "plain/lib/dangling"), "later/file");

  // `bytes` is written as the whole package file only when `entries` is empty. Kind 'f' gives mode
  // 0644, so a program that cannot be run is reported just like a missing one.
  struct Case {
    const char* why;
    std::string bytes;
    std::vector<Entry> entries;
    const char* expected;
  } cases[] = {
      {"not an archive", "just text", {}, "The update package is not a .tar.gz file."},
      {"no program", "", {{"share/norva/a.txt", 'f', "x"}}, "The update package has no bin/norva."},
      {"program not executable",
       "",
       {{"bin/norva", 'f', "x"}},
       "The update package has no bin/norva."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.entries.empty())
      write_text(t.package, c.bytes);
    else
      write_package(t.package, c.entries);
    auto refused = install(t.package, t.root);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.expected);
    EXPECT_EQ(t.state(), "old");
    EXPECT_FALSE(t.leftovers());
  }
}

TEST(UpdateInstall, FindsTheTreeAndLeavesAPackageManagersInstallAlone) {
  EXPECT_EQ(*install_root_of("/home/u/.local/opt/norva/bin/norva"), "/home/u/.local/opt/norva");
  // The executable's folder is "build", not "bin", so there is no install tree to name, and the
  // error says where the program runs from.
  auto build_tree = install_root_of("/home/u/src/norva/build/norva");
  ASSERT_FALSE(build_tree);
  EXPECT_NE(build_tree.error().find("runs from /home/u/src/norva/build"), std::string::npos);
  // The root here would be "/", which is never accepted as an install folder.
  EXPECT_FALSE(install_root_of("/bin/norva"));

  Installed t;
  fs::path dpkg = t.home.path() / "dpkg-info";
  fs::create_directories(dpkg);
  fs::path exe = t.root / "bin" / "norva";
  // Neither file may count as ownership: the first is a list without this executable, the second
  // names it but does not end in ".list".
  write_text(dpkg / "other.list", "/usr/bin/other\n");
  write_text(dpkg / "notes.md5sums", exe.string() + "\n");
  EXPECT_TRUE(check_replaceable(t.root, exe, dpkg));
  write_text(dpkg / "norva.list", "/.\n" + t.root.string() + "\n" + exe.string() + "\n");
  auto owned = check_replaceable(t.root, exe, dpkg);
  ASSERT_FALSE(owned);
  EXPECT_EQ(owned.error(),
            "Norva was installed by your package manager, so it updates through it: run your "
            "system's software updates (for example: sudo apt update && sudo apt upgrade).");
}

TEST(UpdateInstall, ReplacesOnlyAFolderThatHoldsNorvaAlone) {
  // Each refused row adds a single foreign file to bin/norva, and that one is enough. The desktop
  // entry and icon rows differ from the accepted one by file name only, so sharing the folder
  // "share/applications" is not itself a reason to refuse.
  struct Case {
    const char* why;
    std::vector<std::string> files;
    bool replaceable;
  } cases[] = {
      {"a tree of its own", {"bin/norva", "bin/norva-node", "share/norva/tovak/server.js"}, true},
      {"with its desktop entry and icon",
       {"bin/norva", "share/applications/norva.desktop",
        "share/icons/hicolor/scalable/apps/norva.svg"},
       true},
      {"a shared prefix's other program", {"bin/norva", "bin/python3"}, false},
      {"other programs' data", {"bin/norva", "share/fonts/a.ttf"}, false},
      {"another desktop entry", {"bin/norva", "share/applications/editor.desktop"}, false},
      {"another icon", {"bin/norva", "share/icons/hicolor/scalable/apps/editor.svg"}, false},
      {"a folder of the user's", {"bin/norva", "notes/todo.md"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    testing_support::TempHome home;
    fs::path root = home.path() / "prefix";
    for (const auto& f : c.files) {
      fs::create_directories((root / f).parent_path());
      write_text(root / f, "x");
    }
    // The dpkg folder named here does not exist, which must count as no package owning the tree,
    // or the accepted rows would fail.
    auto result = check_replaceable(root, root / "bin" / "norva", home.path() / "no-dpkg");
    EXPECT_EQ(result.ok(), c.replaceable) << (result ? "" : result.error());
    if (!c.replaceable) {
      EXPECT_EQ(result.error(), "Norva shares its install folder " + root.string() +
                                    " with other programs, so it cannot replace it with an "
                                    "update. Install the new version the way you installed this "
                                    "one.");
    }
  }
}

TEST(UpdateInstall, LeavesATreeTheUserCannotWriteAlone) {
  // Permission bits do not hold root back, so the folder locked below would still be writable.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  Installed t;
  fs::path dpkg = t.home.path() / "dpkg-info";
  fs::path exe = t.root / "bin" / "norva";
  // The parent is locked, not the tree: renaming a folder in or out needs write permission on the
  // folder that holds it, so a writable root alone is not enough.
  fs::permissions(t.root.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto locked = check_replaceable(t.root, exe, dpkg);
  // Restored before the assertions, because a failing ASSERT leaves the test at once, and nothing
  // inside a read-only folder could then be deleted by an ordinary user.
  fs::permissions(t.root.parent_path(), fs::perms::owner_all);
  ASSERT_FALSE(locked);
  EXPECT_NE(locked.error().find("you cannot write to " + t.root.parent_path().string()),
            std::string::npos);
}

}  // namespace
}  // namespace update::update_install
