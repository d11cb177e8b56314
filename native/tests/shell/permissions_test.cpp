/*
 * Tests the permission layer: glob matching of labels and URLs, how operation keys and identifiers
 * are named, resolving a capability's permission references against a catalogue, and checking
 * calls against the result. resolve expands a capability into allowed and denied maps keyed by
 * operation key, plus scopes. check_access then takes that resolved value with a key and a call
 * site. The catalogue fixture and the main_local helper feed the resolve and access tests.
 */
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(GlobMatchTest, StarStandsForAnyTextAndEverythingElseForItself) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  // Matching covers the whole text and is case-sensitive; a star matches any run, including an
  // empty one, and "**" acts as one star.
  const Case cases[] = {
      {"main", "main", true},         {"main", "Main", false},
      {"main", "main2", false},       {"main", "", false},
      {"*", "", true},                {"*", "anything", true},
      {"https://*", "https://", true}, {"https://*", "https://x.nl/a?b", true},
      {"https://*", "http://x.nl", false}, {"https://*", "HTTPS://x.nl", false},
      {"a*b*c", "axxbyyc", true},     {"a*b*c", "axxbyy", false},
      {"*.nl", "zuna.nl", true},      {"**", "x", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

TEST(OperationNamesTest, CoreManifestsDropTheirPrefixAndIdentifiersUseDashes) {
  // The "core:" prefix is dropped, "plugin:" is added, and the operation follows a pipe;
  // identifiers turn underscores into dashes.
  EXPECT_EQ(operation_key("core:app", "version"), "plugin:app|version");
  EXPECT_EQ(operation_key("autostart", "is_enabled"), "plugin:autostart|is_enabled");
  EXPECT_EQ(allow_identifier("is_enabled"), "allow-is-enabled");
  EXPECT_EQ(deny_identifier("download_and_install"), "deny-download-and-install");
}

// A small catalogue in which one operation is both allowed and denied, one
// permission is reached through two sets, and one carries a global scope.
Catalogue fixture() {
  Catalogue catalogue;
  // Each permission lists its identifier, allowed commands, denied commands and scope. The strict
  // set both allows and denies pong, and allow-ping appears in both sets.
  catalogue["core:demo"] = Manifest{
      {{"allow-ping", {"ping"}, {}, {}},
       {"allow-pong", {"pong"}, {}, {}},
       {"deny-pong", {}, {"pong"}, {}},
       {"urls", {}, {}, Scope{{{{"url", "https://*"}}}, {}}}},
      {{"default", {"allow-ping", "urls"}}, {"strict", {"allow-pong", "deny-pong", "allow-ping"}}}};
  // The core manifest holds only a set, so core:default reaches allow-ping through both demo sets.
  catalogue["core"] = Manifest{{}, {{"default", {"core:demo:default", "core:demo:strict"}}}};
  return catalogue;
}

Capability main_local(std::vector<std::string> permissions) {
  // Local content only, in windows labelled exactly "main", with no webview patterns.
  return {ExecutionContext::Local, {"main"}, {}, std::move(permissions)};
}

TEST(ResolveTest, ExpandsNestedSetsOnceAndCollectsGlobalScopes) {
  auto resolved = resolve(fixture(), main_local({"core:default"}));
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  ASSERT_EQ(resolved.value().allowed.count("plugin:demo|ping"), 1u);
  // allow-ping is reached twice yet has one entry, so duplicates collapse.
  EXPECT_EQ(resolved.value().allowed.at("plugin:demo|ping").size(), 1u);
  EXPECT_EQ(resolved.value().denied.count("plugin:demo|pong"), 1u);
  // The URL scope lands under "demo", the manifest name without "core:", since it belongs to no
  // command.
  ASSERT_EQ(resolved.value().global_scopes.count("demo"), 1u);
  EXPECT_EQ(resolved.value().global_scopes.at("demo").allow.size(), 1u);
  EXPECT_TRUE(resolved.value().command_scopes.empty());
}

TEST(ResolveTest, UnknownReferencesAreErrors) {
  // An unknown manifest, an unknown set in a known manifest, and a manifest missing from the
  // catalogue.
  for (const char* bad : {"core:nothing:default", "core:demo:missing", "opener:default"})
    EXPECT_FALSE(resolve(fixture(), main_local({bad})).ok()) << bad;
}

TEST(CheckAccessTest, DenyWinsThenAllowThenWindowAndOrigin) {
  const auto resolved = resolve(fixture(), main_local({"core:default"})).value();
  struct Case {
    const char* key;
    CallSite site;
    bool allowed;
  };
  // Call sites give window label, webview label, and whether the content is local.
  const Case cases[] = {
      {"plugin:demo|ping", {"main", "main", true}, true},
      {"plugin:demo|pong", {"main", "main", true}, false},   // denied beats allowed
      {"plugin:demo|other", {"main", "main", true}, false},  // never granted
      {"plugin:demo|ping", {"other", "other", true}, false},
      {"plugin:demo|ping", {"main", "main", false}, false},  // remote content
      {"plugin:demo|ping", {"MAIN", "MAIN", true}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_access(resolved, c.key, c.site).ok(), c.allowed)
        << c.key << " from " << c.site.window_label << (c.site.local_content ? " local" : " remote");
}

TEST(CheckAccessTest, WebviewPatternsGrantWhereWindowPatternsDoNot) {
  // A remote capability with no window patterns, granting only through webview labels that match
  // panel-*.
  Capability capability{ExecutionContext::Remote, {}, {"panel-*"}, {"core:demo:default"}};
  const auto resolved = resolve(fixture(), capability).value();
  EXPECT_TRUE(check_access(resolved, "plugin:demo|ping", {"main", "panel-1", false}).ok());
  // Local content is refused under a capability for remote content.
  EXPECT_FALSE(check_access(resolved, "plugin:demo|ping", {"main", "panel-1", true}).ok());
  EXPECT_FALSE(check_access(resolved, "plugin:demo|ping", {"panel-1", "main", false}).ok());
}

}  // namespace
}  // namespace shell
