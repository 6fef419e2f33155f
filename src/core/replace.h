#pragma once

// The one durable write. New content goes to a scratch file in the target's own folder, is synced,
// and is renamed over the target; then the folder is synced. A reader, or whatever is left after a
// crash, finds the old file or the new one, never a torn mix. Every store, saved note, copy and
// written settings file goes through here.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/owner.h"
#include "core/result.h"

namespace norva {

// Permission bits of the file that a replace puts in place.
struct FileMode {
  // Bits the file gets whatever was there before. Without them the bits (and, where the system
  // allows, the owner) of the file being replaced are kept, and a new file gets `fresh` less the
  // file-creation mask.
  std::optional<mode_t> exact;
  mode_t fresh = 0666;

  static FileMode keep(mode_t fresh = 0666) { return FileMode{std::nullopt, fresh}; }
  static FileMode exactly(mode_t bits) { return FileMode{bits, bits}; }
};

// Puts `bytes` at `target` durably. The folder is opened by name; the target is replaced by its
// name inside it (a link there is replaced, never followed).
norva::Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                 FileMode mode = FileMode::keep());
// The same inside a folder already opened (and checked) by the caller.
norva::Result<void> replace_file_at(int folder_fd, std::string_view name, std::string_view bytes,
                                    FileMode mode = FileMode::keep());
// The same with the content copied from an open file, read to its end.
norva::Result<void> replace_file_copy(const std::filesystem::path& target, int source_fd,
                                      FileMode mode);

// A scratch file beside its target, for writers that publish in another way than a plain replace
// (only where nothing is yet). Its name tells which process wrote it, so that a later writer can
// remove it once that process is gone. Removed when dropped unpublished. Calls answer 0 or errno.
class ScratchFile {
 public:
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  // A new empty scratch file in `folder_fd` (which stays the caller's) for the target `name`.
  int create(int folder_fd, std::string_view name, mode_t mode);
  int write(std::string_view bytes);
  int copy_from(int source_fd);
  // Synced and closed; what remains is to publish it.
  int finish();
  // Renamed over `name`, the folder synced.
  int publish_replacing(std::string_view name);
  // Renamed to `name` only when nothing is there (EEXIST otherwise), the folder synced.
  int publish_new(std::string_view name);

  int fd() const { return fd_; }

 private:
  void published();

  int folder_ = -1;
  int fd_ = -1;
  std::string name_;
};

// The process that wrote a scratch file of that name (".<target>.tmp-<pid>-<mark>"); nothing for
// any other name. The stand-in brain server names its scratch files the same way.
std::optional<pid_t> scratch_writer(std::string_view file_name);
// The same with the writer's namespace and start time, which a mark of 28 hex digits carries
// (older names carry none: both 0).
std::optional<Owner> scratch_owner(std::string_view file_name);

// Removes the scratch files in the folder whose writer is no longer running: gone by its owner's
// record, or, for a writer that cannot be judged from here (another process-id namespace, an
// older name), untouched far longer than any write. Never a running writer's, never this
// process's.
void sweep_dead_scratch(int folder_fd);

// Test seam: called once a replace has written half of its bytes, before the rest, the sync and
// the rename. Empty in normal use.
void set_replace_interrupt_for_testing(std::function<void()> hook);

}  // namespace norva
