#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/result.hpp"

namespace shell {

// Allowed and denied values of a scope, as the plugin that reads it defines them.
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  friend bool operator==(const Scope&, const Scope&) = default;
};

// One permission of a manifest: the operations it allows or denies, and an
// optional scope. A permission without operations contributes only its scope.
struct Permission {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  std::optional<Scope> scope;
};

// Named set of permission identifiers. An identifier without a colon names a
// permission or set of the same manifest; "manifest:identifier" names another.
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> permissions;
};

// The permissions of one plugin (or part of the shell core).
struct Manifest {
  std::vector<Permission> permissions;
  std::vector<PermissionSet> sets;
};

// Keyed by manifest name ("core:app", "opener", ...).
using Catalogue = std::map<std::string, Manifest>;

// Whether a page shows the application's own content or a remote address.
enum class ExecutionContext { Local, Remote };

// What a capability asks for: which pages may use which permissions.
struct Capability {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;
};

// One grant of an operation to the pages that a capability names.
struct Grant {
  ExecutionContext context = ExecutionContext::Local;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<Scope> scope;
  friend bool operator==(const Grant&, const Grant&) = default;
};

// The resolved form that every call is checked against. Keys are
// "plugin:NAME|OPERATION"; global scopes are keyed by plugin name.
struct ResolvedPermissions {
  std::map<std::string, std::vector<Grant>> allowed;
  std::map<std::string, std::vector<Grant>> denied;
  std::map<std::string, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;
};

// Who makes a call, as the host knows it from the request's web view (never
// as the page claims it).
struct CallSite {
  std::string window_label;
  std::string webview_label;
  bool local_content = false;
};

// The operation key of a manifest's operation: "plugin:app|version" for
// manifest "core:app" and operation "version".
std::string operation_key(std::string_view manifest, std::string_view operation);

// The identifiers of an operation's two permissions ("allow-is-enabled").
std::string allow_identifier(std::string_view operation);
std::string deny_identifier(std::string_view operation);

// Expands the capability's permissions through the catalogue. An identifier
// that names nothing is an error, as the application must not build with it.
Result<ResolvedPermissions, std::string> resolve(const Catalogue& catalogue,
                                                 const Capability& capability);

// "*" stands for any text (also empty); every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text);

// The check before a shell or plugin operation runs: deny first, then allow,
// then window, web view and origin. Returns the matching grants, or the
// refusal text.
Result<std::vector<Grant>, std::string> check_access(const ResolvedPermissions& resolved,
                                                     std::string_view key, const CallSite& site);

}  // namespace shell
