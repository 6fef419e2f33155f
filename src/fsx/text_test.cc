#include "fsx/text.h"

#include <gtest/gtest.h>

namespace fsx {
namespace {

TEST(Text, LossyUtf8ReplacesEachBadSequence) {
  EXPECT_EQ(lossy_utf8("plain"), "plain");
  EXPECT_EQ(lossy_utf8("a\xff"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A truncated three-byte sequence is one replacement; a lone continuation byte is another.
  EXPECT_EQ(lossy_utf8("\xE2\x82"
                       "x\x80"),
            "\xEF\xBF\xBD"
            "x\xEF\xBF\xBD");
  // Surrogates and overlong forms are ill-formed.
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9 \xF0\x9F\x98\x80"));
}

TEST(Text, LowercaseIsTheFullUnicodeMapping) {
  EXPECT_EQ(lowercase("Plan.MD"), "plan.md");
  EXPECT_EQ(lowercase("\xC3\x9C"
                      "BER"),
            "\xC3\xBC"
            "ber");                                              // ÜBER
  EXPECT_EQ(lowercase("\xC4\xB0"), "i\xCC\x87");                 // İ grows to i + dot above
  EXPECT_EQ(lowercase("\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCF\x82");  // ΟΣ ends in final sigma
  EXPECT_EQ(lowercase("\xE2\x84\xAA"), "k");                     // Kelvin sign
}

TEST(Text, WhiteSpaceAndWordCharacters) {
  EXPECT_EQ(trim_ws("\xE3\x80\x80 a b\t\xC2\xA0\n"), "a b");
  EXPECT_EQ(trim_ws("\xC2\x85x"), "x");
  EXPECT_EQ(trim_ws(""), "");
  EXPECT_TRUE(is_alphanumeric(U'\u00E9'));
  EXPECT_TRUE(is_alphanumeric(U'\u0939'));  // Devanagari letter
  EXPECT_TRUE(is_alphanumeric(U'\u093E'));  // Devanagari vowel sign: Alphabetic, a mark
  EXPECT_TRUE(is_alphanumeric(U'\u00BD'));  // ½: Numeric
  EXPECT_FALSE(is_alphanumeric(U'_'));
  EXPECT_FALSE(is_alphanumeric(U'\u2026'));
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
}  // namespace fsx
