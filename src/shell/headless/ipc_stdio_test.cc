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

// Lines as the driver reads them: up to the bound whole; of a longer one no more than the bound,
// so that its refusal can go out before the rest comes, which is then skipped to its end without
// taking the next line with it.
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
      {"1234567\n12345678", {{LineRead::line, "1234567"}, {LineRead::line, "12345678"}}},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.input);
    std::string line;
    std::vector<std::pair<LineRead, std::string>> got;
    for (LineRead r; (r = read_request_line(in, line, 8)) != LineRead::end;) {
      if (r == LineRead::too_long) {
        line.clear();
        skip_request_line(in);
      }
      got.emplace_back(r, line);
    }
    EXPECT_EQ(got, c.lines) << c.input.substr(0, 40);
  }
  // Lines longer than a block of the reading, within the bound and past it: the longer one is
  // read no further than the bound.
  const std::string within(200000, 'a');
  std::istringstream in(within + "\n" + std::string(300000, 'b') + "\nok");
  std::string line;
  EXPECT_EQ(read_request_line(in, line, 250000), LineRead::line);
  EXPECT_EQ(line, within);
  EXPECT_EQ(read_request_line(in, line, 250000), LineRead::too_long);
  EXPECT_EQ(static_cast<std::size_t>(in.tellg()), within.size() + 1 + 250000);
  skip_request_line(in);
  EXPECT_EQ(read_request_line(in, line, 250000), LineRead::line);
  EXPECT_EQ(line, "ok");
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
