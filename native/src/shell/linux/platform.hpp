#pragma once

#include <memory>
#include <string>

#include "shell/platform.hpp"

namespace shell::linux_desktop {

// The GTK desktop: opens the X display (also inside a Wayland session, through
// XWayland); with the first window it makes the web context, whose storage
// lives under the user's data directory in `application_id`. Fails when no X
// display can be opened. Call on the main thread.
Outcome<std::unique_ptr<Platform>> make_platform(const std::string& application_id);

}  // namespace shell::linux_desktop
