#pragma once

#include <optional>
#include <string_view>

#include "shell/config.hpp"
#include "shell/error.hpp"

namespace timer {

// The page's content security policy: own origin only, plus the command
// bridge's scheme for connections.
inline constexpr const char* content_security_policy =
    "default-src 'self'; connect-src 'self' ipc:; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self'";

// The popover window "main": 360 x 480 at first, hidden, borderless,
// transparent, above other windows and out of the task bar.
shell::WindowConfig main_window_config();

// The configuration, package information, window icon and asset table,
// assembled from constants; reads no file.
shell::Outcome<shell::Context> build_context();

// "MAJOR.MINOR.PATCH[-PRE][+BUILD]"; none when the text is not of that form.
std::optional<shell::Version> parse_version(std::string_view text);

}  // namespace timer
