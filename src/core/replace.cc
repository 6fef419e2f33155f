/*
 * Replaces a file by filling a scratch file beside it and renaming that over the target. The entry
 * points all reach replace_with, which creates the scratch file, settles its bits, has a callback
 * fill it, then finishes and publishes it. The first step that fails ends the run, and the
 * ScratchFile destructor removes what was made. Each publish also sweeps the folder, reading from
 * the scratch names which writers are gone.
 */
#include "core/replace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>

#include "core/fd.h"
#include "core/folder_entries.h"
#include "core/owner.h"
#include "core/text.h"

namespace norva {

namespace fs = std::filesystem;

namespace {

// Room for the pid and the mark within the 255 bytes of a file name.
constexpr std::size_t kMaxTargetPart = 200;
// Written by scratch_name and searched for by scratch_owner, so a change here stops the sweep from
// recognising files already on disk.
constexpr std::string_view kScratchMark = ".tmp-";
// A mark of this many hex digits names its owner: namespace (8), start time (12), counter (8).
constexpr std::size_t kOwnerMarkHex = 28;
// A writer writes its scratch file until it publishes it, so one whose owner cannot be judged
// (another namespace, an older name) is a leftover once untouched this long.
constexpr std::chrono::minutes kScratchIdle{15};

std::function<void()>& replace_interrupt() {
  static std::function<void()> hook;
  return hook;
}

// Keeps the names of one process apart, across its threads too; only the low 32 bits reach the
// name.
std::atomic<std::uint64_t> scratch_counter{0};

// Target "inbox.json", pid 2, namespace f0000173, start a1b2c and counter 7 give
// ".inbox.json.tmp-2-f00001730000000a1b2c00000007". The start time is cut to 48 bits so that it
// never outgrows its 12 digits, as scratch_owner reads the fields by position.
std::string scratch_name(std::string_view target) {
  Owner me = self_owner();
  char tail[64];
  std::snprintf(tail, sizeof tail, "%ld-%08x%012llx%08x", static_cast<long>(me.pid),
                static_cast<unsigned>(me.ns),
                static_cast<unsigned long long>(me.start & 0xffffffffffffULL),
                static_cast<unsigned>(scratch_counter.fetch_add(1) & 0xffffffffu));
  return "." + std::string(target.substr(0, kMaxTargetPart)) + std::string(kScratchMark) + tail;
}

// The caller passes at most 12 digits already checked by is_hex, so the value fits and the parse
// result needs no look.
std::uint64_t hex_value(std::string_view digits) {
  std::uint64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  return value;
}

// Whether the entry was last changed longer ago than a writer ever leaves its scratch file.
bool idle_long(int folder_fd, const char* name) {
  struct stat st {};
  // An entry that cannot be examined counts as recently changed, so the sweep leaves it.
  if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
  return std::chrono::system_clock::now() - changed > kScratchIdle;
}

void sync_folder(int folder_fd) {
  // Some file systems cannot sync a folder; the rename has happened all the same.
  ::fsync(folder_fd);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

norva::Error error_of(int err) { return norva::error(io_error_text(err)); }

// The scratch file's bits: exact ones, or those of the file it replaces (and its owner, where the
// system allows; another owner's file in the user's folder then keeps the user as owner).
int apply_mode(int folder_fd, std::string_view name, int scratch_fd, const FileMode& mode) {
  // openat applied the file-creation mask and fchmod does not: under mask 022, exact 0666 is
  // created as 0644 and becomes 0666 here.
  if (mode.exact) return ::fchmod(scratch_fd, *mode.exact & 07777) == 0 ? 0 : errno;
  struct stat old {};
  std::string target(name);
  // With no regular file there, the bits from create stay. A link is not followed, so the file it
  // points to lends neither bits nor owner.
  if (::fstatat(folder_fd, target.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode))
    return 0;
  if (::fchown(scratch_fd, old.st_uid, old.st_gid) != 0) {
    // Not ours to give away: the user stays the owner.
  }
  // Comes after fchown, which can clear the set-user-ID and set-group-ID bits.
  return ::fchmod(scratch_fd, old.st_mode & 07777) == 0 ? 0 : errno;
}

// A bare name such as "plan.md" has no parent path, so the current folder is opened.
Fd open_folder_of(const fs::path& target) {
  fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  return Fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// `fill` answers 0 or errno. The bits are settled before it writes any content, and finish syncs
// before the rename; otherwise a crash could leave the target's name on content that never reached
// the disk.
template <typename Fill>
norva::Result<void> replace_with(int folder_fd, std::string_view name, const FileMode& mode,
                                 Fill&& fill) {
  ScratchFile scratch;
  if (int err = scratch.create(folder_fd, name, mode.exact.value_or(mode.fresh)))
    return error_of(err);
  if (int err = apply_mode(folder_fd, name, scratch.fd(), mode)) return error_of(err);
  if (int err = fill(scratch)) return error_of(err);
  if (int err = scratch.finish()) return error_of(err);
  if (int err = scratch.publish_replacing(name)) return error_of(err);
  return {};
}

}  // namespace

// A published file has an empty name_, so only an unpublished one is unlinked. That goes through
// folder_, which the caller must keep open for as long as this object lives.
ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
}

// O_EXCL refuses a name already taken, and the next attempt draws a new counter. name_ is set only
// on success, so the destructor cannot remove a file that someone else created.
int ScratchFile::create(int folder_fd, std::string_view name, mode_t mode) {
  folder_ = folder_fd;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string candidate = scratch_name(name);
    fd_ = ::openat(folder_fd, candidate.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777);
    if (fd_ >= 0) {
      name_ = std::move(candidate);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int ScratchFile::write(std::string_view bytes) { return write_all(fd_, bytes); }

// Starts at the source's current position, without rewinding. A short read is written as it came;
// only a read of 0 bytes ends the copy.
int ScratchFile::copy_from(int source_fd) {
  std::string buffer(1 << 18, '\0');
  for (;;) {
    ssize_t got = ::read(source_fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    if (int err = write_all(fd_, std::string_view(buffer.data(), static_cast<std::size_t>(got))))
      return err;
  }
}

// When the sync fails, fd_ stays set and the destructor closes it. After close it is cleared even
// on an error, since Linux has released the number by then and a second close could hit another
// thread's file.
int ScratchFile::finish() {
  if (::fsync(fd_) != 0) return errno;
  int rc = ::close(fd_);
  fd_ = -1;
  return rc == 0 ? 0 : errno;
}

int ScratchFile::publish_replacing(std::string_view name) {
  std::string target(name);
  if (::renameat(folder_, name_.c_str(), folder_, target.c_str()) != 0) return errno;
  published();
  return 0;
}

// In the fallback both names briefly lead to the same file, until the scratch name is unlinked. If
// the target exists, either way fails with EEXIST and the destructor removes the scratch file.
int ScratchFile::publish_new(std::string_view name) {
  std::string target(name);
  if (::renameat2(folder_, name_.c_str(), folder_, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace flag: a hard link is just as exclusive.
    if (::linkat(folder_, name_.c_str(), folder_, target.c_str(), 0) != 0) return errno;
    ::unlinkat(folder_, name_.c_str(), 0);
  }
  published();
  return 0;
}

// The name goes first, so the destructor has nothing left to unlink.
void ScratchFile::published() {
  name_.clear();
  sync_folder(folder_);
  sweep_dead_scratch(folder_);
}

std::optional<pid_t> scratch_writer(std::string_view file_name) {
  auto owner = scratch_owner(file_name);
  if (!owner) return std::nullopt;
  return owner->pid;
}

std::optional<Owner> scratch_owner(std::string_view file_name) {
  if (file_name.size() < 2 || file_name.front() != '.') return std::nullopt;
  // The last mark counts, as a target may contain one itself: ".a.tmp-b.tmp-5-1" gives pid 5.
  auto mark = file_name.rfind(kScratchMark);
  if (mark == std::string_view::npos || mark < 2) return std::nullopt;
  std::string_view rest = file_name.substr(mark + kScratchMark.size());
  auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return std::nullopt;
  for (char c : rest.substr(dash + 1)) {
    if (!is_hex(c)) return std::nullopt;
  }
  long pid = 0;
  std::string_view digits = rest.substr(0, dash);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // "12x4" stops at the x, so `end` falls short and the name is refused.
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0 || pid > 0x3fffffff)
    return std::nullopt;
  Owner owner{static_cast<pid_t>(pid), 0, 0};
  std::string_view owner_mark = rest.substr(dash + 1);
  // A mark of another length, such as "a3f09c12", leaves namespace and start time at 0.
  if (owner_mark.size() == kOwnerMarkHex) {
    owner.ns = static_cast<std::uint32_t>(hex_value(owner_mark.substr(0, 8)));
    owner.start = hex_value(owner_mark.substr(8, 12));
  }
  return owner;
}

void sweep_dead_scratch(int folder_fd) {
  // Opened anew rather than duplicated, because a duplicate would share its read position with the
  // caller's descriptor.
  Fd listing(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  each_entry_of(listing.get(), [folder_fd](const char* name, EntryKind) {
    auto owner = scratch_owner(name);
    if (!owner) return true;
    OwnerState state = owner_state(*owner);
    if (state == OwnerState::self || state == OwnerState::alive) return true;
    // With an owner that cannot be judged, a file untouched for 20 minutes goes and one just
    // written stays.
    if (state == OwnerState::unknown && !idle_long(folder_fd, name)) return true;
    ::unlinkat(folder_fd, name, 0);
    return true;
  });
}

norva::Result<void> replace_file_at(int folder_fd, std::string_view name, std::string_view bytes,
                                    FileMode mode) {
  return replace_with(folder_fd, name, mode, [bytes](ScratchFile& scratch) {
    // Five bytes are written as 2 and 3; a single byte leaves the first half empty, and the hook
    // still runs between the two.
    std::size_t half = bytes.size() / 2;
    if (int err = scratch.write(bytes.substr(0, half))) return err;
    if (replace_interrupt()) replace_interrupt()();
    return scratch.write(bytes.substr(half));
  });
}

norva::Result<void> replace_file(const fs::path& target, std::string_view bytes, FileMode mode) {
  // c_str() would end at the null byte, so "a\0b" would replace the file "a".
  if (target.native().find('\0') != std::string::npos) return error_of(EINVAL);
  Fd folder = open_folder_of(target);
  if (!folder.valid()) return error_of(errno);
  return replace_file_at(folder.get(), target.filename().native(), bytes, mode);
}

norva::Result<void> replace_file_copy(const fs::path& target, int source_fd, FileMode mode) {
  if (target.native().find('\0') != std::string::npos) return error_of(EINVAL);
  Fd folder = open_folder_of(target);
  if (!folder.valid()) return error_of(errno);
  return replace_with(folder.get(), target.filename().native(), mode,
                      [source_fd](ScratchFile& scratch) { return scratch.copy_from(source_fd); });
}

void set_replace_interrupt_for_testing(std::function<void()> hook) {
  replace_interrupt() = std::move(hook);
}

}  // namespace norva
