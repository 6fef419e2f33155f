/*
 * Replaces an installed tree with the one in a downloaded .tar.gz. install_root_of and
 * check_replaceable tell whether this copy may be replaced, and install does the work: it repairs
 * what an interrupted run left, sizes the package, unpacks it into a hidden folder beside the
 * root, swaps the two trees and deletes the old one. unpack treats entry names and links as
 * hostile and accepts only files, folders and links that stay inside. The package is read twice,
 * first for its declared sizes and then for its data, under the same byte limit.
 */
#include "update/updater_install.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/archive_library.h"
namespace update::update_install {

namespace {

// An install tree is tens of megabytes; these bounds only stop a package built to fill the disk.
constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t(4) << 30;
constexpr std::size_t kMaxEntries = 200000;
// A new version may grow, but not past twice the tree it replaces and this much more.
constexpr std::uint64_t kGrowthBytes = std::uint64_t(256) << 20;
// Free space kept beyond the new tree, so that an update never fills the disk to the last byte.
constexpr std::uint64_t kSpareBytes = std::uint64_t(64) << 20;

// unique_ptr calls this only for a pointer that is not null, so a failed read_new needs no special
// case. `lib` is borrowed and must outlive the package.
struct ArchiveCloser {
  const ArchiveLibrary* lib;
  void operator()(struct archive* a) const { lib->read_free(a); }
};

// An open package keeps the library that reads it.
using Package = std::unique_ptr<struct archive, ArchiveCloser>;

const ArchiveLibrary& library_of(const Package& a) { return *a.get_deleter().lib; }

// A .tar.gz package opened for reading its entries in order.
norva::Result<Package> open_package(const fs::path& archive) {
  auto loaded = archive_library();
  if (!loaded) return norva::error("The update package could not be read: " + loaded.error());
  const ArchiveLibrary& ar = **loaded;
  Package a(ar.read_new(), ArchiveCloser{&ar});
  if (!a) return norva::error("The update package could not be read.");
  // Only the gzip filter and the tar format are turned on, so libarchive's other readers are never
  // tried on the file.
  ar.read_support_filter_gzip(a.get());
  ar.read_support_format_tar(a.get());
  if (ar.read_open_filename(a.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK)
    return norva::error("The update package is not a .tar.gz file.");
  return a;
}

// The package's next entry, or null after its last. The entries are counted, so that a package of
// endless tiny entries is refused like a large one.
norva::Result<struct archive_entry*> next_entry(const Package& package, std::size_t& entries) {
  const ArchiveLibrary& ar = library_of(package);
  struct archive* a = package.get();
  struct archive_entry* entry = nullptr;
  int rc = ar.read_next_header(a, &entry);
  if (rc == ARCHIVE_EOF) return static_cast<struct archive_entry*>(nullptr);
  // ARCHIVE_WARN still gives a usable entry; other results besides ARCHIVE_OK mean that reading
  // cannot go on.
  if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
    return norva::error("The update package is damaged: " + std::string(ar.error_string(a)));
  }
  // The caller holds the count and must start it at 0 for each pass. Entry 200000 is still taken
  // and entry 200001 is refused.
  if (++entries > kMaxEntries) return norva::error("The update package is too large.");
  return entry;
}

// Closes the descriptor on every way out of write_file. It cannot be copied, since two owners
// would close the same number twice.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

norva::Error unsafe(std::string_view name, std::string_view why) {
  return norva::error("The update package has an unsafe entry \"" + std::string(name) +
                      "\": " + std::string(why) + ".");
}

// The entry's name as a path inside the package, with "." parts and repeated slashes dropped;
// empty for the package's own top folder.
norva::Result<std::string> inner_name(std::string_view name) {
  if (name.empty()) return unsafe(name, "no name");
  if (name.front() == '/') return unsafe(name, "an absolute name");
  std::string out;
  std::size_t start = 0;
  // Splits at each slash: "./norva//bin/" gives "norva/bin". The parts "." and "" are skipped, so
  // a trailing slash changes nothing.
  while (start <= name.size()) {
    auto end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    // Refused wherever it stands, even in "a/../b", which would stay inside.
    if (part == "..") return unsafe(name, "a \"..\" component");
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  return out;
}

// Whether a link at `link` (a name inside the package) pointing at `target` stays inside, read
// without following anything on disk.
bool target_stays_inside(const std::string& link, std::string_view target) {
  // The parts of the link's folder and then of its target go on one stack, and ".." takes one off.
  // For "bin/x" to "../lib/y" the stack goes [bin], [], [lib], [lib, y], so it stays inside. With
  // "../../etc" the second ".." finds the stack empty and the link is refused.
  if (target.empty() || target.front() == '/') return false;
  std::vector<std::string_view> parts;
  // A link at the top of the package has an empty folder, so a leading ".." in its target leads
  // out at once.
  std::string_view folder =
      std::string_view(link).substr(0, link.rfind('/') == std::string::npos ? 0 : link.rfind('/'));
  auto push = [&](std::string_view path) {
    std::size_t start = 0;
    while (start <= path.size()) {
      auto end = path.find('/', start);
      if (end == std::string_view::npos) end = path.size();
      std::string_view part = path.substr(start, end - start);
      if (part == "..") {
        if (parts.empty()) return false;
        parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      start = end + 1;
    }
    return true;
  };
  return push(folder) && push(target);
}

// Compares part by part, not as text: "/a/bc" is not within "/a/b", while "/a/b" counts as within
// itself.
bool is_within(const fs::path& inside, const fs::path& folder) {
  auto f = folder.begin();
  auto i = inside.begin();
  for (; f != folder.end(); ++f, ++i) {
    if (i == inside.end() || *i != *f) return false;
  }
  return true;
}

// Makes each missing folder on the way to `name`, one part at a time from the top. An empty name,
// the parent of an entry at the top, makes nothing and succeeds.
norva::Result<void> make_folders(const fs::path& into, const std::string& name) {
  fs::path path = into;
  std::size_t start = 0;
  while (start < name.size()) {
    auto end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    path /= name.substr(start, end - start);
    // A name that already exists is not yet an error, since many entries share their folders; the
    // lstat below decides whether it will do.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
      return norva::error("The update could not be unpacked: " + std::string(std::strerror(errno)));
    // lstat does not follow a link, so a link to a folder is refused here and nothing gets created
    // through it.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return unsafe(name, "a folder that is also a file");
    start = end + 1;
  }
  return {};
}

std::string parent_of(const std::string& name) {
  auto slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// Writes the current entry's data to a new file. `total` runs on across all files of the package
// and counts the bytes as they come out of the archive, so the limit holds even if the headers
// gave smaller sizes or none.
norva::Result<void> write_file(const Package& package, const fs::path& path,
                               const std::string& name, mode_t mode, std::uint64_t& total,
                               std::uint64_t max_bytes) {
  // O_EXCL turns a repeated name into an error instead of overwriting the earlier file. The umask
  // may cut `mode` here, which is why fchmod sets it again at the end.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EEXIST) return unsafe(name, "a second entry of the same name");
    return norva::error("The update could not be unpacked: " + std::string(std::strerror(errno)));
  }
  Fd file(fd);
  const ArchiveLibrary& ar = library_of(package);
  struct archive* a = package.get();
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  std::uint64_t written = 0;
  while (true) {
    int rc = ar.read_data_block(a, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      return norva::error("The update package is damaged: " + std::string(ar.error_string(a)));
    // Added up before the block is written, so a block that passes the limit never reaches the
    // disk.
    total += size;
    if (total > max_bytes) return norva::error("The update package is too large.");
    const char* bytes = static_cast<const char*>(block);
    std::size_t left = size;
    auto at = static_cast<off_t>(offset);
    while (left > 0) {
      // Each block goes to its own offset, because a sparse file's blocks may leave gaps between
      // them; the gaps read as zeros.
      ssize_t put = ::pwrite(fd, bytes, left, at);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0)
        return norva::error("The update could not be unpacked: " +
                            std::string(std::strerror(errno)));
      bytes += put;
      left -= static_cast<std::size_t>(put);
      at += put;
    }
    // The furthest end so far: blocks of 4096 bytes at 0 and of 100 bytes at 8192 give 8292.
    written = std::max<std::uint64_t>(written, static_cast<std::uint64_t>(at));
  }
  // A sparse tail leaves the file short of its recorded size.
  if (::ftruncate(fd, static_cast<off_t>(written)) != 0 || ::fchmod(fd, mode) != 0 ||
      ::fsync(fd) != 0) {
    return norva::error("The update could not be unpacked: " + std::string(std::strerror(errno)));
  }
  return {};
}

// Syncing a folder makes the names in it durable, which syncing the files alone does not promise.
// This is best effort: a folder that cannot be opened is skipped without an error.
void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void sync_folders(const fs::path& root) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // is_directory follows links, so the second test keeps a link to a folder from being treated
    // as one.
    if (it->is_directory(ec) && !it->is_symlink(ec)) sync_folder(it->path());
  }
  sync_folder(root);
}

// Errors are dropped, so a caller cannot tell from this whether the tree is really gone.
void remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// A link whose target is missing still counts as existing, because the name is taken.
bool exists_no_follow(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Takes its reason from errno, so it must be called before another call changes errno, or after
// the caller has put the saved value back.
norva::Error io_failure(std::string_view what) {
  return norva::error("The update could not be installed: " + std::string(what) + ": " +
                      std::string(std::strerror(errno)));
}

// dpkg keeps one .list file for each package, with one installed path on each line. A line must
// equal a whole path, and a missing dpkg folder means not owned.
bool owned_by_dpkg(const fs::path& executable, const fs::path& dpkg_info) {
  std::error_code ec;
  std::vector<std::string> names = {executable.string()};
  auto resolved = fs::canonical(executable, ec);
  // The resolved path is looked for too, since dpkg may list the file under its real path while
  // Norva was started through a link.
  if (!ec && resolved != executable) names.push_back(resolved.string());
  for (fs::directory_iterator it(dpkg_info, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".list") continue;
    std::ifstream list(it->path());
    std::string line;
    while (std::getline(list, line)) {
      for (const auto& name : names) {
        if (line == name) return true;
      }
    }
  }
  return false;
}

// Whether every entry of `folder` is one of `names`; a missing folder holds nothing else.
bool holds_only(const fs::path& folder, std::initializer_list<std::string_view> names) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (std::find(names.begin(), names.end(), name) == names.end()) return false;
  }
  return true;
}

// A swap replaces the whole folder, so it must hold Norva alone: an install into a shared prefix
// such as ~/.local or /usr/local holds other programs' files beside it.
bool dedicated_to_norva(const fs::path& root) {
  // A folder that is missing passes. What lies inside lib/norva, share/norva and share/doc/norva
  // is not looked at, since those folders carry Norva's own name.
  if (!holds_only(root, {"bin", "share", "lib"}) ||
      !holds_only(root / "bin", {"norva", "norva-node"}) || !holds_only(root / "lib", {"norva"}) ||
      !holds_only(root / "share", {"norva", "applications", "icons", "metainfo", "doc"}) ||
      !holds_only(root / "share" / "applications", {"norva.desktop"}) ||
      !holds_only(root / "share" / "doc", {"norva"}) ||
      !holds_only(root / "share" / "metainfo", {"app.norva.Norva.metainfo.xml"})) {
    return false;
  }
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root / "share" / "icons", ec), end; !ec && it != end;
       it.increment(ec)) {
    // Theme and size folders may have any name, but each file must be called norva:
    // "hicolor/48x48/apps/norva.png" passes, "other.png" beside it does not.
    if (!it->is_directory(ec) && it->path().stem() != "norva") return false;
  }
  return true;
}

norva::Error no_room(std::uint64_t needed, std::uint64_t free_bytes) {
  return norva::error("There is not enough free space to install the update: it needs " +
                      std::to_string(needed >> 20) + " MB, and " +
                      std::to_string(free_bytes >> 20) + " MB are free.");
}

// What the package's headers say it holds, read before anything is written: a package that says
// it holds more than `max_bytes`, or more than `free_bytes` can take, is refused at that header,
// before its data is even inflated.
norva::Result<void> check_declared(const fs::path& archive, std::uint64_t max_bytes,
                                   std::uint64_t free_bytes) {
  auto a = NORVA_TRY(open_package(archive));
  const ArchiveLibrary& ar = library_of(a);
  std::uint64_t total = 0;
  std::size_t entries = 0;
  while (struct archive_entry* entry = NORVA_TRY(next_entry(a, entries))) {
    // Entries without a recorded size add nothing here; write_file counts their real bytes later.
    if (ar.entry_filetype(entry) == AE_IFREG && ar.entry_size_is_set(entry)) {
      la_int64_t size = ar.entry_size(entry);
      if (size > 0) total += static_cast<std::uint64_t>(size);
      if (total > max_bytes) return norva::error("The update package is too large.");
      // The spare space is part of the need: a package declaring 100 MB requires 164 MB free.
      if (total + kSpareBytes > free_bytes) return no_room(total + kSpareBytes, free_bytes);
    }
    if (ar.read_data_skip(a.get()) != ARCHIVE_OK) {
      return norva::error("The update package is damaged: " +
                          std::string(ar.error_string(a.get())));
    }
  }
  return {};
}

}  // namespace

// Adds up the lengths of regular files without following links. A root that is missing or cannot
// be read gives 0, and a walk that fails midway gives the sum so far.
std::uint64_t tree_bytes(const fs::path& root) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
      total += static_cast<std::uint64_t>(st.st_size);
  }
  return total;
}

std::uint64_t unpack_bound(std::uint64_t current_tree_bytes) {
  // The size is compared before it is doubled, so a huge value cannot overflow. A 40 MB tree
  // allows 2 * 40 + 256 = 336 MB; a 3 GB tree would allow 6.25 GB and is cut to 4 GB.
  std::uint64_t bound = current_tree_bytes > kMaxUnpackedBytes
                            ? kMaxUnpackedBytes
                            : 2 * current_tree_bytes + kGrowthBytes;
  return std::min(bound, kMaxUnpackedBytes);
}

norva::Result<void> check_room(const fs::path& archive, const fs::path& folder,
                               std::uint64_t max_bytes) {
  struct statvfs fsinfo {};
  // If the file system cannot be asked, this value stays and the free-space test never refuses;
  // the package limit still applies.
  std::uint64_t free_bytes = UINT64_MAX;
  if (::statvfs(folder.c_str(), &fsinfo) == 0)
    free_bytes = std::uint64_t(fsinfo.f_bavail) * std::uint64_t(fsinfo.f_frsize);
  return check_declared(archive, max_bytes, free_bytes);
}

// Reads the root off the path alone: "/opt/norva/bin/norva" gives "/opt/norva". "/bin/norva" is
// refused, because its root would be "/" and the swap would have to replace the whole system.
norva::Result<fs::path> install_root_of(const fs::path& executable) {
  fs::path folder = executable.parent_path();
  if (folder.filename() != "bin" || !folder.has_parent_path() || folder.parent_path() == "/") {
    return norva::error("This copy of Norva was not installed as an install tree (<folder>/bin/" +
                        executable.filename().string() +
                        "), so it cannot update itself; it runs from " + folder.string() + ".");
  }
  return folder.parent_path();
}

norva::Result<void> check_replaceable(const fs::path& root, const fs::path& executable,
                                      const fs::path& dpkg_info) {
  // Asked first, so that a packaged copy is sent to its package manager rather than told about
  // shared folders or missing rights.
  if (owned_by_dpkg(executable, dpkg_info)) {
    return norva::error(
        "Norva was installed by your package manager, so it updates through it: run your "
        "system's software updates (for example: sudo apt update && sudo apt upgrade).");
  }
  if (!dedicated_to_norva(root)) {
    return norva::error("Norva shares its install folder " + root.string() +
                        " with other programs, so it cannot replace it with an update. Install "
                        "the new version the way you installed this one.");
  }
  // The parent must be writable because the trees are renamed and the staging folder is made in
  // it, and the root because its old contents are deleted afterwards. AT_EACCESS asks for the
  // effective user, the one those calls will run as.
  for (const fs::path& folder : {root, root.parent_path()}) {
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0) {
      return norva::error("Norva cannot update itself: you cannot write to " + folder.string() +
                          ". Install the update with the account that installed Norva.");
    }
  }
  return {};
}

// Unpacks in three passes: files, folders and hard links in package order, then the symbolic
// links, then a check of where each link really leads. On an error it leaves what it has written
// so far in `into`, and the caller removes it.
norva::Result<void> unpack(const fs::path& archive, const fs::path& into, std::uint64_t max_bytes) {
  auto a = NORVA_TRY(open_package(archive));
  const ArchiveLibrary& ar = library_of(a);

  struct Link {
    std::string name;
    std::string target;
  };
  std::vector<Link> links;  // made last, so that nothing is written through one
  std::uint64_t total = 0;
  std::size_t entries = 0;
  while (struct archive_entry* entry = NORVA_TRY(next_entry(a, entries))) {
    const char* raw = ar.entry_pathname(entry);
    std::string shown = raw ? raw : "";
    auto name = NORVA_TRY(inner_name(shown));
    if (name.empty()) continue;  // the package's own top folder
    fs::path path = into / name;
    // Looked at before the entry's type, since a hard link brings a name to link to rather than
    // contents of its own.
    if (const char* hard = ar.entry_hardlink(entry)) {
      auto target = NORVA_TRY(inner_name(hard));
      struct stat st {};
      // The target must already be unpacked as a plain file. No symbolic link has been made yet,
      // so the path to it cannot lead out of `into`.
      if (target.empty() || ::lstat((into / target).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return unsafe(shown, "a hard link to something that is not a file before it");
      if (auto done = make_folders(into, parent_of(name)); !done)
        return std::move(done).take_error();
      if (::link((into / target).c_str(), path.c_str()) != 0)
        return unsafe(shown, "a second entry of the same name");
      continue;
    }
    switch (ar.entry_filetype(entry)) {
      case AE_IFDIR:
        if (auto done = make_folders(into, name); !done) return std::move(done).take_error();
        break;
      case AE_IFREG: {
        if (auto done = make_folders(into, parent_of(name)); !done)
          return std::move(done).take_error();
        // Only the question whether anyone may execute the file is taken from the package: 0700
        // becomes 0755 and 0600 becomes 0644. Set-user-ID and world-writable bits are dropped this
        // way.
        mode_t mode = (ar.entry_perm(entry) & 0111) ? 0755 : 0644;
        if (auto done = write_file(a, path, shown, mode, total, max_bytes); !done)
          return std::move(done).take_error();
        break;
      }
      case AE_IFLNK: {
        const char* target = ar.entry_symlink(entry);
        // This reads the target as text only; where the finished link leads is tested at the end.
        if (!target || !target_stays_inside(name, target))
          return unsafe(shown, "a link that leads out of the package");
        links.push_back({name, target});
        break;
      }
      // Devices, pipes and sockets end up here.
      default:
        return unsafe(shown, "neither a file, a folder nor a link");
    }
  }

  for (const auto& link : links) {
    // The folders are checked again for each link, because a link made a moment ago may now stand
    // where this one needs a folder. With links "a" and "a/b", the second is refused.
    if (auto done = make_folders(into, parent_of(link.name)); !done)
      return std::move(done).take_error();
    // symlink never replaces an existing name, so a link cannot take the place of an unpacked
    // file.
    if (::symlink(link.target.c_str(), (into / link.name).c_str()) != 0)
      return unsafe(link.name, "a second entry of the same name");
  }
  // Read one by one, the links stay inside; followed together they might not ("a" -> "b/..",
  // "b" -> "."). What the system resolves decides.
  std::error_code ec;
  // The folder is resolved too, since its own path may run through links and the results below are
  // fully resolved.
  fs::path folder = fs::canonical(into, ec);
  if (ec) return norva::error("The update could not be unpacked: " + ec.message());
  for (const auto& link : links) {
    // The weak form accepts a target that does not exist, so a dangling link is judged by where it
    // would lead.
    fs::path resolved = fs::weakly_canonical(into / link.name, ec);
    if (ec || !is_within(resolved, folder))
      return unsafe(link.name, "a link that leads out of the package");
  }
  // The files were synced as they were written. Syncing the folders before the swap keeps a crash
  // from leaving the new tree under the root's name with entries missing.
  sync_folders(into);
  return {};
}

// Beside the root, so that both lie in one parent folder and can be swapped by renaming:
// "/opt/norva" gives "/opt/.norva.update-new".
fs::path staging_folder(const fs::path& root) {
  return root.parent_path() / ("." + root.filename().string() + ".update-new");
}

fs::path old_folder(const fs::path& root) {
  return root.parent_path() / ("." + root.filename().string() + ".update-old");
}

// Clears up after a run that was cut short, and does nothing when there is nothing left over. If
// the root is missing and the old tree lies aside, that tree is renamed back. If the root is
// there, both side folders are leftovers: an unfinished unpacking, or the old tree after a swap
// that succeeded.
void recover(const fs::path& root) {
  fs::path old = old_folder(root);
  // Stopped between moving the old tree aside and moving the new one in.
  if (!exists_no_follow(root) && exists_no_follow(old)) {
    if (::rename(old.c_str(), root.c_str()) == 0) sync_folder(root.parent_path());
  }
  remove_tree(staging_folder(root));
  remove_tree(old);
}

// Until the swap the installed tree is left as it is, so a package that is refused costs only the
// staging folder. `after_step` may be empty; it hears "unpacked", then "swapped" or the pair
// "moved aside" and "moved in", then "cleaned".
norva::Result<void> install(const fs::path& archive, const fs::path& root,
                            const StepHook& after_step, Swap swap) {
  auto step = [&](std::string_view name) {
    if (after_step) after_step(name);
  };
  // Must come first: the root has to be back in place before its size is taken, and a leftover
  // staging folder would make the mkdir below fail.
  recover(root);
  fs::path staging = staging_folder(root);
  fs::path old = old_folder(root);
  fs::path parent = root.parent_path();
  // Sized against the tree it replaces and the free space, before one byte of it is written.
  std::uint64_t bound = unpack_bound(tree_bytes(root));
  if (auto room = check_room(archive, parent, bound); !room) return room;
  if (::mkdir(staging.c_str(), 0755) != 0) return io_failure("cannot make " + staging.string());
  auto unpacked = unpack(archive, staging, bound);
  if (unpacked) {
    struct stat st {};
    // lstat makes a link called bin/norva fail too: it must be a plain file that its owner may
    // execute, or the swap would leave nothing to start.
    if (::lstat((staging / "bin" / "norva").c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !(st.st_mode & S_IXUSR)) {
      unpacked = norva::error("The update package has no bin/norva.");
    }
  }
  if (!unpacked) {
    remove_tree(staging);
    return unpacked;
  }
  step("unpacked");

  bool exchanged = false;
  if (swap == Swap::exchange) {
    // Both names change in one step, so the root's name leads to a complete tree at every moment.
    // If the kernel or the file system does not support the exchange, the errors tested below let
    // the code fall through to two renames.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, root.c_str(), RENAME_EXCHANGE) == 0) {
      exchanged = true;
      sync_folder(parent);
      step("swapped");
    } else if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      // remove_tree may change errno, and io_failure reads it for the message.
      int saved = errno;
      remove_tree(staging);
      errno = saved;
      return io_failure("cannot swap in the new tree");
    }
  }
  if (!exchanged) {
    // The way in two steps. Between this rename and the next one the root does not exist; if the
    // process stops there, recover puts the old tree back on the next run.
    if (::rename(root.c_str(), old.c_str()) != 0) {
      int saved = errno;
      remove_tree(staging);
      errno = saved;
      return io_failure("cannot move the old tree aside");
    }
    // Makes the first rename durable before the second one starts, so that the two reach the disk
    // in this order.
    sync_folder(parent);
    step("moved aside");
    if (::rename(staging.c_str(), root.c_str()) != 0) {
      int saved = errno;
      // The root is missing at this point, so recover takes its first branch and renames the old
      // tree back before it clears the staging folder.
      recover(root);
      errno = saved;
      return io_failure("cannot move the new tree in");
    }
    sync_folder(parent);
    step("moved in");
  }
  // After an exchange the staging name holds the old tree.
  remove_tree(exchanged ? staging : old);
  step("cleaned");
  return {};
}

}  // namespace update::update_install
