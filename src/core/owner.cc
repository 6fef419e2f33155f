#include "core/owner.h"

#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

namespace fsx {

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
  bool proc_ours = false;  // /proc numbers processes as this process does
};

Self read_self() {
  Self s;
  s.owner.pid = ::getpid();
  s.owner.ns = ns_of(read_link("/proc/self/ns/pid"));
  if (auto stat = read_text("/proc/self/stat")) s.owner.start = start_of_stat(*stat);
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

Owner self_owner() { return self().owner; }

OwnerState owner_state(const Owner& owner) {
  const Self me = self();
  if (owner.pid <= 0 || owner.pid > kMaxPid) return OwnerState::unknown;
  if (!known(owner) || !known(me.owner) || owner.ns != me.owner.ns) return OwnerState::unknown;
  if (owner.pid == me.owner.pid) {
    return owner.start == me.owner.start ? OwnerState::self : OwnerState::gone;
  }
  if (me.proc_ours) {
    std::string path = "/proc/" + std::to_string(owner.pid) + "/stat";
    auto stat = read_text(path.c_str());
    if (!stat) return OwnerState::gone;
    return start_of_stat(*stat) == owner.start ? OwnerState::alive : OwnerState::gone;
  }
  // /proc is another namespace's: the id can be asked about in ours, but a live one may have
  // been handed out again.
  if (::kill(owner.pid, 0) != 0 && errno == ESRCH) return OwnerState::gone;
  return OwnerState::unknown;
}

}  // namespace fsx
