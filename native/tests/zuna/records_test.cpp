/*
 * Checks how API records are read from JSON text or from an already parsed JSON value, and how
 * they are written back. Reading is strict: a wrong type, a repeated key, a missing required field
 * or trailing text refuses the whole reply, and the error text gives the position when the input
 * was text. Unknown keys are skipped, and any record may also arrive as a positional array.
 * Writing emits keys in a fixed order with null for absent optional texts, except that time-entry
 * input leaves out its absent times and key.
 */
#include "zuna/records.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zuna {
namespace {

using nlohmann::json;
using shell::json::read_text;
using shell::json::read_value;
using shell::json::write_text;

// A complete time entry with only the required keys. It is reused as the valid middle element of a
// page whose last element is broken.
constexpr const char* kEntry =
    R"({"id":"e1","company_id":"c1","project_id":"p1","date":"2026-12-16","hours":1.5})";

template <typename T>
std::string failure_of(std::string_view text) {
  const auto result = read_text<T>(text);
  return result ? "(read)" : result.error();
}

template <typename T>
std::string argument_failure_of(const json& value) {
  const auto result = read_value<T>(value);
  return result ? "(read)" : result.error();
}

TEST(ApiPageTest, PagingBlockIsOptionalAndStrict) {
  struct Case {
    std::string text;
    std::string outcome;
  };
  // A missing field is reported at the object's closing brace. For {"meta":{"last_page":1}} that
  // brace is character 24, hence column 24. Other errors point at the last character of the bad
  // token: null in {"data":null} ends at column 12. A top-level array reads the page positionally,
  // so [] reports its two expected elements at column 2.
  const Case cases[] = {
      {R"({"data":[],"meta":null})", "(read)"},
      {R"({"data":[]})", "(read)"},
      {R"({"data":[],"meta":{}})", "(read)"},
      {R"({"meta":{"last_page":1}})", "missing field `data` at line 1 column 24"},
      {R"({"data":[],"meta":{"last_page":2.0}})",
       "invalid type: floating point `2.0`, expected u32 at line 1 column 34"},
      {R"({"data":[],"meta":{"last_page":null}})",
       "invalid type: null, expected u32 at line 1 column 35"},
      {R"({"data":[],"meta":{"last_page":-1}})",
       "invalid value: integer `-1`, expected u32 at line 1 column 33"},
      {R"({"data":[],"meta":[]})", "(read)"},
      {R"({"data":[],"meta":"x"})",
       "invalid type: string \"x\", expected struct PageMeta at line 1 column 21"},
      {R"({"data":null})", "invalid type: null, expected a sequence at line 1 column 12"},
      {R"([])", "invalid length 0, expected struct ApiPage with 2 elements at line 1 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of<ApiPage<Project>>(c.text), c.outcome) << c.text;

  // A null meta is absent, while an empty meta object exists with last_page defaulting to 0. The
  // largest 32-bit unsigned value is still accepted.
  EXPECT_EQ(read_text<ApiPage<Project>>(R"({"data":[],"meta":null})").value().meta, std::nullopt);
  EXPECT_EQ(read_text<ApiPage<Project>>(R"({"data":[],"meta":{}})").value().meta, PageMeta{0});
  EXPECT_EQ(
      read_text<ApiPage<Project>>(R"({"data":[],"meta":{"last_page":4294967295}})").value().meta,
      PageMeta{4294967295u});
}

TEST(ProjectTest, OptionalTextsDistinguishEmptyFromNothingAndWriteNothingAsNull) {
  const auto page = read_text<ApiPage<Project>>(
      R"({"data":[{"id":"p1","company_id":"c1","name":"Zuna","archived_at":"","color":null},)"
      R"({"id":"p2","company_id":"c1","name":"B","archived_at":null,"company_name":"Co",)"
      R"("default_description":"d","color":"#12ab34"}]})");
  ASSERT_TRUE(page) << page.error();
  const auto& projects = page.value().data;
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].archived_at, "");
  EXPECT_EQ(projects[1].archived_at, std::nullopt);
  // An empty archived_at stays "" and an absent one is written as null. Every one of the seven
  // keys is written in the record's own order, not in the order the input used.
  EXPECT_EQ(write_text(projects),
            R"([{"id":"p1","company_id":"c1","company_name":null,"name":"Zuna",)"
            R"("default_description":null,"color":null,"archived_at":""},)"
            R"({"id":"p2","company_id":"c1","company_name":"Co","name":"B",)"
            R"("default_description":"d","color":"#12ab34","archived_at":null}])");
}

TEST(TimeEntryTest, ReadsStrictlyAndWritesAllTenKeys) {
  // The unknown "extra", "tags" and nested values are skipped however deep they go. The integer
  // hours 2 reads as a double.
  const auto item = read_text<ApiItem<TimeEntry>>(
      R"({"data":{"id":"e1","company_id":"c1","project_id":"p1","date":"2026-12-16","hours":2,)"
      R"("extra":{"nested":[1,{"deep":[]}]},"tags":["a"],"start_time":"09:00"}})");
  ASSERT_TRUE(item) << item.error();
  const TimeEntry& entry = item.value().data;
  EXPECT_EQ(entry.hours, 2.0);
  EXPECT_FALSE(entry.billable);
  // The absent billable defaults to false. The absent optional texts are written as null, so all
  // ten keys appear, and hours is written with a decimal point.
  EXPECT_EQ(
      write_text(entry),
      R"({"id":"e1","company_id":"c1","project_id":"p1","user_id":null,"date":"2026-12-16",)"
      R"("hours":2.0,"start_time":"09:00","end_time":null,"description":null,"billable":false})");
}

TEST(TimeEntryTest, WrongTypesAndRepeatedKeysRefuseTheWholeReply) {
  struct Case {
    std::string text;
    std::string outcome;
  };
  const std::string ok = R"("company_id":"c","project_id":"p","date":"d","hours":1)";
  // A single bad entry fails the whole page. In the sixth case the first two entries are valid,
  // and the empty third object fails at its closing brace, column 157. Empty text fails at column
  // 0, and a second document after the first is refused as trailing characters.
  const Case cases[] = {
      {R"({"data":[{"id":"1",)" + ok + R"(,"billable":null}]})",
       "invalid type: null, expected a boolean at line 1 column 89"},
      {R"({"data":[{"id":"1",)" + ok + R"(,"billable":true}]})", "(read)"},
      {R"({"data":[{"id":17,)" + ok + "}]}",
       "invalid type: integer `17`, expected a string at line 1 column 17"},
      {R"({"data":[{"id":"1","company_id":"c","project_id":"p","date":"d","hours":"2"}]})",
       "invalid type: string \"2\", expected f64 at line 1 column 75"},
      {R"({"data":[{"id":"1","id":"1",)" + ok + "}]}", "duplicate field `id` at line 1 column 23"},
      {R"({"data":[{"id":"1",)" + ok + "}," + kEntry + ",{}]}",
       "missing field `id` at line 1 column 157"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"data":[]} {"data":[]})", "trailing characters at line 1 column 13"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failure_of<ApiPage<TimeEntry>>(c.text), c.outcome) << c.text;
}

TEST(RecordTest, ArrayFormsUseTheRecordsLengthTexts) {
  // The error for an array form names how many elements the record expects: one for a minted token
  // and for the item wrapper, ten for a time entry, seven for a project.
  EXPECT_EQ(failure_of<ApiItem<MintedToken>>(R"({"data":[]})"),
            "invalid length 0, expected struct MintedToken with 1 element at line 1 column 10");
  EXPECT_EQ(failure_of<ApiItem<MintedToken>>("[]"),
            "invalid length 0, expected struct ApiItem with 1 element at line 1 column 2");
  EXPECT_EQ(failure_of<ApiItem<TimeEntry>>(R"({"data":["e","c","p",null,"d"]})"),
            "invalid length 5, expected struct TimeEntry with 10 elements at line 1 column 30");
  EXPECT_EQ(failure_of<ApiPage<Project>>(R"({"data":[["p","c",null]]})"),
            "invalid length 3, expected struct Project with 7 elements at line 1 column 23");
  // Both the wrapper and the token are read positionally here, from nested arrays.
  EXPECT_EQ(read_text<ApiItem<MintedToken>>(R"([["tok"]])").value().data.token, "tok");
}

TEST(RecordTest, SmallRepliesFollowTheirPresenceRules) {
  // An absent requires_2fa means false, and an unrelated key such as two_factor is ignored.
  EXPECT_EQ(read_text<LoginBody>("{}").value(), LoginBody{false});
  EXPECT_EQ(read_text<LoginBody>(R"({"requires_2fa":true,"two_factor":"x"})").value(),
            LoginBody{true});
  EXPECT_EQ(failure_of<LoginBody>(R"({"requires_2fa":"yes"})"),
            "invalid type: string \"yes\", expected a boolean at line 1 column 21");
  // Every field of User is optional, so an empty object reads as the default user and an explicit
  // null reads as absent.
  EXPECT_EQ(read_text<ApiItem<User>>(R"({"data":{}})").value().data, User{});
  EXPECT_EQ(read_text<ApiItem<User>>(R"({"data":{"id":"u1","preferred_lang":null}})").value().data,
            (User{"u1", std::nullopt}));
  EXPECT_EQ(failure_of<ApiItem<User>>(R"({"data":{"id":42}})"),
            "invalid type: integer `42`, expected a string at line 1 column 16");
  // The token is required, unlike the fields of User.
  EXPECT_EQ(failure_of<ApiItem<MintedToken>>(R"({"data":{}})"),
            "missing field `token` at line 1 column 10");
  EXPECT_EQ(failure_of<LoginBody>("17"),
            "invalid type: integer `17`, expected struct LoginBody at line 1 column 2");
}

TEST(TimeEntryInputTest, ArgumentObjectWithOnlyRequiredKeysIsWrittenWithSixKeys) {
  // Only company, project, date and hours are required, and the integer hours 2 becomes 2.0.
  const auto input = read_value<TimeEntryInput>(
      {{"company_id", "c"}, {"project_id", "p"}, {"date", "2026-12-16"}, {"hours", 2}});
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(
      input.value(),
      (TimeEntryInput{.company_id = "c", .project_id = "p", .date = "2026-12-16", .hours = 2.0}));
  // When absent, start_time, end_time and client_uuid are left out of the output. Description is
  // always written, as null here, and billable defaults to false, which gives six keys.
  EXPECT_EQ(write_text(input.value()),
            R"({"company_id":"c","project_id":"p","date":"2026-12-16","hours":2.0,)"
            R"("description":null,"billable":false})");
}

TEST(TimeEntryInputTest, AbsentTimesAndKeyAreLeftOutButDescriptionIsNull) {
  // A null start_time counts as absent and is left out of the output. A null description is kept
  // as null, and the unknown key is skipped.
  const auto input = read_value<TimeEntryInput>({{"company_id", "c"},
                                                 {"project_id", "p"},
                                                 {"date", "d"},
                                                 {"hours", 0.25},
                                                 {"start_time", nullptr},
                                                 {"end_time", "10:15"},
                                                 {"description", nullptr},
                                                 {"billable", true},
                                                 {"client_uuid", "u-1"},
                                                 {"unknown", {1, 2}}});
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(write_text(input.value()),
            R"({"company_id":"c","project_id":"p","date":"d","hours":0.25,"end_time":"10:15",)"
            R"("description":null,"billable":true,"client_uuid":"u-1"})");

  // The positional order of the nine members is the same as the written key order.
  TimeEntryInput full{"c", "p", "d", 1, "09:00", "10:00", "werk", false, "u"};
  EXPECT_EQ(write_text(full),
            R"({"company_id":"c","project_id":"p","date":"d","hours":1.0,"start_time":"09:00",)"
            R"("end_time":"10:00","description":"werk","billable":false,"client_uuid":"u"})");
}

TEST(TimeEntryInputTest, ArgumentArrayHoldsFourToNineElements) {
  struct Case {
    json value;
    std::string outcome;
  };
  // Four to nine elements are accepted, and the missing trailing members take their defaults.
  // Fewer than four names the full count of nine, and more than nine is refused as too many.
  const Case cases[] = {
      {json::array({"c", "p", "d"}),
       "invalid length 3, expected struct TimeEntryInput with 9 elements"},
      {json::array({"c", "p", "d", 1.5}), "(read)"},
      {json::array({"c", "p", "d", 1.5, "09:00", nullptr, "x", true}), "(read)"},
      {json::array({"c", "p", "d", 1.5, nullptr, nullptr, nullptr, false, "u"}), "(read)"},
      {json::array({"c", "p", "d", 1.5, nullptr, nullptr, nullptr, false, "u", "extra"}),
       "invalid length 10, expected fewer elements in array"},
      {json::array(), "invalid length 0, expected struct TimeEntryInput with 9 elements"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(argument_failure_of<TimeEntryInput>(c.value), c.outcome) << c.value.dump();
  }
  EXPECT_EQ(read_value<TimeEntryInput>(json::array({"c", "p", "d", 1.5})).value(),
            (TimeEntryInput{.company_id = "c", .project_id = "p", .date = "d", .hours = 1.5}));
}

TEST(TimeEntryInputTest, ArgumentTypesAreStrict) {
  struct Case {
    json value;
    std::string outcome;
  };
  // The valid base holds just the four required keys. The lambda changes one of them, or adds one,
  // per case.
  const json base = {{"company_id", "c"}, {"project_id", "p"}, {"date", "d"}, {"hours", 1}};
  const auto with = [&](const char* key, json value) {
    json changed = base;
    changed[key] = std::move(value);
    return changed;
  };
  // Nothing is coerced: a numeric string is not a number and a null billable is refused even
  // though an absent one defaults to false. A negative hours value passes because only the type is
  // checked. A bare string is refused as a whole.
  const Case cases[] = {
      {with("hours", "1.5"), "invalid type: string \"1.5\", expected f64"},
      {with("billable", "true"), "invalid type: string \"true\", expected a boolean"},
      {with("billable", nullptr), "invalid type: null, expected a boolean"},
      {with("project_id", 7), "invalid type: integer `7`, expected a string"},
      {with("description", false), "invalid type: boolean `false`, expected a string"},
      {with("hours", -0.5), "(read)"},
      {json::object({{"company_id", "c"}}), "missing field `project_id`"},
      {"text", "invalid type: string \"text\", expected struct TimeEntryInput"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(argument_failure_of<TimeEntryInput>(c.value), c.outcome) << c.value.dump();
  }
}

}  // namespace
}  // namespace zuna
