#pragma once

#include <memory>
#include <string>

#include "shell/platform.hpp"

namespace shell::linux_desktop {

class TerminationRequests;

// Where the web engine keeps the page's storage: `application_id` in the
// user's data folder.
std::string storage_folder(const std::string& application_id);

// The GTK desktop: opens the X display (also inside a Wayland session, through
// XWayland); with the first window it makes the web context, whose storage
// lives in `storage_folder`. While its loop runs, `termination_requests`
// (when given) and the loss of the session bus end it as a quit does. Fails
// when no X display can be opened. Call on the main thread.
Outcome<std::unique_ptr<Platform>> make_platform(const std::string& application_id,
                                                 TerminationRequests* termination_requests = nullptr);

}  // namespace shell::linux_desktop
