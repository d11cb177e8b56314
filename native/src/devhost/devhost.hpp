#pragma once

#include <memory>
#include <string>

#include "shell/app.hpp"
#include "shell/memory_platform.hpp"
#include "shell/plugins/bridge.hpp"

namespace devhost {

// The host without a desktop: the application over in-memory windows and
// tray, behind an HTTP bridge on 127.0.0.1 for the page in an ordinary
// browser and for end-to-end tests.
//   GET  /...               the embedded page, with the shell object script
//   GET  /__shell.js        the shell object, talking to /ipc and /events
//   POST /ipc/<command>     the bridge (same replies as the web view's)
//   GET  /events            events to page listeners, as server-sent events
//   GET  /__state           the tray and window models
//   POST /__tray/<item id>  a pick of a tray-menu item
class DevHost {
 public:
  struct Parts {
    shell::Context context;
    shell::SetupStep setup;
    // Adds plugins and shared state, given the bridge that the host has made.
    std::function<void(shell::Builder&, std::shared_ptr<shell::Bridge>)> plugins;
    shell::ResolvedPermissions permissions;
  };

  static shell::Outcome<std::unique_ptr<DevHost>> create(Parts parts);
  ~DevHost();

  // Binds 127.0.0.1:`port` (0: any free port); the bound port, or none.
  std::optional<int> bind(int port);
  // Serves and runs the event loop on the calling thread until "quit" or a
  // restart, which it then starts; returns the exit code.
  int run();

 private:
  class Impl;
  explicit DevHost(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// `<script src="/__shell.js">` placed before the page's own scripts.
std::string with_shell_script(const std::string& html);

// The JSON form of the tray and window models.
nlohmann::json state_json(const shell::MemoryPlatform& platform, const std::string& tray_id);

}  // namespace devhost
