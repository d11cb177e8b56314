#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "shell/plugins/bridge.hpp"
#include "shell/plugins/updater.hpp"

namespace shell {

// --- URL opener ----------------------------------------------------------

// Hands a URL to the system's default handler and tells whether it could
// open it, once the handler has ended; the wait ends early, with an error,
// when `stop` is requested.
using UrlLauncher = std::function<Result<Unit, std::string>(const std::string& url, std::stop_token stop)>;
Result<Unit, std::string> open_with_system(const std::string& url, std::stop_token stop);

// Whether `url` passes a scope of {"url": pattern} entries: no denied pattern
// matches and an allowed one does.
bool url_in_scope(const Scope& scope, std::string_view url);

// "plugin:opener|open_url" under the opener's scope, and the page script that
// sends link clicks meant for a new window to it.
Plugin opener_plugin(std::shared_ptr<Bridge> bridge, UrlLauncher launch = open_with_system);
std::string link_click_script();

// --- process control -----------------------------------------------------

struct ProcessOptions {
  // The program a restart starts; by default the executable as it was found
  // at start, so a freshly installed update runs. A restart towards a path
  // that is no executable file is refused.
  std::filesystem::path executable;
  // Replaces the process with a fresh start of `executable`, run once the
  // application has ended; by default with no arguments.
  std::function<void()> restart;
};
Plugin process_plugin(std::shared_ptr<Bridge> bridge, ProcessOptions options = {});

// --- launch at login ------------------------------------------------------

struct AutostartOptions {
  std::filesystem::path autostart_dir;  // default: $XDG_CONFIG_HOME/autostart
  std::filesystem::path executable;     // default: this program, by its launcher when installed
  std::string app_name;                 // default: the product name
};
// The desktop entry that starts `executable` with no arguments.
std::string autostart_entry(const std::string& app_name, const std::filesystem::path& executable);
Plugin autostart_plugin(std::shared_ptr<Bridge> bridge, AutostartOptions options = {});

// --- updater ---------------------------------------------------------------

struct UpdaterOptions {
  std::optional<std::filesystem::path> install_dir;  // default: the install folder holding this program
  bool allow_insecure_transport_for_tests = false;
};
// Reads "endpoints" and "pubkey" from the configuration's "updater" entry.
Plugin updater_plugin(std::shared_ptr<Bridge> bridge, UpdaterOptions options = {});

// The running executable's path, read once at start.
std::filesystem::path current_executable();

}  // namespace shell
