/*
 * Checks that extract_xsrf finds the XSRF-TOKEN cookie among Set-Cookie style header strings and
 * percent-decodes its value. Each test runs a table of cases through EXPECT_EQ.
 */
#include "zuna/xsrf.hpp"

#include <gtest/gtest.h>

namespace zuna {
namespace {

// Wraps the value in one header with trailing attributes, so each case also checks that the value
// ends at the first semicolon.
std::optional<std::string> token_of(std::string value) {
  return extract_xsrf({"XSRF-TOKEN=" + value + "; Path=/; SameSite=Lax"});
}

TEST(ExtractXsrfTest, ValuesArePercentDecodedByteByByte) {
  struct Case {
    std::string value;
    std::string decoded;
  };
  // Decoding is a single pass, so "%25%32%35" yields "%25" and is not decoded again. Malformed
  // escapes stay literal, plus signs are kept, and invalid UTF-8 becomes U+FFFD.
  const Case cases[] = {
      {"abc", "abc"},
      {"", ""},
      {"eyJpdiI6%3D", "eyJpdiI6="},
      {"eyJpdiI6%3d", "eyJpdiI6="},
      {"a%3", "a%3"},
      {"a%", "a%"},
      {"a%zz", "a%zz"},
      {"a%g1", "a%g1"},
      {"a%1g", "a%1g"},
      {"%25%32%35", "%25"},
      {"a+b", "a+b"},
      {"\"quoted\"", "\"quoted\""},
      {"%C3%A9", "\u00e9"},
      {"%FF", "\uFFFD"},
      {"a%E2%82", "a\uFFFD"},
      {"%%41", "%A"},
  };
  // Streaming the raw value labels which case failed.
  for (const auto& c : cases) EXPECT_EQ(token_of(c.value), c.decoded) << c.value;
}

TEST(ExtractXsrfTest, TakesTheFirstCookieNamedExactly) {
  using Headers = std::vector<std::string>;
  struct Case {
    Headers headers;
    std::optional<std::string> token;
  };
  // The name must match exactly, including case. Whitespace around the name and value is trimmed,
  // and the first matching header wins.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"session=abc; HttpOnly"}, std::nullopt},
      {{"xsrf-token=lower", "Xsrf-Token=mixed"}, std::nullopt},
      {{"XSRF-TOKEN=first", "XSRF-TOKEN=second"}, "first"},
      {{"session=s", "XSRF-TOKEN=tok; Path=/"}, "tok"},
      {{"  XSRF-TOKEN \t=  tok  ; Path=/"}, "tok"},
      {{"XSRF-TOKEN=a=b"}, "a=b"},
      {{"XSRF-TOKEN"}, std::nullopt},
      {{"=XSRF-TOKEN"}, std::nullopt},
      // Headers that no cookie store accepts are skipped, not fatal.
      {{"XSRF-TOKEN=\xff", "XSRF-TOKEN=good"}, "good"},
      {{"XSRF-TOKEN; x=y", "XSRF-TOKEN=later"}, "later"},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_xsrf(c.headers), c.token);
}

}  // namespace
}  // namespace zuna
