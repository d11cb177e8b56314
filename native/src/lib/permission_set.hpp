#pragma once

#include "shell/permissions.hpp"

namespace timer {

// The shell's and its plugins' permission manifests, with their default sets.
const shell::Catalogue& permission_catalogue();

// The program's one capability: the default sets of the shell core and of the
// four plugins, for window `main` showing local content.
shell::Capability main_capability();

// The catalogue resolved for the main capability; what every plugin call is
// checked against.
const shell::ResolvedPermissions& resolved_permissions();

}  // namespace timer
