#pragma once

#include <memory>

#include "shell/tray.hpp"

namespace shell::linux_desktop {

// A tray icon as a StatusNotifierItem on the session bus, with its menu
// exported over com.canonical.dbusmenu. It registers with the session's
// StatusNotifierWatcher, and again whenever a watcher appears.
Outcome<std::unique_ptr<Tray>> make_sni_tray(App& app, TrayConfig config);

}  // namespace shell::linux_desktop
