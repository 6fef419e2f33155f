/*
 * Finds the home folder and the data folder under it, looking both up afresh on each call.
 */
#include "core/home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace norva {

std::filesystem::path home() {
  if (const char* env = std::getenv("HOME"); env && *env) return env;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to name, hence the fallback size. The entry's strings
  // live in this buffer, so the path is built before it goes.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

std::filesystem::path data_dir() {
  auto dir = home() / ".norva";
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

}  // namespace norva
