#include "lib/setup.hpp"

#include "lib/popover.hpp"
#include "lib/tray.hpp"

namespace timer {

shell::Outcome<shell::Unit> setup_tray_and_popover(shell::App& app) {
  // Linux desktops have no dock icon to hide: a process without an ordinary
  // window already shows only its tray icon.
  if (auto tray = create_tray(app); !tray) return tray;
  prepare_popover(app);
  return shell::Unit{};
}

}  // namespace timer
