#include "testing/processes.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace testing_support {

// Read with plain calls: a process reaped between the open and the read fails the read with ESRCH,
// which a file stream reports by throwing.
bool process_alive(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1024];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got <= 0) return false;
  std::string text(buffer, static_cast<size_t>(got));
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

}  // namespace testing_support
