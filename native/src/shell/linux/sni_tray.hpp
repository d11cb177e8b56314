#pragma once

#include <functional>
#include <memory>

#include "shell/linux/pending_startup.hpp"
#include "shell/tray.hpp"

namespace shell::linux_desktop {

// Runs a task on the main loop after what runs now, unless the end has
// begun by then.
using MainLoopQueue = std::function<void(std::function<void()>)>;

// A tray icon as a StatusNotifierItem on the session bus, with its menu
// exported over com.canonical.dbusmenu. It registers with the session's
// StatusNotifierWatcher, and again whenever a watcher appears. Menu picks
// are handled through `queue`; each click and pick is handled with the
// startup id that the host offered for it pending in `startup`.
Outcome<std::unique_ptr<Tray>> make_sni_tray(App& app, TrayConfig config, MainLoopQueue queue,
                                             PendingStartup& startup);

}  // namespace shell::linux_desktop
