/*
 * Checks the context that build_context produces: product identity and package metadata, the
 * single window's settings, the default icon and bundled assets, and the plugin configuration. It
 * also checks the page's content security policy and runs parse_version over a table of accepted
 * and rejected strings.
 */
#include <gtest/gtest.h>

#include "lib/config.hpp"

namespace timer {
namespace {

// The one window starts hidden, frameless, transparent, on top, out of the taskbar and not
// centred. Its 360 by 480 size is the starting size the popover resize test expects.
TEST(Configuration, DescribesTheApplicationAndItsOneWindow) {
  auto built = build_context();
  ASSERT_TRUE(built);
  const shell::Context& context = built.value();
  EXPECT_EQ(context.config.product_name, "Zuna Timer");
  EXPECT_EQ(context.config.version, "1.0.2");
  EXPECT_EQ(context.config.identifier, "app.zunaworks.timer");
  EXPECT_EQ(context.package.version, (shell::Version{1, 0, 2, "", ""}));
  EXPECT_EQ(context.package.package_name, "zuna-timer");
  EXPECT_EQ(context.package.description, "Zuna Timer \u2014 tray app voor snelle tijdregistratie naar Zuna");

  ASSERT_EQ(context.config.windows.size(), 1u);
  const shell::WindowConfig& w = context.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 360.0);
  EXPECT_EQ(w.height, 480.0);
  EXPECT_FALSE(w.resizable);
  EXPECT_TRUE(w.transparent);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.always_on_top);
  EXPECT_TRUE(w.skip_taskbar);
  EXPECT_TRUE(w.create);
  EXPECT_TRUE(w.focusable);
  EXPECT_FALSE(w.center);

  EXPECT_EQ(context.default_window_icon.rgba.size(), 4096u);
  EXPECT_TRUE(context.assets.get("/index.html").has_value());
}

// The updater is the only plugin entry. It must have a single endpoint that uses https and ends in
// the latest.json path, and its public key text has a fixed length.
TEST(Configuration, OnlyTheUpdaterHasAnEntryWithOneHttpsEndpoint) {
  const shell::Context context = build_context().value();
  ASSERT_EQ(context.config.plugins.size(), 1u);
  const auto& updater = context.config.plugins.at("updater");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const std::string endpoint = updater.at("endpoints")[0];
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/timer/latest.json"));
  EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
}

// Only the page itself and the ipc: scheme are allowed as connection targets.
TEST(Configuration, PolicyLetsThePageConnectOnlyToItselfAndTheBridge) {
  EXPECT_STREQ(content_security_policy,
               "default-src 'self'; connect-src 'self' ipc:; style-src 'self' 'unsafe-inline'; "
               "img-src 'self' data:; font-src 'self'");
}

// One row of the table: the text and its parsed version, or none when the text must be rejected.
struct VersionCase {
  std::string text;
  std::optional<shell::Version> expected;
};

// Names a failing row by its quoted text in gtest's output.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class ParseVersion : public ::testing::TestWithParam<VersionCase> {};
TEST_P(ParseVersion, AcceptsOnlySemanticVersions) {
  EXPECT_EQ(parse_version(GetParam().text), GetParam().expected);
}
// Accepted: plain x.y.z, and a version with pre-release and build parts. Rejected: two parts, a
// non-numeric part, a leading zero, the empty string and an empty part.
INSTANTIATE_TEST_SUITE_P(Table, ParseVersion,
                         ::testing::Values(VersionCase{"1.0.2", shell::Version{1, 0, 2, "", ""}},
                                           VersionCase{"10.20.30-rc.1+b5", shell::Version{10, 20, 30, "rc.1", "b5"}},
                                           VersionCase{"1.0", std::nullopt}, VersionCase{"1.0.x", std::nullopt},
                                           VersionCase{"01.0.0", std::nullopt}, VersionCase{"", std::nullopt},
                                           VersionCase{"1..2", std::nullopt}));

}  // namespace
}  // namespace timer
