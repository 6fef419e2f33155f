#include "core/owner.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "core/fd.h"

namespace norva {

namespace {

constexpr pid_t kMaxPid = 0x3fffffff;

std::optional<std::string> read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string read_link(const char* path) {
  std::array<char, 256> buf{};
  ssize_t n = ::readlink(path, buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
}

// "pid:[4026531836]" -> its low 32 bits.
std::uint32_t ns_of(std::string_view link) {
  constexpr std::string_view kHead = "pid:[";
  if (!link.starts_with(kHead) || !link.ends_with(']')) return 0;
  std::string_view digits = link.substr(kHead.size(), link.size() - kHead.size() - 1);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return static_cast<std::uint32_t>(value & 0xffffffffu);
}

struct Self {
  Owner owner;
  bool proc_ours = false;              // /proc numbers processes as this process does
  std::optional<std::int64_t> offset;  // this process's boot clock offset in ticks
};

// 0 where the kernel has no time namespaces (no offsets file); nullopt where it cannot be read.
std::optional<std::int64_t> read_boot_offset() {
  if (::access("/proc/self/timens_offsets", R_OK) != 0) {
    bool missing = errno == ENOENT;
    return missing && ::access("/proc/self/stat", R_OK) == 0 ? std::optional<std::int64_t>(0)
                                                             : std::nullopt;
  }
  auto text = read_text("/proc/self/timens_offsets");
  if (!text) return std::nullopt;
  return boot_offset_of(*text, ::sysconf(_SC_CLK_TCK));
}

// A start read from /proc, moved to the machine's boot clock; 0 when it cannot be.
std::uint64_t machine_start(std::uint64_t raw, const std::optional<std::int64_t>& offset) {
  if (raw == 0 || !offset) return 0;
  auto value = static_cast<std::int64_t>(raw) - *offset;
  return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

Self read_self() {
  Self s;
  s.owner.pid = ::getpid();
  s.owner.ns = ns_of(read_link("/proc/self/ns/pid"));
  s.offset = read_boot_offset();
  if (auto stat = read_text("/proc/self/stat")) {
    s.owner.start = machine_start(start_of_stat(*stat), s.offset);
  }
  s.proc_ours = read_link("/proc/self") == std::to_string(s.owner.pid);
  return s;
}

// Read once a process: a forked child reads itself again.
Self self() {
  static std::mutex mutex;
  static std::optional<Self> cached;
  std::lock_guard lock(mutex);
  if (!cached || cached->owner.pid != ::getpid()) cached = read_self();
  return *cached;
}

bool known(const Owner& o) { return o.ns != 0 && o.start != 0; }

// A process that has ended and only waits to be reaped (a zombie) holds nothing any more, and a
// parent that never reaps (a container's first process) would keep it forever.
bool ended(std::string_view stat_text) {
  auto close = stat_text.rfind(')');
  if (close == std::string_view::npos || close + 2 >= stat_text.size()) return false;
  char state = stat_text[close + 2];
  return state == 'Z' || state == 'X' || state == 'x';
}

// Whether a process of this id runs in our namespace (asked of the kernel, whoever's /proc it is).
bool id_runs(pid_t pid) { return !(::kill(pid, 0) != 0 && errno == ESRCH); }

// The last id of a "/proc/<n>/status" text's NSpid line: the process's id in its own namespace.
std::optional<long> own_namespace_id(std::string_view status) {
  constexpr std::string_view kHead = "\nNSpid:";
  auto at = status.find(kHead);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view line = status.substr(at + kHead.size());
  line = line.substr(0, line.find('\n'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  auto blank = line.find_last_of(" \t");
  std::string_view last = blank == std::string_view::npos ? line : line.substr(blank + 1);
  long id = 0;
  auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), id);
  if (ec != std::errc() || end != last.data() + last.size()) return std::nullopt;
  return id;
}

struct Found {
  bool seen = false;  // some process of that namespace shows in /proc (then all do)
  std::optional<std::uint64_t> start;  // the machine start of the one with that id there
};

// An owner of another process-id namespace, looked for among the processes /proc shows.
Found find_in_namespace(const Self& me, std::uint32_t ns, pid_t pid) {
  Found found;
  Fd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!proc.valid()) return found;
  DIR* dir = ::fdopendir(proc.release());
  if (dir == nullptr) return found;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    std::string base = "/proc/" + std::string(name);
    if (ns_of(read_link((base + "/ns/pid").c_str())) != ns) continue;
    found.seen = true;
    auto status = read_text((base + "/status").c_str());
    if (!status || own_namespace_id(*status) != static_cast<long>(pid)) continue;
    auto stat = read_text((base + "/stat").c_str());
    if (stat && ended(*stat)) continue;
    found.start = stat ? machine_start(start_of_stat(*stat), me.offset) : 0;
    break;
  }
  ::closedir(dir);
  return found;
}

}  // namespace

std::uint64_t start_of_stat(std::string_view stat_text) {
  auto close = stat_text.rfind(')');
  if (close == std::string_view::npos || close + 2 > stat_text.size()) return 0;
  std::string_view rest = stat_text.substr(close + 2);
  // Fields after the name: state is the 3rd of the line, start time the 22nd.
  for (int field = 3; field < 22; ++field) {
    auto blank = rest.find(' ');
    if (blank == std::string_view::npos) return 0;
    rest.remove_prefix(blank + 1);
  }
  std::uint64_t start = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), start);
  if (ec != std::errc() || end == rest.data()) return 0;
  return start;
}

std::optional<std::int64_t> boot_offset_of(std::string_view text, long ticks_per_second) {
  constexpr std::string_view kHead = "boottime";
  std::size_t at = 0;
  while (at < text.size()) {
    std::string_view line = text.substr(at, text.find('\n', at) - at);
    at += line.size() + 1;
    if (!line.starts_with(kHead)) continue;
    line.remove_prefix(kHead.size());
    auto skip = [&line] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip();
    std::int64_t secs = 0;
    auto [s_end, s_ec] = std::from_chars(line.data(), line.data() + line.size(), secs);
    if (s_ec != std::errc()) return std::nullopt;
    line.remove_prefix(static_cast<std::size_t>(s_end - line.data()));
    skip();
    std::int64_t nanos = 0;
    auto [n_end, n_ec] = std::from_chars(line.data(), line.data() + line.size(), nanos);
    if (n_ec != std::errc() || nanos < 0) return std::nullopt;
    return secs * ticks_per_second + nanos * ticks_per_second / 1000000000;
  }
  return std::nullopt;
}

Owner self_owner() { return self().owner; }

OwnerState owner_state(const Owner& owner) {
  const Self me = self();
  if (owner.pid <= 0 || owner.pid > kMaxPid) return OwnerState::unknown;
  if (!known(owner) || !known(me.owner)) return OwnerState::unknown;
  if (owner.ns == me.owner.ns) {
    if (owner.pid == me.owner.pid) {
      return owner.start == me.owner.start ? OwnerState::self : OwnerState::gone;
    }
    if (!me.proc_ours) {
      // /proc is another namespace's: the id can be asked about in ours, but a live one may have
      // been handed out again.
      return id_runs(owner.pid) ? OwnerState::unknown : OwnerState::gone;
    }
    std::string path = "/proc/" + std::to_string(owner.pid) + "/stat";
    auto stat = read_text(path.c_str());
    if (!stat) return id_runs(owner.pid) ? OwnerState::unknown : OwnerState::gone;
    if (ended(*stat)) return OwnerState::gone;
    std::uint64_t start = machine_start(start_of_stat(*stat), me.offset);
    if (start == 0) return OwnerState::unknown;
    return start == owner.start ? OwnerState::alive : OwnerState::gone;
  }
  // Another namespace: when its processes show here, all of them do, so an owner not among them
  // has ended; when none do, it cannot be judged.
  Found found = find_in_namespace(me, owner.ns, owner.pid);
  if (!found.start) return found.seen ? OwnerState::gone : OwnerState::unknown;
  if (*found.start == 0) return OwnerState::unknown;
  return *found.start == owner.start ? OwnerState::alive : OwnerState::gone;
}

}  // namespace norva
