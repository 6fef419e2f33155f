#include "core/text.h"

#include <gtest/gtest.h>

namespace norva {
namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

TEST(Text, Utf8ChecksAndReplacement) {
  struct Case {
    std::string text;
    bool valid;
    std::string replaced;
  } cases[] = {
      {"plain", true, "plain"},
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", true, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBE\xF4\x8F\xBF\xBF", true, "\xEF\xBF\xBE\xF4\x8F\xBF\xBF"},  // noncharacters
      {"a\xFF"
       "b",
       false, "a" + kFFFD + "b"},
      {"\xC0\xAF", false, kFFFD + kFFFD},                          // overlong
      {"\xED\xA0\x80", false, kFFFD + kFFFD + kFFFD},              // a surrogate
      {"\xF4\x90\x80\x80", false, kFFFD + kFFFD + kFFFD + kFFFD},  // past U+10FFFF
      {"\xE2\x82", false, kFFFD},                                  // cut short: one replacement
      {"\xE2\x82x\x80", false, kFFFD + "x" + kFFFD},               // and a lone continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
    EXPECT_EQ(lossy_utf8(c.text), c.replaced) << c.text;
  }
}

// Decoding character by character reads ill-formed bytes exactly as the replacement does, so
// every user of `next_char` agrees with `lossy_utf8` on where a bad sequence ends.
TEST(Text, DecodingAgreesWithTheReplacement) {
  const std::string texts[] = {
      "plain",
      "\xC3\xA9t\xC3\xA9",
      "\xF0\x9F\x98\x80!",
      "a\xFF"
      "b",
      "\xE2\x82x\x80",
      "\xED\xA0\x80\xC0\xAF",
      "\xF4\x90\x80\x80\xF0\x9F\x98",
      "\xC2",
  };
  for (const auto& text : texts) {
    std::string decoded;
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < text.size(); ++chars)
      append_utf8(decoded, next_char(text, pos));
    EXPECT_EQ(decoded, lossy_utf8(text)) << text;
    EXPECT_EQ(first_chars(text, chars), text);
  }
  EXPECT_EQ(first_chars("abc", 2), "ab");
  EXPECT_EQ(first_chars("\xC3\xA9\xF0\x9F\x98\x80x", 2), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(first_chars("\xE2\x82xy", 2), "\xE2\x82x");
  EXPECT_EQ(first_chars(std::string(200, 'z'), 140), std::string(140, 'z'));
}

TEST(Text, LowercaseIsTheFullMappingWithoutALocale) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"Plan.MD", "plan.md"},
      {"\xC3\x9C"
       "BER",
       "\xC3\xBC"
       "ber"},                      // ÜBER
      {"I\xC4\xB0", "ii\xCC\x87"},  // İ grows to i + dot above
      {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final ς
      {"\xCE\x9F\xCE\xA3 x", "\xCE\xBF\xCF\x82 x"},                              // ends a word
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                  // ΣΑ: not final
      {"\xCE\xA3", "\xCF\x83"},  // a lone Σ has no cased letter before it
      {"\xE2\x84\xAA", "k"},     // Kelvin sign
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"A\xFF"
       "B\xC3\x89\xE2\x82",
       "a\xFF"
       "b\xC3\xA9\xE2\x82"},  // ill-formed bytes stay as they were
  };
  for (const auto& c : cases) EXPECT_EQ(lowercase(c.in), c.out) << c.in;
}

TEST(Text, TrimsAndSplitsOnUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in;
    std::string trimmed;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\r\v\fx\x0B", "x"},
      {"\xE3\x80\x80 a b\t\xC2\xA0\n", "a b"},  // U+3000, U+00A0
      {"\xC2\x85x\xE2\x80\xA8", "x"},           // U+0085, U+2028
      {"\xE2\x80\x8B"
       "zw\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "zw\xE2\x80\x8B"},  // U+200B is not White_Space
      {"", ""},
      {"\xC3\xA9", "\xC3\xA9"},
      {" \xFF x \xFF ", "\xFF x \xFF"},  // ill-formed bytes are content
      // A lone continuation byte after a space character is content, not part of the space.
      {"x\xC2\x85\x85", "x\xC2\x85\x85"},
      {"x\xE2\x80\xA8\xA8 ", "x\xE2\x80\xA8\xA8"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_ws(c.in), c.trimmed) << c.in;
    EXPECT_EQ(trim_ws(trim_ws(c.in)), trim_ws(c.in)) << c.in;
  }
  EXPECT_EQ(trim_ws_start(" \xE3\x80\x80x "), "x ");
  EXPECT_EQ(split_ws("  one\xC2\x85two \t three\xE3\x80\x80"),
            (std::vector<std::string_view>{"one", "two", "three"}));
  EXPECT_EQ(split_ws("a\xFF b"), (std::vector<std::string_view>{"a\xFF", "b"}));
  EXPECT_TRUE(split_ws(" \n ").empty());
}

TEST(Text, WordCharacters) {
  EXPECT_TRUE(is_alphanumeric(U'\u00E9'));
  EXPECT_TRUE(is_alphanumeric(U'\u0939'));  // Devanagari letter
  EXPECT_TRUE(is_alphanumeric(U'\u093E'));  // Devanagari vowel sign: Alphabetic, a mark
  EXPECT_TRUE(is_alphanumeric(U'\u00BD'));  // ½: Numeric
  EXPECT_FALSE(is_alphanumeric(U'_'));
  EXPECT_FALSE(is_alphanumeric(U'\u2026'));
  EXPECT_FALSE(is_alphanumeric(kReplacementChar));
  EXPECT_FALSE(is_white_space(kReplacementChar));
}

TEST(Text, FileNameSuffixes) {
  EXPECT_TRUE(ends_with_ci("NOTES.MD", ".md"));
  EXPECT_TRUE(ends_with_ci("a.MarkDown", ".markdown"));
  EXPECT_FALSE(ends_with_ci("notes.md.bak", ".md"));
  EXPECT_TRUE(
      ends_with_ci("x.MAR\xE2\x84\xAA"
                   "DOWN",
                   ".markdown"));
}

}  // namespace
}  // namespace norva
