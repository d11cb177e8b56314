/*
 * Drives read_text through malformed and well-formed text. Every failure must name its fault and
 * end with " at line L column C". failure_of reduces a result to "(read)" or its error text so
 * that tables of cases compare as plain strings. The later tests feed prefixes, single-byte damage
 * and very deep nesting, and require each to fail with a message rather than a crash.
 */
#include <gtest/gtest.h>

#include <string>

#include "json_test_records.hpp"
#include "shell/json/record.hpp"

namespace jsontest {
namespace {

using shell::json::read_text;
using namespace std::string_literals;

struct MessageCase {
  std::string text;
  std::string message;
};

// Reads as a Listing whatever the case, so record errors come from Listing and Sample rules.
std::string failure_of(const std::string& text) {
  const auto result = read_text<Listing>(text);
  return result ? "(read)" : result.error();
}

TEST(JsonTextReaderTest, SyntaxErrorsNameTheFaultAndWhereItWasFound) {
  const MessageCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"items\" []}", "expected `:` at line 1 column 10"},
      {"{\"items\":[] \"x\":1}", "expected `,` or `}` at line 1 column 13"},
      {"{\"items\":[],}", "trailing comma at line 1 column 13"},
      {"{\"x\":[1,]}", "trailing comma at line 1 column 9"},
      {"{\"x\":[1 2]}", "expected `,` or `]` at line 1 column 9"},
      {"{\"x\":\"abc", "EOF while parsing a string at line 1 column 9"},
      {"{\"x\":tru}", "expected ident at line 1 column 9"},
      {"{\"x\":nul", "EOF while parsing a value at line 1 column 8"},
      {"{\"x\":01}", "invalid number at line 1 column 7"},
      {"{\"x\":-}", "invalid number at line 1 column 7"},
      {"{\"x\":1.}", "invalid number at line 1 column 8"},
      {"{\"x\":1e999}", "number out of range at line 1 column 10"},
      {"{\"x\":\"\\q\"}", "invalid escape at line 1 column 8"},
      {"{\"x\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {"{\"x\":\"\\ud800\"}", "lone leading surrogate in hex escape at line 1 column 13"},
      {"{\"x\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"x\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"x\":[1", "EOF while parsing a list at line 1 column 7"},
      {"{\"items\":[]} x", "trailing characters at line 1 column 14"},
      {"{\"items\":[]}\0"s, "trailing characters at line 1 column 13"},
      {"{\"items\":[]}{}", "trailing characters at line 1 column 13"},
  };
  // Streaming the text into the failure shows which row went wrong.
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.text), c.message) << c.text;
}

TEST(JsonTextReaderTest, SurroundingWhiteSpaceIsAllowed) {
  EXPECT_TRUE(read_text<Listing>(" \t\r\n{\"items\":[]} \n"));
}

TEST(JsonTextReaderTest, RecordErrorsNameTheFieldAndWhereItWasFound) {
  const MessageCase cases[] = {
      {"{}", "missing field `items` at line 1 column 2"},
      {"{\"items\":[{\"amount\":1}]}", "missing field `id` at line 1 column 22"},
      {"{\"items\":[],\"items\":[]}", "duplicate field `items` at line 1 column 19"},
      {"{\"items\":[{\"id\":\"a\",\"amount\":1,\"id\":\"a\"}]}",
       "duplicate field `id` at line 1 column 35"},
      {"{\"items\":[{\"id\":17,\"amount\":1}]}",
       "invalid type: integer `17`, expected a string at line 1 column 18"},
      {"{\"items\":[{\"id\":\"a\",\"amount\":\"1.5\"}]}",
       "invalid type: string \"1.5\", expected f64 at line 1 column 34"},
      {"{\"items\":[{\"id\":\"a\",\"amount\":1,\"flag\":null}]}",
       "invalid type: null, expected a boolean at line 1 column 42"},
      {"{\"items\":[{\"id\":\"a\",\"amount\":1,\"note\":true}]}",
       "invalid type: boolean `true`, expected a string at line 1 column 42"},
      {"{\"items\":[{\"id\":[\"a\"],\"amount\":1}]}",
       "invalid type: sequence, expected a string at line 1 column 16"},
      {"{\"items\":[{\"id\":{},\"amount\":1}]}",
       "invalid type: map, expected a string at line 1 column 16"},
      {"{\"items\":[{\"id\":\"a\",\"amount\":1,\"inner\":{\"count\":2.0}}]}",
       "invalid type: floating point `2.0`, expected u32 at line 1 column 51"},
      {"{\"items\":[{\"id\":\"a\",\"amount\":1,\"inner\":{\"count\":-1}}]}",
       "invalid value: integer `-1`, expected u32 at line 1 column 50"},
      {"{\"items\":[{\"id\":\"a\",\"amount\":1,\"inner\":{\"count\":4294967296}}]}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 58"},
      {"{\"items\":[{\"id\":\"a\",\"amount\":1,\"inner\":{\"count\":-18446744073709551616}}]}",
       "invalid value: integer `-18446744073709551616`, expected u32 at line 1 column 69"},
      {"{\"items\":[{\"id\":\"a\",\"amount\":1,\"inner\":{\"count\":1e3}}]}",
       "invalid type: floating point `1000.0`, expected u32 at line 1 column 51"},
      {"{\"items\":[{\"id\":\"a\",\"amount\":1,\"inner\":{\"count\":-0}}]}",
       "invalid type: floating point `-0.0`, expected u32 at line 1 column 50"},
      {"{\"items\":{}}", "invalid type: map, expected a sequence at line 1 column 9"},
      {"{\"items\":[17]}",
       "invalid type: integer `17`, expected struct Sample at line 1 column 12"},
      {"\"a\\\"b\\n\"",
       "invalid type: string \"a\\\"b\\n\", expected struct Listing at line 1 column 8"},
      {"{\"items\":[[]]}",
       "invalid length 0, expected struct Sample with 6 elements at line 1 column 12"},
      {"{\"items\":[[\"a\"]]}",
       "invalid length 1, expected struct Sample with 6 elements at line 1 column 15"},
      {"{\"items\":[[\"a\",1,null,false,null,null,7]]}", "trailing characters at line 1 column 39"},
      {"{\n  \"items\": [\n    {\"id\": 17}\n  ]\n}",
       "invalid type: integer `17`, expected a string at line 3 column 13"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.text), c.message) << c.text;
}

// Keys may come in any order. Absent optionals are nullopt and the absent flag false. An explicit
// null note is also nullopt. 1.5e1 reads as 15, and {} for inner fills count with its default.
TEST(JsonTextReaderTest, PresenceRulesFillWhatIsNotGiven) {
  const auto listing = read_text<Listing>(
      "{\"items\":[{\"amount\":-2,\"id\":\"a\"},"
      "{\"id\":\"b\",\"amount\":1.5e1,\"note\":null,\"flag\":true,\"inner\":{},\"tag\":\"t\"}]}");
  ASSERT_TRUE(listing) << listing.error();
  const std::vector<Sample> expected = {
      {"a", -2.0, std::nullopt, false, std::nullopt, std::nullopt},
      {"b", 15.0, std::nullopt, true, Inner{0}, "t"},
  };
  EXPECT_EQ(listing.value().items, expected);
}

// Unknown keys may repeat and hold any nested value, unlike known keys, whose duplicates fail.
// Matching is by exact spelling, so "ID" is unknown rather than a second id.
TEST(JsonTextReaderTest, UnknownKeysAreSkippedWithAnyValueAsOftenAsTheyOccur) {
  const auto listing = read_text<Listing>(
      "{\"x\":{\"a\":[1,{\"b\":null}],\"c\":\"\\u00e9\"},\"items\":[{\"id\":\"a\",\"amount\":1,"
      "\"extra\":[[[]]],\"extra\":true,\"ID\":5,\"inner\":{\"count\":3,\"more\":-1.5e-3}}],\"x\":"
      "0}");
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_EQ(listing.value().items.size(), 1u);
  EXPECT_EQ(listing.value().items[0].inner, Inner{3});
}

// ["a",2] gives only the required fields. The second element also reads inner from its own array
// form [4]; tag, past the end, stays nullopt.
TEST(JsonTextReaderTest, ArrayFormTakesFieldsByPositionAndDefaultsTheRest) {
  const auto listing = read_text<Listing>(R"([[["a",2],["b",1,"n",true,[4]]]])");
  ASSERT_TRUE(listing) << listing.error();
  const std::vector<Sample> expected = {
      {"a", 2.0, std::nullopt, false, std::nullopt, std::nullopt},
      {"b", 1.0, "n", true, Inner{4}, std::nullopt},
  };
  EXPECT_EQ(listing.value().items, expected);
}

TEST(JsonTextReaderTest, StringsAreUnescaped) {
  const auto listing =
      read_text<Listing>(R"({"items":[{"id":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","amount":0}]})");
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(listing.value().items[0].id, "\"\\/\b\f\n\r\t\u00e9\U0001F600");
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// 127 arrays inside the object make the 128th level. Its opening bracket is character 5 + 127 =
// 132, where the failure is reported.
TEST(JsonTextReaderTest, NestingStopsAtTheHundredAndTwentyEighthLevel) {
  // The outer object is the first level, so an unknown value may hold 126
  // arrays more.
  EXPECT_TRUE(read_text<Listing>("{\"x\":" + nested(126) + ",\"items\":[]}"));
  EXPECT_EQ(failure_of("{\"x\":" + nested(127) + ",\"items\":[]}"),
            "recursion limit exceeded at line 1 column 132");
}

TEST(JsonTextReaderTest, MalformedAndDeeplyNestedTextFailsWithoutCrashing) {
  const std::string deep(100000, '[');
  const std::string inputs[] = {
      deep,
      "{\"x\":" + deep,
      "{\"items\":" + deep,
      "{\"x\":" + std::string(100000, '{'),
      [] {
        std::string s;
        for (int i = 0; i < 50000; ++i) s += "{\"a\":";
        return s;
      }(),
      "{\"x\":\"" + std::string(100000, '\\'),
      "{\"items\":[{\"id\":\"\0\"}]}"s,
      "{\"items\":[{\"id\":\"\xff\"}]}",
      "{\"items\":[{\"id\":\"\\u12\"}]}",
  };
  for (const auto& text : inputs) {
    // Only the first 40 characters are shown, since some inputs are 100000 long.
    EXPECT_FALSE(read_text<Listing>(text)) << text.substr(0, 40);
  }
}

// Every proper prefix, from the empty one up, must fail and still carry a one-line position.
TEST(JsonTextReaderTest, EveryPrefixOfAValidTextFailsCleanly) {
  const std::string text =
      "{\"items\":[{\"id\":\"a\\u00e9\",\"amount\":-1.25e+2,\"note\":null,\"flag\":false,"
      "\"inner\":{\"count\":7},\"x\":[true,{}]}]}";
  ASSERT_TRUE(read_text<Listing>(text));
  for (std::size_t length = 0; length < text.size(); ++length) {
    const auto result = read_text<Listing>(text.substr(0, length));
    ASSERT_FALSE(result) << length;
    EXPECT_NE(result.error().find(" at line 1 column "), std::string::npos) << result.error();
  }
}

// Each byte is replaced in turn by each of the 18 characters. Some damage still reads, such as a
// changed digit, so only failures are checked. Because a newline may be inserted, only " at line "
// is required.
TEST(JsonTextReaderTest, EverySingleByteDamageReadsOrFailsWithAPosition) {
  const std::string text =
      "{\"items\":[{\"id\":\"a\\n\",\"amount\":-1.5e2,\"note\":null,\"flag\":true,"
      "\"inner\":[3],\"x\":{\"y\":[false,\"\\u00e9\"]}}]}";
  // The NUL is appended as a separate character so it is not lost from the replacement list.
  const std::string replacements = "{}[]\",:\\0-ntf \n\x01\xff"s + '\0';
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (const char replacement : replacements) {
      std::string damaged = text;
      damaged[at] = replacement;
      const auto result = read_text<Listing>(damaged);
      if (!result) {
        EXPECT_NE(result.error().find(" at line "), std::string::npos) << damaged;
      }
    }
  }
}

}  // namespace
}  // namespace jsontest
