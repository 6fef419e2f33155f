#include "brain/text.h"

#include <gtest/gtest.h>

namespace brain {
namespace {

TEST(BrainText, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\r\v\fx\x0B", "x"},
      {"\xC2\xA0nbsp\xE3\x80\x80", "nbsp"},  // U+00A0, U+3000
      {"\xE2\x80\x8B"
       "zw\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "zw\xE2\x80\x8B"},    // U+200B is not White_Space
      {"\xE2\x80\xA8", ""},  // U+2028
      {"", ""},
      {"\xFF x \xFF", "\xFF x \xFF"},  // stray bytes are content
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(BrainText, LowerCaseIsFullAndTheSameInEveryLocale) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"HeLLo World", "hello world"},
      {"I\xC4\xB0", "ii\xCC\x87"},  // İ becomes i + combining dot
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3",
       "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},        // ΟΔΟΣ → οδος (final ς)
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},    // ΣΑ → σα: not final
      {"\xCE\xA3", "\xCF\x83"},                    // a lone Σ has no cased letter before it
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // Été
      {"A\xFF"
       "B",
       "a\xFF"
       "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

TEST(BrainText, FirstCharsCountsScalarValues) {
  EXPECT_EQ(first_chars("abc", 2), "ab");
  EXPECT_EQ(first_chars("\xC3\xA9\xF0\x9F\x98\x80x", 2), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(first_chars("ab", 140), "ab");
  EXPECT_EQ(first_chars(std::string(200, 'z'), 140), std::string(140, 'z'));
}

}  // namespace
}  // namespace brain
