/*
 * Checks three shell text helpers against fixed tables. to_valid_utf8 must copy valid UTF-8
 * unchanged and put one replacement character where each maximal invalid subpart was.
 * is_valid_utf8 must accept only well-formed UTF-8. percent_decode must decode two-hex-digit
 * escapes and leave malformed ones as written.
 */
#include <gtest/gtest.h>

#include "shell/text.hpp"

namespace {

struct Utf8Case {
  std::string input;
  std::string expected;
};

// Lets gtest name a failing parameter by its escaped input bytes alone.
void PrintTo(const Utf8Case& c, std::ostream* os) { *os << ::testing::PrintToString(c.input); }

class ValidUtf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(ValidUtf8, ReplacesEachMaximalSubpartOnce) {
  EXPECT_EQ(shell::to_valid_utf8(GetParam().input), GetParam().expected);
}

// The UTF-8 form of U+FFFD; expected outputs repeat it once per replaced subpart.
const std::string fffd = "\xEF\xBF\xBD";

// A well-begun sequence that is cut short is one subpart and gives one replacement. A byte that
// cannot follow its lead starts a subpart of its own, which gives the counts of two to four.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidUtf8,
    testing::Values(Utf8Case{"plain \xE2\x80\x94 text", "plain \xE2\x80\x94 text"},
                    Utf8Case{"\xFF", fffd},                                  // never a lead byte
                    Utf8Case{"\xC0\xAF", fffd + fffd},                       // overlong lead
                    Utf8Case{"\xE2\x80", fffd},                              // cut short at the end
                    Utf8Case{"\xE2\x80x", fffd + "x"},                       // cut short before ASCII
                    Utf8Case{"\xED\xA0\x80", fffd + fffd + fffd},            // surrogate
                    Utf8Case{"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
                    Utf8Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
                    Utf8Case{"\x80\x80", fffd + fffd}));

struct ValidityCase {
  const char* name;
  std::string bytes;
  bool valid;
};

TEST(IsValidUtf8, AcceptsUtf8AndRefusesEverythingElse) {
  // The embedded-NUL case is built with an explicit length, so the NUL stays inside the string.
  const ValidityCase cases[] = {
      {"empty", "", true},
      {"ascii", "https://api.zuna.test", true},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"embedded NUL", std::string("a\0b", 3), true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation byte", "\x80", false},
      {"invalid byte", "abc\xFF", false},
      {"truncated sequence", "\xE2\x82", false},
      {"bad continuation", "\xC3\x28", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_valid_utf8(c.bytes), c.valid) << c.name;
}

TEST(PercentDecode, DecodesEscapesAndKeepsMalformedOnes) {
  // Hex digits are read in either case. A trailing %, a % with one digit, or a % before non-hex
  // stays literal, and decoding goes on right after it.
  EXPECT_EQ(shell::percent_decode("Bold%2DFont%2d"), "Bold-Font-");
  EXPECT_EQ(shell::percent_decode("%E2%80%94"), "\xE2\x80\x94");
  EXPECT_EQ(shell::percent_decode("100%"), "100%");
  EXPECT_EQ(shell::percent_decode("%4"), "%4");
  EXPECT_EQ(shell::percent_decode("%zz%41"), "%zzA");
}

}  // namespace
