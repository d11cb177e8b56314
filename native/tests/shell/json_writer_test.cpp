/*
 * Checks the text the writer produces. format_f64 gives the shortest text that reads back to the
 * same double, adding ".0" to whole numbers. Writer turns non-finite numbers into null. Strings
 * escape only what JSON requires. Records are written compactly with keys in description order,
 * and written text reads back to an equal record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "json_test_records.hpp"
#include "shell/json/record.hpp"
#include "shell/json/writer.hpp"

namespace jsontest {
namespace {

using shell::json::format_f64;
using shell::json::write_text;

// Fixed notation holds from 1e-5 to 1e15, so 1e15 is written in full while 1e16 becomes "1e16",
// and 1e-6 becomes "1e-6". Exponents carry no plus sign or leading zeros.
TEST(JsonWriterTest, NumbersAreShortestRoundTripWithAPointOnWholeNumbers) {
  struct Case {
    double value;
    std::string text;
  };
  const Case cases[] = {
      {2, "2.0"},
      {1.5, "1.5"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {-3, "-3.0"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e17, "1.5e17"},
      {1e-4, "0.0001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_f64(c.value), c.text);
    // strtod of the text must give back exactly the same double, including -0.0 and the smallest
    // subnormal.
    EXPECT_EQ(std::strtod(format_f64(c.value).c_str(), nullptr), c.value) << c.text;
  }
}

// Used directly rather than through write_text; commas between elements are added by the writer
// itself.
TEST(JsonWriterTest, NonFiniteNumbersAreWrittenAsNull) {
  shell::json::Writer writer;
  writer.begin_array();
  writer.number(std::numeric_limits<double>::infinity());
  writer.number(-std::numeric_limits<double>::infinity());
  writer.number(std::nan(""));
  writer.end_array();
  EXPECT_EQ(writer.text(), "[null,null,null]");
}

TEST(JsonWriterTest, TextsUseTheStandardEscapesAndKeepOtherCharacters) {
  EXPECT_EQ(write_text(std::string("q\"b\\s/\n\r\t\b\f\x01\x1f\x7f \u00e9\U0001F600")),
            "\"q\\\"b\\\\s/\\n\\r\\t\\b\\f\\u0001\\u001f\x7f \u00e9\U0001F600\"");
}

// The absent note and inner are written as null, while the absent tag is left out by its omit_key
// rule. An empty list is written as [].
TEST(JsonWriterTest, RecordsAreCompactWithKeysInDeclarationOrder) {
  const Listing listing{{
      {"a", 2, std::nullopt, false, std::nullopt, std::nullopt},
      {"b", 0.5, "n", true, Inner{3}, "t"},
  }};
  EXPECT_EQ(write_text(listing),
            "{\"items\":[{\"id\":\"a\",\"amount\":2.0,\"note\":null,\"flag\":false,\"inner\":null},"
            "{\"id\":\"b\",\"amount\":0.5,\"note\":\"n\",\"flag\":true,\"inner\":{\"count\":3},"
            "\"tag\":\"t\"}]}");
  EXPECT_EQ(write_text(Listing{}), "{\"items\":[]}");
}

TEST(JsonWriterTest, WrittenRecordsReadBackEqual) {
  // Field values sit at edges: a quote and non-ASCII in the id, a newline in the note, a tiny
  // negative amount and the largest u32.
  const Listing listing{{{"\u00e9\"", -1e-9, "x\ny", true, Inner{4294967295u}, "t"}}};
  const auto read = shell::json::read_text<Listing>(write_text(listing));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value(), listing);
}

}  // namespace
}  // namespace jsontest
