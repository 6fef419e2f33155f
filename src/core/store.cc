#include "core/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/home.h"
#include "core/replace.h"

namespace norva {

namespace {

// Stores are a few kilobytes; a file far beyond that is not one of ours and is not read whole.
constexpr off_t kMaxStoreBytes = 64 * 1024 * 1024;

struct Loaded {
  enum Kind { missing, unusable, ok } kind = missing;
  Json value;
};

bool read_all(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > static_cast<std::size_t>(kMaxStoreBytes)) return false;
  }
}

// nlohmann accepts a leading byte-order mark; a store must not have one.
bool starts_with_bom(std::string_view text) {
  return text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
         static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF;
}

StoreFile read_file(const std::filesystem::path& path) {
  StoreFile out;
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    out.kind = errno == ENOENT ? StoreFile::missing : StoreFile::unusable;
    return out;
  }
  struct stat st {};
  bool good = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxStoreBytes &&
              read_all(fd, out.text);
  ::close(fd);
  out.kind = good ? StoreFile::read : StoreFile::unusable;
  if (!good) out.text.clear();
  return out;
}

// missing: nothing at the path; unusable: something there that is not a store we can read.
Loaded load(const std::filesystem::path& path) {
  Loaded out;
  StoreFile file = read_file(path);
  if (file.kind == StoreFile::missing) return out;
  std::optional<Json> parsed;
  if (file.kind == StoreFile::read) parsed = parse_store_text(file.text);
  if (!parsed) {
    out.kind = Loaded::unusable;
    return out;
  }
  out.kind = Loaded::ok;
  out.value = std::move(*parsed);
  return out;
}

void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Renames without replacing anything: the kept file never overwrites an earlier one.
void move_aside(const std::filesystem::path& path) {
  std::string base = path.string() + ".corrupt-" + std::to_string(now_ms());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      sync_folder(path.parent_path());
      return;
    }
    if (errno != EEXIST) return;
  }
}

}  // namespace

std::optional<Json> parse_store_text(std::string_view text) {
  if (starts_with_bom(text)) return std::nullopt;
  return norva::parse_json(text);
}

std::filesystem::path data_file(std::string_view name) {
  std::filesystem::path dir = norva::data_dir();
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
  }
  return dir / std::string(name);
}

// Reading never creates the data folder: a store in a folder that is not there is missing.
StoreFile read_store_file(std::string_view name) {
  return read_file(norva::home() / ".norva" / std::string(name));
}

Json read_json(std::string_view name, Json default_value) {
  Loaded loaded = load(data_file(name));
  if (loaded.kind != Loaded::ok) return default_value;
  return std::move(loaded.value);
}

void write_json(std::string_view name, const Json& value) {
  std::string text;
  try {
    text = norva::to_pretty_json_text(value);
  } catch (...) {
    return;
  }
  auto lock = lock_store(name);
  std::filesystem::path path = data_file(name);
  // An unusable store reads as the default, as a missing one does: keeping it beside first
  // changes nothing a reader sees, whatever becomes of the write.
  if (load(path).kind == Loaded::unusable) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) move_aside(path);
  }
  (void)norva::replace_file(path, text, norva::FileMode::exactly(0600));
}

std::uint64_t now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::unique_lock<std::recursive_mutex> lock_store(std::string_view name) {
  static std::mutex table_lock;
  static std::map<std::string, std::unique_ptr<std::recursive_mutex>, std::less<>> locks;
  std::recursive_mutex* mutex = nullptr;
  {
    std::lock_guard<std::mutex> guard(table_lock);
    auto it = locks.find(name);
    if (it == locks.end()) {
      it = locks.emplace(std::string(name), std::make_unique<std::recursive_mutex>()).first;
    }
    mutex = it->second.get();
  }
  return std::unique_lock<std::recursive_mutex>(*mutex);
}

void keep_aside(std::string_view name) {
  auto lock = lock_store(name);
  std::filesystem::path path = data_file(name);
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) move_aside(path);
}

void set_write_interrupt_for_testing(std::function<void()> hook) {
  norva::set_replace_interrupt_for_testing(std::move(hook));
}

}  // namespace norva
