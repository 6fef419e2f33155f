/*
 * Feeds whole lines to `parse_ready_line`, first those that must give an exact port and token,
 * then those that must give nothing.
 */
#include "tovak/ready_line.h"

#include <gtest/gtest.h>

namespace tovak {
namespace {

TEST(ReadyLine, AcceptsThePrefixAPortAndAToken) {
  struct Case {
    std::string line;
    std::uint16_t port;
    std::string token;
  };
  // Both ends of the port range are here, and leading zeros add nothing to the value: "0004312" is
  // 4312.
  const Case cases[] = {
      {"NORVA_TOVAK_READY 4312 abc", 4312, "abc"},
      {"NORVA_TOVAK_READY 4312 abc\n", 4312, "abc"},
      {"NORVA_TOVAK_READY 4312 abc\r\n", 4312, "abc"},
      {"   NORVA_TOVAK_READY    4312 \t  abc   \n", 4312, "abc"},
      {"NORVA_TOVAK_READY 4312 abc third fourth", 4312, "abc"},
      {"NORVA_TOVAK_READY +4312 abc", 4312, "abc"},
      {"NORVA_TOVAK_READY 0 abc", 0, "abc"},
      {"NORVA_TOVAK_READY 65535 abc", 65535, "abc"},
      {"NORVA_TOVAK_READY 0004312 abc", 4312, "abc"},
      {"NORVA_TOVAK_READY 1 t\xC3\xA9k\xE2\x80\x83rest", 1,
       "t\xC3\xA9k"},                                             // an em space ends the token
      {"\xE3\x80\x80NORVA_TOVAK_READY 9 x\xE3\x80\x80", 9, "x"},  // ideographic spaces trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto endpoint = parse_ready_line(c.line);
    // Stops at the first refused line, since the checks below dereference the endpoint; the trace
    // names that line.
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->port, c.port);
    EXPECT_EQ(endpoint->token, c.token);
  }
}

TEST(ReadyLine, RefusesEverythingElse) {
  // Trimming takes the prefix's own last space when nothing follows it, so the bare prefix no
  // longer matches. That space must be a plain one, which is why a tab in its place is refused.
  // 65536 is the first port too large, and one byte that is not UTF-8 refuses the whole line.
  const std::string lines[] = {
      "",
      "NORVA_TOVAK_READY",
      "NORVA_TOVAK_READY ",
      "NORVA_TOVAK_READY 4312",
      "NORVA_TOVAK_READY 4312   ",
      "NORVA_TOVAK_READY 70000 abc",
      "NORVA_TOVAK_READY 65536 abc",
      "NORVA_TOVAK_READY 99999999999999999999 abc",
      "NORVA_TOVAK_READY -1 abc",
      "NORVA_TOVAK_READY + abc",
      "NORVA_TOVAK_READY ++1 abc",
      "NORVA_TOVAK_READY 43a2 abc",
      "NORVA_TOVAK_READY 0x10 abc",
      "NORVA_TOVAK_READY\t4312 abc",
      "NORVA_TOVAK_READYX 4312 abc",
      "norva_tovak_ready 4312 abc",
      "xNORVA_TOVAK_READY 4312 abc",
      "NORVA_TOVAK_READY 4312 ab\xff",
      "tovak: listening on 127.0.0.1:4312",
  };
  for (const auto& line : lines) EXPECT_FALSE(parse_ready_line(line)) << line;
}

}  // namespace
}  // namespace tovak
