#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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

// A descriptor of this function's own, closed when it goes.
struct OwnDescriptor {
  const int fd;
  explicit OwnDescriptor(int opened) : fd(opened) {}
  OwnDescriptor(const OwnDescriptor&) = delete;
  OwnDescriptor& operator=(const OwnDescriptor&) = delete;
  ~OwnDescriptor() {
    if (fd >= 0) close(fd);
  }
};

// Waits until the handler, the child `pid`, has ended and reaps it, or until
// `stop` is requested. Where xdg-open does not know the desktop, it runs a
// browser that was not running yet in the foreground and ends only when the
// user closes it: such a handler runs on when the wait stops. Once this
// process has ended, whoever adopts it reaps it; after a restart, the new
// program is its parent and knows nothing of it, so it stays behind as a
// zombie from its end until the new program's.
Result<Unit, std::string> wait_for_handler(pid_t pid, std::stop_token stop) {
  // The system call itself: glibc 2.36 declares pidfd_open without C linkage.
  const OwnDescriptor handler(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  const OwnDescriptor stopped(eventfd(0, EFD_CLOEXEC));
  // Out of descriptors: the handler runs unwatched, and whether it could
  // open the address cannot be told.
  if (handler.fd < 0 || stopped.fd < 0) return Unit{};
  const std::stop_callback wake(stop, [&] { eventfd_write(stopped.fd, 1); });
  pollfd watched[] = {{handler.fd, POLLIN, 0}, {stopped.fd, POLLIN, 0}};
  while (poll(watched, 2, -1) < 0 && errno == EINTR) {
  }
  if (!(watched[0].revents & POLLIN)) return Err{std::string("the application ended before the system's URL handler")};
  siginfo_t ended{};
  if (waitid(P_PIDFD, handler.fd, &ended, WEXITED) != 0 || ended.si_code != CLD_EXITED || ended.si_status != 0)
    return Err{std::string("the system could not open the URL")};
  return Unit{};
}

}  // namespace

bool url_in_scope(const Scope& scope, std::string_view url) {
  return !matches_any(scope.deny, url) && matches_any(scope.allow, url);
}

std::string link_click_script() { return kLinkClickScript; }

Result<Unit, std::string> open_with_system(const std::string& url, std::stop_token stop) {
  // The URL is one argument of xdg-open, never text for a shell. It and the
  // handler it starts get the signals back that this process blocks for its
  // web engine, and run in a session of their own: the browser is not ended
  // with this process by Ctrl-C in its terminal, or by the terminal closing.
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
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, "xdg-open", &standard_only, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&standard_only);
  if (spawned != 0) return Err{std::string("the system's URL handler could not be started")};
  return wait_for_handler(pid, std::move(stop));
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
                    auto open_and_wait = [launch, url = std::move(url).value(),
                                          stop = b->ending()]() -> Bridge::Continuation {
                      auto opened = launch(url, stop);
                      return [opened] { return opened ? reply_null() : reply_error(opened.error()); };
                    };
                    b->spawn_waiting(call, std::move(open_and_wait));
                  });
                  app.platform().add_document_start_script(link_click_script());
                  return Unit{};
                }};
}

}  // namespace shell
