/*
 * Checks the text-only helpers that turn a configured URL into an origin, guess the web
 * application's origin from an API host, order the origins to try during sign-in, trim slashes and
 * supply the client's default header. Each table case pairs one input with its exact expected
 * output. The cases pin down the quirks of pure text handling: surrounding whitespace is kept by
 * some helpers and dropped by others, the "api." prefix match is case-sensitive, and duplicates
 * and blanks drop out of the candidate list.
 */
#include "zuna/origins.hpp"

#include <gtest/gtest.h>

#include "zuna/headers.hpp"

namespace zuna {
namespace {

TEST(OriginOfTest, KeepsSchemeAndHostOnly) {
  struct Case {
    std::string url;
    std::optional<std::string> origin;
  };
  // Leading and trailing whitespace is removed before parsing, Unicode spaces included. A missing
  // scheme becomes https. Everything from the first slash after the host is cut. User info, query
  // and letter case are kept as written, and input that is empty or only slashes yields no origin.
  const Case cases[] = {
      {"  https://app.zuna.test/time-entries/ \n", "https://app.zuna.test"},
      {"\u00a0\u2003https://app.zuna.test\u3000", "https://app.zuna.test"},
      {"app.zuna.test/x/y", "https://app.zuna.test"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"https://user@Host.Test?q=1", "https://user@Host.Test?q=1"},
      {"HTTPS://APP.ZUNA.TEST///", "HTTPS://APP.ZUNA.TEST"},
      {"", std::nullopt},
      {" \t/// ", std::nullopt},
      // Only the text is taken apart, so a bare scheme reads as a host.
      {"https://", "https://https:"},
      {"https:///path", std::nullopt},
  };
  // Streaming the URL names the failing row, because the table runs inside one test.
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.url), c.origin) << c.url;
}

TEST(GuessedAppOriginTest, DropsAnApiHostPrefix) {
  struct Case {
    std::string base_url;
    std::string origin;
  };
  const Case cases[] = {
      {"https://api.zuna.test/", "https://zuna.test"},
      {"https://api.zuna.test/v1", "https://zuna.test"},
      {"https://API.zuna.test", "https://API.zuna.test"},
      {"https://api.", "https://"},
      {"https://apix.zuna.test", "https://apix.zuna.test"},
      {"api.zuna.test", "https://zuna.test"},
      {"", "https://"},
      {" https://api.zuna.test", " https://zuna.test"},
  };
  for (const auto& c : cases) EXPECT_EQ(guessed_app_origin(c.base_url), c.origin) << c.base_url;
}

TEST(StatefulOriginCandidatesTest, GivenOriginFirstThenAppAndBareDomainsThenTheApiItself) {
  using List = std::vector<std::string>;
  struct Case {
    std::string base_url;
    std::string app_origin;
    List candidates;
  };
  // The given application origin is trimmed of its trailing slash and comes first. Next come the
  // "app." and bare domains derived from a lowercase "api." host, and last the API's own origin. A
  // candidate already in the list is not repeated, and a blank or whitespace-only application
  // origin adds nothing.
  const Case cases[] = {
      {"https://api.zuna.test",
       "https://web.zuna.test/",
       {"https://web.zuna.test", "https://app.zuna.test", "https://zuna.test",
        "https://api.zuna.test"}},
      {"https://api.zuna.test/",
       "https://app.zuna.test",
       {"https://app.zuna.test", "https://zuna.test", "https://api.zuna.test"}},
      {"https://api.zuna.test",
       "",
       {"https://app.zuna.test", "https://zuna.test", "https://api.zuna.test"}},
      {"https://API.zuna.test", "", {"https://API.zuna.test"}},
      {"https://zuna.test", "https://zuna.test", {"https://zuna.test"}},
      {"https://zuna.test", "  ", {"https://zuna.test"}},
      {"", "", {"https://"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stateful_origin_candidates(c.base_url, c.app_origin), c.candidates)
        << c.base_url << " | " << c.app_origin;
  }
}

TEST(TrimTrailingSlashesTest, TakesOffEverySlashAtTheEndOnly) {
  EXPECT_EQ(trim_trailing_slashes("https://x.test///"), "https://x.test");
  // Every trailing slash comes off, so text made only of slashes becomes empty.
  EXPECT_EQ(trim_trailing_slashes("///"), "");
  // Trimming stops at the first character from the end that is not a slash, so one trailing space
  // protects the slash before it.
  EXPECT_EQ(trim_trailing_slashes(" https://x.test/ "), " https://x.test/ ");
}

TEST(DefaultHeadersTest, IdentifyTheClient) {
  EXPECT_EQ(default_headers(), (std::vector<Header>{{"X-Zuna-Client", "timer"}}));
}

}  // namespace
}  // namespace zuna
