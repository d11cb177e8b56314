/*
 * Reads the same records with read_value from nlohmann::json values instead of text. Failures use
 * the same wording as the text reader, but with no line or column part. The cases cover the array
 * form's length rules for Pair, presence and type rules in object form, bare scalars, lists and
 * optionals, and u32 range checks.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "json_test_records.hpp"
#include "shell/json/record.hpp"

namespace jsontest {
namespace {

using nlohmann::json;
using shell::json::read_value;

// Returns "(read)" on success or the error text, for any target type T.
template <typename T>
std::string failure_of(const json& value) {
  const auto result = read_value<T>(value);
  return result ? "(read)" : result.error();
}

// Two required and two defaulted fields: lengths 2 to 4 read. Shorter arrays fail naming all 4
// fields, and longer ones fail as "expected fewer elements".
TEST(JsonValueReaderTest, ArrayFormLengthsFollowTheRequiredFields) {
  struct Case {
    json value;
    std::string outcome;
  };
  const Case cases[] = {
      {json::array(), "invalid length 0, expected struct Pair with 4 elements"},
      {json::array({"x"}), "invalid length 1, expected struct Pair with 4 elements"},
      {json::array({"x", "y"}), "(read)"},
      {json::array({"x", "y", true}), "(read)"},
      {json::array({"x", "y", true, false}), "(read)"},
      {json::array({"x", "y", true, false, 1}),
       "invalid length 5, expected fewer elements in array"},
      {json::array({"x", "y", true, false, 1, 2}),
       "invalid length 6, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of<Pair>(c.value), c.outcome) << c.value.dump();
}

// a takes the given true; b, past the end, takes its default of true.
TEST(JsonValueReaderTest, MissingTrailingElementsTakeTheirDefaults) {
  const auto pair = read_value<Pair>(json::array({"x", "y", true}));
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair.value(), (Pair{"x", "y", true, true}));
}

// The unknown "other" key is skipped. A null for a defaulted flag is a type error rather than a
// request for the default. A lone second reports first as missing.
TEST(JsonValueReaderTest, ObjectFormAppliesTypesAndPresence) {
  struct Case {
    json value;
    std::string outcome;
  };
  const Case cases[] = {
      {{{"first", "x"}, {"second", "y"}, {"other", {1, 2}}}, "(read)"},
      {{{"second", "y"}}, "missing field `first`"},
      {{{"first", "x"}, {"second", 2}}, "invalid type: integer `2`, expected a string"},
      {{{"first", "x"}, {"second", "y"}, {"a", nullptr}}, "invalid type: null, expected a boolean"},
      {{{"first", "x"}, {"second", "y"}, {"a", "true"}},
       "invalid type: string \"true\", expected a boolean"},
      {{{"first", "x"}, {"second", -2.5}},
       "invalid type: floating point `-2.5`, expected a string"},
      {"text", "invalid type: string \"text\", expected struct Pair"},
      {nullptr, "invalid type: null, expected struct Pair"},
      {json::object(), "missing field `first`"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of<Pair>(c.value), c.outcome) << c.value.dump();
}

// An integer JSON value reads into a double, a null reads into an empty optional, and a string is
// never converted to a number.
TEST(JsonValueReaderTest, ScalarsListsAndOptionalsReadDirectly) {
  EXPECT_EQ(read_value<std::string>(json("a")).value(), "a");
  EXPECT_EQ(read_value<double>(json(3)).value(), 3.0);
  EXPECT_EQ(read_value<std::vector<std::string>>(json::array({"a", "b"})).value(),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(failure_of<std::vector<std::string>>(json::array({"a", 1})),
            "invalid type: integer `1`, expected a string");
  EXPECT_EQ(failure_of<std::vector<std::string>>(json("a")),
            "invalid type: string \"a\", expected a sequence");
  EXPECT_EQ(read_value<std::optional<Pair>>(json(nullptr)).value(), std::nullopt);
  EXPECT_EQ(failure_of<double>(json("1.5")), "invalid type: string \"1.5\", expected f64");
}

// 4294967295 is the largest u32 and reads. One more fails as a value error, while 2.0 fails as a
// type error despite being whole.
TEST(JsonValueReaderTest, UnsignedFieldsRefuseFractionsAndOutOfRangeIntegers) {
  struct Case {
    json value;
    std::string outcome;
  };
  const Case cases[] = {
      {{{"count", 4294967295u}}, "(read)"},
      {{{"count", 4294967296u}}, "invalid value: integer `4294967296`, expected u32"},
      {{{"count", -1}}, "invalid value: integer `-1`, expected u32"},
      {{{"count", 2.0}}, "invalid type: floating point `2.0`, expected u32"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of<Inner>(c.value), c.outcome) << c.value.dump();
}

}  // namespace
}  // namespace jsontest
