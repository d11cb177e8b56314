/*
 * Checks SemVer ordering and parsing. A chain of versions must each rank strictly below the next,
 * covering numeric fields and pre-release identifiers. Build metadata and a leading v must leave a
 * version equal to the plain one. A list of malformed strings, including an out-of-range number,
 * must each fail to parse.
 */
#include "shell/plugins/semver.hpp"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(SemVerTest, OrdersByNumbersThenPreReleaseIgnoringBuild) {
  // Each version ranks strictly below the next one.
  const char* ascending[] = {"0.9.99", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.2", "1.0.10", "1.2.0", "10.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = SemVer::parse(ascending[i]), higher = SemVer::parse(ascending[i + 1]);
    ASSERT_TRUE(lower && higher) << ascending[i] << " / " << ascending[i + 1];
    EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
  }
  // Build metadata after + and a leading v are both expected to compare equal to the bare 1.0.2.
  EXPECT_EQ(*SemVer::parse("1.0.2+build.5"), *SemVer::parse("v1.0.2"));
}

TEST(SemVerTest, RefusesWhatIsNotASemanticVersion) {
  for (const char* bad : {"", "1", "1.0", "1.0.2.3", "01.0.0", "1.0.x", "1.0.0-", "1.0.0-a..b",
                          "1.0.0-01", "1.0.0+", "-1.0.0", "1.0.0 ", "99999999999999999999.0.0"})
    EXPECT_FALSE(SemVer::parse(bad).has_value()) << '"' << bad << '"';
}

}  // namespace
}  // namespace shell
