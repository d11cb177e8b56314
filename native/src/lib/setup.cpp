#include "lib/setup.hpp"

#include "lib/popover.hpp"
#include "lib/tray.hpp"

namespace timer {

shell::Outcome<shell::Unit> setup_tray_and_popover(shell::App& app) {
  // Linux desktops have no dock icon to hide: a process without an ordinary
  // window already shows only its tray icon.
  // The tray icon first: it is what the user waits for at start-up. The
  // window and its page follow in the same turn of the loop, long before a
  // click can ask for them.
  if (auto tray = create_tray(app); !tray) return tray;
  if (auto windows = app.create_configured_windows(); !windows) return windows;
  prepare_popover(app);
  return shell::Unit{};
}

}  // namespace timer
