#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "shell/plugins/plugins.hpp"
#include "shell/termination_signals.hpp"

extern char** environ;

namespace shell {
namespace {

bool matches_any(const std::vector<nlohmann::json>& entries, std::string_view url) {
  return std::any_of(entries.begin(), entries.end(), [&](const nlohmann::json& entry) {
    const auto pattern = entry.find("url");
    return pattern != entry.end() && pattern->is_string() && glob_match(pattern->get<std::string>(), url);
  });
}

// Link clicks that would open a new browsing context go to the system's
// browser instead: the popover has no place to show another page.
constexpr const char* kLinkClickScript = R"JS((function () {
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = event.composedPath ? event.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] instanceof HTMLAnchorElement && path[i].href) { link = path[i]; break; }
    }
    if (!link) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var url;
    try { url = new URL(link.href, window.location.href); } catch (e) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    if (!window.__ZUNA_SHELL__) return;
    event.preventDefault();
    window.__ZUNA_SHELL__.invoke('plugin:opener|open_url', { url: url.href });
  });
})();
)JS";

}  // namespace

bool url_in_scope(const Scope& scope, std::string_view url) {
  return !matches_any(scope.deny, url) && matches_any(scope.allow, url);
}

std::string link_click_script() { return kLinkClickScript; }

Result<Unit, std::string> open_with_system(const std::string& url) {
  // The URL is one argument of xdg-open, never text for a shell. It and the
  // handler it starts get the signals back that this process blocks for its
  // web engine.
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  // Only the standard descriptors go to the handler and the browser it
  // starts, which may run long after this process.
  posix_spawn_file_actions_t standard_only;
  posix_spawn_file_actions_init(&standard_only);
  posix_spawn_file_actions_addclosefrom_np(&standard_only, STDERR_FILENO + 1);
  const sigset_t mask = mask_for_started_programs();
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, "xdg-open", &standard_only, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&standard_only);
  if (spawned != 0) return Err{std::string("the system's URL handler could not be started")};
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return Err{std::string("the system could not open the URL")};
  return Unit{};
}

Plugin opener_plugin(std::shared_ptr<Bridge> bridge, UrlLauncher launch) {
  return Plugin{"opener", nlohmann::json::object(), [bridge, launch](App& app) -> Outcome<Unit> {
                  // Operations live inside the bridge, so they hold it by plain pointer.
                  Bridge* b = bridge.get();
                  b->add_operation("plugin:opener|open_url", [b, launch](OperationCall& call) {
                    auto url = string_arg(call, "open_url", "url");
                    if (!url) return call.reply(Err{std::move(url).error()});
                    const auto& scopes = b->permissions().global_scopes;
                    const auto scope = scopes.find("opener");
                    if (scope == scopes.end() || !url_in_scope(scope->second, url.value()))
                      return call.reply(reply_error("Not allowed to open url " + url.value()));
                    b->spawn_blocking(call, [launch, url = std::move(url).value()]() -> Bridge::Continuation {
                      auto opened = launch(url);
                      return [opened] { return opened ? reply_null() : reply_error(opened.error()); };
                    });
                  });
                  app.platform().add_document_start_script(link_click_script());
                  return Unit{};
                }};
}

}  // namespace shell
