#include "shell/headless/ipc_stdio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

namespace headless {
namespace {

class Pipe {
 public:
  Pipe() { EXPECT_EQ(::pipe(fds_.data()), 0); }
  ~Pipe() {
    for (int fd : fds_) ::close(fd);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int write_end() const { return fds_[1]; }
  int size() const { return ::fcntl(fds_[1], F_GETPIPE_SZ); }

 private:
  std::array<int, 2> fds_{-1, -1};
};

constexpr int kWide = 1024 * 1024;

TEST(IpcStdioTest, OutputPipeIsWidenedToAMegabyte) {
  Pipe usual;
  ASSERT_LT(usual.size(), kWide);
  widen_output_pipe(usual.write_end());
  EXPECT_EQ(usual.size(), kWide);
}

TEST(IpcStdioTest, WiderOutputPipeIsLeftAsItIs) {
  Pipe wider;
  if (::fcntl(wider.write_end(), F_SETPIPE_SZ, 4 * kWide) < 0)
    GTEST_SKIP() << "no pipe wider than a megabyte for this user";
  widen_output_pipe(wider.write_end());
  EXPECT_EQ(wider.size(), 4 * kWide);
}

}  // namespace
}  // namespace headless
