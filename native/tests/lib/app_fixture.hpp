#pragma once

#include <memory>

#include "lib/config.hpp"
#include "lib/popover.hpp"
#include "shell/app.hpp"
#include "shell/memory_platform.hpp"

namespace timer::testing {

// An application over the in-memory desktop, built and made ready the way
// the event loop would: configured windows created, then `setup` (if any).
// LAST_AUTOHIDE_MS starts at 0 for every fixture.
struct AppFixture {
  explicit AppFixture(std::vector<shell::WindowConfig> windows = {main_window_config()},
                      shell::SetupStep setup = {}) {
    LAST_AUTOHIDE_MS = 0;
    auto owned = std::make_unique<shell::MemoryPlatform>();
    platform = owned.get();
    shell::Context context;
    context.config.windows = std::move(windows);
    shell::Builder builder;
    if (setup) builder.setup(std::move(setup));
    app = std::move(std::move(builder).build(std::move(context), std::move(owned))).value();
    app->run();
  }

  shell::MemoryPlatform::WindowState& main() { return *platform->windows.at("main"); }

  std::unique_ptr<shell::App> app;
  shell::MemoryPlatform* platform = nullptr;
};

}  // namespace timer::testing
