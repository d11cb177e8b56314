#pragma once

#include "shell/app.hpp"

namespace timer {

// Runs once when the event loop is ready and the window "main" exists:
// makes the tray icon and prepares the popover.
shell::Outcome<shell::Unit> setup_tray_and_popover(shell::App& app);

}  // namespace timer
