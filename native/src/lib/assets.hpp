#pragma once

#include "shell/assets.hpp"

namespace timer {

// The web build compiled into the executable (generated at build time).
const shell::AssetTable& embedded_assets();

}  // namespace timer
