/*
 * Turns a capability's permission references into lookup maps and checks each call against them.
 * `resolve` walks the references through a Resolver, which expands sets recursively and records
 * one grant per allowed or denied operation key, plus scopes keyed by operation or by plugin.
 * `check_access` later filters those grants by the caller's window, web view and origin, with
 * `glob_match` matching the labels.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <set>

namespace shell {
namespace {

constexpr std::string_view kCorePrefix = "core:";

// "is_enabled" becomes "is-enabled", the form used in permission identifiers.
std::string dashed(std::string_view operation) {
  std::string out(operation);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Plugin name of a manifest: the shell core's parts are addressed without
// their "core:" prefix ("core:app" answers to "plugin:app|...").
std::string_view plugin_name(std::string_view manifest) {
  if (manifest.starts_with(kCorePrefix)) manifest.remove_prefix(kCorePrefix.size());
  return manifest;
}

struct Qualified {
  std::string manifest;
  std::string identifier;
};

Qualified qualify(std::string_view current_manifest, std::string_view reference) {
  // The last colon splits the reference: "core:app:allow-version" gives manifest "core:app" and
  // identifier "allow-version". A reference without a colon stays in `current_manifest`.
  const auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) return {std::string(current_manifest), std::string(reference)};
  return {std::string(reference.substr(0, colon)), std::string(reference.substr(colon + 1))};
}

void append_scope(Scope& into, const Scope& from) {
  into.allow.insert(into.allow.end(), from.allow.begin(), from.allow.end());
  into.deny.insert(into.deny.end(), from.deny.begin(), from.deny.end());
}

class Resolver {
 public:
  Resolver(const Catalogue& catalogue, const Capability& capability)
      : catalogue_(catalogue), capability_(capability) {}

  Result<Unit, std::string> add(const Qualified& ref) {
    const std::string full = ref.manifest + ":" + ref.identifier;
    // Each manifest:identifier pair is expanded only once. This stops sets that include each other
    // from recursing without end and keeps repeated references from doubling grants.
    if (!visited_.insert(full).second) return Unit{};
    const auto manifest = catalogue_.find(ref.manifest);
    if (manifest == catalogue_.end()) return Err{"unknown permission manifest in " + full};
    // Permissions are searched before sets, so a set that shares a permission's identifier is
    // never reached.
    for (const auto& permission : manifest->second.permissions) {
      if (permission.identifier == ref.identifier) {
        add_permission(ref.manifest, permission);
        return Unit{};
      }
    }
    for (const auto& set : manifest->second.sets) {
      if (set.identifier != ref.identifier) continue;
      for (const auto& member : set.permissions) {
        // Set members are read relative to the set's own manifest, and the first member that fails
        // ends the whole resolution with its error.
        auto added = add(qualify(ref.manifest, member));
        if (!added) return added;
      }
      return Unit{};
    }
    return Err{"unknown permission " + full};
  }

  ResolvedPermissions take() { return std::move(resolved_); }

 private:
  Grant grant() const {
    // Grants carry no scope of their own; scopes are collected separately in command_scopes and
    // global_scopes.
    return Grant{capability_.context, capability_.windows, capability_.webviews, std::nullopt};
  }

  void add_permission(const std::string& manifest, const Permission& permission) {
    for (const auto& operation : permission.allow_commands)
      resolved_.allowed[operation_key(manifest, operation)].push_back(grant());
    for (const auto& operation : permission.deny_commands)
      resolved_.denied[operation_key(manifest, operation)].push_back(grant());
    if (!permission.scope) return;
    const bool has_commands = !permission.allow_commands.empty() || !permission.deny_commands.empty();
    // A scope-only permission applies to the whole plugin and is keyed by plugin name ("core:app"
    // is filed under "app"). A permission with operations adds its scope to each allowed operation
    // only, never to denied ones.
    if (!has_commands) {
      append_scope(resolved_.global_scopes[std::string(plugin_name(manifest))], *permission.scope);
      return;
    }
    for (const auto& operation : permission.allow_commands)
      append_scope(resolved_.command_scopes[operation_key(manifest, operation)], *permission.scope);
  }

  const Catalogue& catalogue_;
  const Capability& capability_;
  std::set<std::string> visited_;
  ResolvedPermissions resolved_;
};

bool matches_site(const Grant& grant, const CallSite& site) {
  const bool local = grant.context == ExecutionContext::Local;
  // Local grants serve only the application's own pages and remote grants only other content.
  // After that, either the window label or the web view label must match one of the patterns.
  if (local != site.local_content) return false;
  const auto matches = [](const std::vector<std::string>& patterns, const std::string& label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, label); });
  };
  return matches(grant.windows, site.window_label) || matches(grant.webviews, site.webview_label);
}

std::vector<Grant> matching(const std::vector<Grant>& grants, const CallSite& site) {
  std::vector<Grant> out;
  std::copy_if(grants.begin(), grants.end(), std::back_inserter(out),
               [&](const Grant& grant) { return matches_site(grant, site); });
  return out;
}

}  // namespace

std::string operation_key(std::string_view manifest, std::string_view operation) {
  return "plugin:" + std::string(plugin_name(manifest)) + "|" + std::string(operation);
}

std::string allow_identifier(std::string_view operation) { return "allow-" + dashed(operation); }
std::string deny_identifier(std::string_view operation) { return "deny-" + dashed(operation); }

Result<ResolvedPermissions, std::string> resolve(const Catalogue& catalogue,
                                                 const Capability& capability) {
  Resolver resolver(catalogue, capability);
  for (const auto& reference : capability.permissions) {
    // Top-level references without a colon are qualified with the empty manifest name.
    auto added = resolver.add(qualify("", reference));
    if (!added) return Err{std::move(added).error()};
  }
  return resolver.take();
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative wildcard matching with one backtrack point: linear enough for
  // labels and URLs, and no recursion depth to worry about.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // Pattern "a*b" on "acb": "a" matches and the star is noted with resume 1. Then "c" fails
    // against "b", so the star takes "c" (resume 2), and "b" matches at the end.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match empty text, so "main*" accepts "main".
  return p == pattern.size();
}

Result<std::vector<Grant>, std::string> check_access(const ResolvedPermissions& resolved,
                                                     std::string_view key, const CallSite& site) {
  const std::string name(key);
  // A deny counts only when one of its grants matches this caller; a deny aimed at other windows
  // leaves the decision to the allow check.
  if (const auto denied = resolved.denied.find(name);
      denied != resolved.denied.end() && !matching(denied->second, site).empty())
    return Err{name + " not allowed: the operation is denied"};
  const auto allowed = resolved.allowed.find(name);
  if (allowed == resolved.allowed.end()) return Err{name + " not allowed: the operation is not granted"};
  auto grants = matching(allowed->second, site);
  if (grants.empty()) return Err{name + " not allowed for this window or origin"};
  // Only the grants that match this call site are returned.
  return grants;
}

}  // namespace shell
