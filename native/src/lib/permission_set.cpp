/*
 * Builds, from constant tables, the permission manifests of the shell core and of each plugin,
 * each keyed by its name in a catalogue. Most manifests get an allow and a deny permission per
 * operation, plus a "default" set naming what is granted unless asked otherwise. main_capability
 * lists the default sets that the one window gets. resolved_permissions joins the two through
 * shell::resolve once, on first use, and keeps the result for the process's life. A failed
 * resolution aborts the process, so callers only ever see a complete result.
 */
#include "lib/permission_set.hpp"

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace timer {
namespace {

using Names = std::initializer_list<std::string_view>;

// Every operation gets its own allow and deny permission.
shell::Manifest manifest_of(Names operations, Names default_set) {
  // An operation list of n names yields 2n permissions: the allow one lists the operation among
  // its allowed commands, the deny one among its denied commands, and neither has a scope.
  shell::Manifest manifest;
  for (const auto operation : operations) {
    manifest.permissions.push_back({shell::allow_identifier(operation), {std::string(operation)}, {}, {}});
    manifest.permissions.push_back({shell::deny_identifier(operation), {}, {std::string(operation)}, {}});
  }
  // The default set is pushed even when default_set is empty, so every manifest from here has
  // exactly one set; all_allowed_by_default relies on this when it takes sets.front().
  shell::PermissionSet defaults{"default", {}};
  for (const auto identifier : default_set) defaults.permissions.emplace_back(identifier);
  manifest.sets.push_back(std::move(defaults));
  return manifest;
}

// Allows the operations whose default set grants all of them.
shell::Manifest all_allowed_by_default(Names operations) {
  // Starts from an empty default set and fills it with every operation's allow identifier; the
  // deny permissions exist but are in no set.
  auto manifest = manifest_of(operations, {});
  for (const auto operation : operations)
    manifest.sets.front().permissions.push_back(shell::allow_identifier(operation));
  return manifest;
}

shell::Manifest app_manifest() {
  return manifest_of(
      {"app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
       "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
       "set_app_theme", "set_dock_visibility", "shell_version", "supports_multiple_windows", "version"},
      {"allow-version", "allow-name", "allow-shell-version", "allow-identifier", "allow-bundle-type",
       "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows"});
}

shell::Manifest menu_manifest() {
  return all_allowed_by_default(
      {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
       "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
       "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
       "set_checked", "set_enabled", "set_icon", "set_text", "text"});
}

shell::Manifest tray_manifest() {
  return all_allowed_by_default(
      {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
       "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
       "set_title", "set_tooltip", "set_visible"});
}

shell::Manifest webview_manifest() {
  return manifest_of(
      {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
       "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
       "set_webview_background_color", "set_webview_focus", "set_webview_position",
       "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
       "webview_show", "webview_size"},
      {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
       "allow-internal-toggle-devtools"});
}

// The window's queries and the maximize toggle are granted by default; nothing
// that moves, resizes, shows, hides or focuses the window is.
shell::Manifest window_manifest() {
  // These get allow and deny permissions and are listed in the default set.
  const Names granted = {
      "activity_name", "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"};
  // These get allow and deny permissions only; they stay out of the default set, so the main
  // capability cannot call them.
  const Names others = {
      "center", "close", "create", "destroy", "hide", "maximize", "minimize",
      "request_user_attention", "set_always_on_bottom", "set_always_on_top",
      "set_background_color", "set_badge_count", "set_badge_label", "set_closable",
      "set_content_protected", "set_cursor_grab", "set_cursor_icon", "set_cursor_position",
      "set_cursor_visible", "set_decorations", "set_effects", "set_enabled", "set_focus",
      "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
      "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
      "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
      "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
      "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
      "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"};
  auto manifest = all_allowed_by_default(granted);
  // Only rest's permissions are carried over; its own empty default set is dropped, leaving the
  // granted manifest's set as the only one.
  auto rest = manifest_of(others, {});
  manifest.permissions.insert(manifest.permissions.end(), rest.permissions.begin(),
                              rest.permissions.end());
  return manifest;
}

shell::Manifest opener_manifest() {
  auto manifest = manifest_of({"open_path", "open_url", "reveal_item_in_dir"},
                              {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"});
  // One scope entry per URL pattern, each keyed "url"; together they form the allow list for the
  // opener.
  shell::Scope urls;
  for (const auto pattern : {"mailto:*", "tel:*", "http://*", "https://*"})
    urls.allow.push_back({{"url", pattern}});
  // This permission carries no commands of its own, only the URL scope; its name appears in the
  // default set above, so removing it would make resolution fail and abort at first use.
  manifest.permissions.push_back({"allow-default-urls", {}, {}, std::move(urls)});
  return manifest;
}

shell::Manifest core_manifest() {
  // The core entry has no permissions of its own: its default set only names the default sets of
  // the core:* entries below.
  shell::Manifest manifest;
  manifest.sets.push_back(
      {"default",
       {"core:app:default", "core:event:default", "core:image:default", "core:menu:default",
        "core:path:default", "core:resources:default", "core:tray:default",
        "core:webview:default", "core:window:default"}});
  return manifest;
}

// Each pair is a catalogue key and its manifest; main_capability's entries name a key and a set,
// as in "updater:default".
shell::Catalogue build_catalogue() {
  return {
      {"autostart", all_allowed_by_default({"disable", "enable", "is_enabled"})},
      {"core", core_manifest()},
      {"core:app", app_manifest()},
      {"core:event", all_allowed_by_default({"emit", "emit_to", "listen", "unlisten"})},
      {"core:image", all_allowed_by_default({"from_bytes", "from_path", "new", "rgba", "size"})},
      {"core:menu", menu_manifest()},
      {"core:path",
       all_allowed_by_default({"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                               "resolve", "resolve_directory"})},
      {"core:resources", all_allowed_by_default({"close"})},
      {"core:tray", tray_manifest()},
      {"core:webview", webview_manifest()},
      {"core:window", window_manifest()},
      {"opener", opener_manifest()},
      {"process", all_allowed_by_default({"exit", "restart"})},
      {"updater", all_allowed_by_default({"check", "download", "download_and_install", "install"})},
  };
}

shell::ResolvedPermissions resolve_or_die() {
  // Resolves the whole catalogue against the single capability; any name that matches nothing
  // comes back as an error.
  auto resolved = shell::resolve(permission_catalogue(), main_capability());
  if (!resolved) {
    // The tables are constants of this file; a bad reference is a build mistake.
    std::cerr << "permission set: " << resolved.error() << '\n';
    // No exception or fallback: an unresolvable table is not recoverable at run time.
    std::abort();
  }
  return std::move(resolved).value();
}

}  // namespace

const shell::Catalogue& permission_catalogue() {
  // A function-local static: built on the first call, with C++ guaranteeing a single
  // initialisation even under concurrent first calls, and shared by every later one.
  static const shell::Catalogue catalogue = build_catalogue();
  return catalogue;
}

shell::Capability main_capability() {
  return {shell::ExecutionContext::Local,
          {"main"},
          {},
          {"core:default", "opener:default", "process:default", "updater:default",
           "autostart:default"}};
}

const shell::ResolvedPermissions& resolved_permissions() {
  // The first call resolves (and may abort the process); every later call returns the same object
  // without resolving again.
  static const shell::ResolvedPermissions resolved = resolve_or_die();
  return resolved;
}

}  // namespace timer
