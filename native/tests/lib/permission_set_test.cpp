/*
 * Checks the permission catalogue and what resolving it yields. permission_catalogue() is walked
 * in its own order against a table of manifests with their operation counts.
 * resolved_permissions() is read for its allowed keys, their single grants, the opener's global
 * scope, and the check_access decisions for page calls. allowed_of groups the allowed keys by
 * plugin so that each plugin's default set can be compared as a whole.
 */
#include "lib/permission_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace timer {
namespace {

using shell::CallSite;

// The one call site that the grants name. The access cases below change one of its fields at a
// time.
const CallSite kMainLocal{"main", "main", true};

// Keeps the operation part of each allowed key under "plugin:<plugin>|": "plugin:app|version"
// gives "version" for "app". The trailing "|" in the prefix keeps a plugin whose name merely
// starts with the same letters out of the set.
std::set<std::string> allowed_of(std::string_view plugin) {
  std::set<std::string> out;
  const std::string prefix = "plugin:" + std::string(plugin) + "|";
  for (const auto& [key, grants] : resolved_permissions().allowed)
    if (key.starts_with(prefix)) out.insert(key.substr(prefix.size()));
  return out;
}

TEST(PermissionCatalogueTest, HoldsFourteenManifestsWithTwoPermissionsPerOperation) {
  // Each operation brings two permissions, so core:window's 78 operations must list 156 and
  // "core", with none, lists only its set. The entries must follow the catalogue's iteration
  // order, because the loop steps through both together.
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"autostart", 3}, {"core", 0},          {"core:app", 15},   {"core:event", 4},
      {"core:image", 5}, {"core:menu", 22},   {"core:path", 8},   {"core:resources", 1},
      {"core:tray", 12}, {"core:webview", 18}, {"core:window", 78}, {"opener", 3},
      {"process", 2},   {"updater", 4}};
  const auto& catalogue = permission_catalogue();
  // A fatal check, since the loop below advances the catalogue iterator once per entry and would
  // run past its end otherwise.
  ASSERT_EQ(catalogue.size(), expected.size());
  auto manifest = catalogue.begin();
  for (const auto& [name, operations] : expected) {
    EXPECT_EQ(manifest->first, name);
    const std::size_t extra = name == "opener" ? 1 : 0;  // allow-default-urls
    EXPECT_EQ(manifest->second.permissions.size(), 2 * operations + extra) << name;
    // A fatal check, so that front() on the next line has an element to read.
    ASSERT_EQ(manifest->second.sets.size(), 1u) << name;
    EXPECT_EQ(manifest->second.sets.front().identifier, "default");
    ++manifest;
  }
}

TEST(ResolvedPermissionsTest, GrantsExactlyTheDefaultOperationsOnceEachToMainLocal) {
  const auto& resolved = resolved_permissions();
  // The sum of the per-plugin default sets checked below: 8+3+4+5+2+8+2+1+4+4 listed, plus menu
  // 22, tray 12 and window 28, gives 103.
  EXPECT_EQ(resolved.allowed.size(), 103u);
  // Every key gets exactly this grant: local content in the window labelled "main", with the
  // remaining fields empty.
  const shell::Grant only{shell::ExecutionContext::Local, {"main"}, {}, std::nullopt};
  for (const auto& [key, grants] : resolved.allowed) {
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_EQ(grants.front(), only) << key;
  }
  // Default sets bring neither denials nor per-command scopes.
  EXPECT_TRUE(resolved.denied.empty());
  EXPECT_TRUE(resolved.command_scopes.empty());
}

TEST(ResolvedPermissionsTest, PerPluginGrantsAreTheDefaultSets) {
  const std::vector<std::pair<std::string, std::set<std::string>>> expected = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "supports_multiple_windows", "version", "shell_version"}},
      {"autostart", {"disable", "enable", "is_enabled"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                "resolve_directory"}},
      {"process", {"exit", "restart"}},
      {"resources", {"close"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                   "webview_size"}},
  };
  for (const auto& [plugin, operations] : expected) EXPECT_EQ(allowed_of(plugin), operations) << plugin;
  // These plugins are checked only by count, since their sets are too long to list.
  EXPECT_EQ(allowed_of("menu").size(), 22u);
  EXPECT_EQ(allowed_of("tray").size(), 12u);
  const auto window = allowed_of("window");
  EXPECT_EQ(window.size(), 28u);
  // None of the 28 window operations granted is a setter.
  EXPECT_TRUE(std::all_of(window.begin(), window.end(), [](const std::string& op) {
    return !op.starts_with("set_") || op == "internal_toggle_maximize";
  }));
}

TEST(ResolvedPermissionsTest, OpenerHasTheFourUrlPatternsAsGlobalScope) {
  const auto& scopes = resolved_permissions().global_scopes;
  // Only the opener carries a global scope, and its allow list must keep this order.
  ASSERT_EQ(scopes.size(), 1u);
  const auto& opener = scopes.at("opener");
  const std::vector<nlohmann::json> urls = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(opener.allow, urls);
  EXPECT_TRUE(opener.deny.empty());
}

TEST(ResolvedPermissionsTest, PageCallsAreCheckedByOperationWindowAndOrigin) {
  struct Case {
    const char* key;
    CallSite site;
    bool allowed;
  };
  // A call passes only if its exact key is allowed and it comes from the main window with local
  // content. Keys compare case-sensitively ("App"), and an operation outside the plugin's default
  // set, such as opener's open_path, is refused even though the plugin has other grants.
  const Case cases[] = {
      {"plugin:app|version", kMainLocal, true},
      {"plugin:app|version", {"other", "other", true}, false},
      {"plugin:app|version", {"main", "main", false}, false},
      {"plugin:window|show", kMainLocal, false},
      {"plugin:window|set_size", kMainLocal, false},
      {"plugin:window|set_focus", kMainLocal, false},
      {"plugin:window|hide", kMainLocal, false},
      {"plugin:opener|open_url", kMainLocal, true},
      {"plugin:opener|open_path", kMainLocal, false},
      {"plugin:app|app_hide", kMainLocal, false},
      {"plugin:autostart|is_enabled", kMainLocal, true},
      {"plugin:updater|download_and_install", kMainLocal, true},
      {"plugin:resources|close", kMainLocal, true},
      {"plugin:process|restart", kMainLocal, true},
      {"plugin:event|listen", kMainLocal, true},
      {"plugin:App|version", kMainLocal, false},
  };
  // On a failure the message names the key, the window and the origin, because one key appears in
  // several cases.
  for (const auto& c : cases)
    EXPECT_EQ(shell::check_access(resolved_permissions(), c.key, c.site).ok(), c.allowed)
        << c.key << " from " << c.site.window_label << (c.site.local_content ? " local" : " remote");
}

}  // namespace
}  // namespace timer
