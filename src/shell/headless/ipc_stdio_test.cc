#include "shell/headless/ipc_stdio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// Lines as the driver reads them: up to the bound whole, a longer one skipped to its end without
// taking the next with it.
TEST(IpcStdioTest, RequestLinesAreReadUpToTheirBound) {
  struct Case {
    std::string input;
    std::vector<std::pair<LineRead, std::string>> lines;
  } cases[] = {
      {"", {}},
      {"abc", {{LineRead::line, "abc"}}},
      {"abc\n", {{LineRead::line, "abc"}}},
      {"\n\nx\n", {{LineRead::line, ""}, {LineRead::line, ""}, {LineRead::line, "x"}}},
      {"12345678\n123456789\nok\n",
       {{LineRead::line, "12345678"}, {LineRead::too_long, ""}, {LineRead::line, "ok"}}},
      {"123456789", {{LineRead::too_long, ""}}},
      {std::string(100000, 'x') + "\n{}", {{LineRead::too_long, ""}, {LineRead::line, "{}"}}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::string line;
    std::vector<std::pair<LineRead, std::string>> got;
    for (LineRead r; (r = read_request_line(in, line, 8)) != LineRead::end;)
      got.emplace_back(r, line);
    EXPECT_EQ(got, c.lines) << c.input.substr(0, 40);
  }
}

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
