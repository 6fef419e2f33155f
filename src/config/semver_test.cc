/*
 * Tests version parsing, printing and ordering with tables of sample texts. Accepted texts must
 * print back unchanged, refused ones must give no value, and a ladder of rising versions is
 * compared neighbour by neighbour in both directions.
 */
#include "config/semver.h"

#include <gtest/gtest.h>

namespace config {
namespace {

TEST(SemVer, ParsesAndPrintsBackTheSameText) {
  // The entry "1.0.0-x-y-z.--" shows that only the first hyphen starts the pre-release, and the
  // last entry holds the largest 64-bit major.
  const char* cases[] = {"1.0.98",
                         "0.0.0",
                         "10.20.30",
                         "1.2.3-alpha.1",
                         "1.2.3-0.3.7",
                         "1.0.0-x-y-z.--",
                         "1.0.0+20130313144700",
                         "1.0.0-beta+exp.sha.5114f85",
                         "18446744073709551615.0.0"};
  for (const char* text : cases) {
    auto v = SemVer::parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->to_string(), text);
  }
  auto v = SemVer::parse("1.0.98");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 0u);
  EXPECT_EQ(v->patch, 98u);
  EXPECT_TRUE(v->pre.empty());
  EXPECT_TRUE(v->build.empty());
}

TEST(SemVer, RefusesMalformedText) {
  // Surrounding spaces are not trimmed but fail as non-digits. In "1.0.-1" the hyphen starts a
  // pre-release, which leaves "1.0." with an empty patch. The number ending in 616 is one above
  // the 64-bit maximum.
  const char* cases[] = {"",
                         "1",
                         "1.0",
                         "1.0.0.0",
                         "01.0.0",
                         "1.00.0",
                         "1.0.-1",
                         "v1.0.0",
                         "1.0.0-",
                         "1.0.0+",
                         "1.0.0-01",
                         "1.0.0-a..b",
                         "1.0.0-a_b",
                         "1.0.0+a..b",
                         " 1.0.0",
                         "1.0.0 ",
                         "18446744073709551616.0.0",
                         "1.a.0"};
  for (const char* text : cases) EXPECT_FALSE(SemVer::parse(text)) << '"' << text << '"';
}

TEST(SemVer, OrdersByPrecedence) {
  // Each is lower than the next.
  const char* ladder[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                          "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                          "1.0.9",        "1.0.10",        "1.0.98",           "1.1.0",
                          "2.0.0"};
  // The steps from beta.2 to beta.11 and from 1.0.9 to 1.0.10 would come out reversed under plain
  // text comparison.
  for (std::size_t i = 0; i + 1 < std::size(ladder); ++i) {
    auto a = *SemVer::parse(ladder[i]);
    auto b = *SemVer::parse(ladder[i + 1]);
    EXPECT_LT(compare(a, b), 0) << ladder[i] << " < " << ladder[i + 1];
    EXPECT_GT(compare(b, a), 0) << ladder[i + 1] << " > " << ladder[i];
  }
  EXPECT_EQ(compare(*SemVer::parse("1.0.0+a"), *SemVer::parse("1.0.0+b")), 0);
}

}  // namespace
}  // namespace config
