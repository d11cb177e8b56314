#pragma once

#include <memory>

#include "shell/app.hpp"
#include "shell/plugins/plugins.hpp"

namespace timer {

struct PluginOptions {
  shell::ProcessOptions process;
  shell::AutostartOptions autostart;
  shell::UpdaterOptions updater;
};

// The four plugins in the order in which the shell initialises them (URL
// opener, process control, updater, launch at login) and the command router.
// The host registers the pending sign-in slot itself.
void register_program(shell::Builder& builder, const std::shared_ptr<shell::Bridge>& bridge,
                      PluginOptions options = {});

}  // namespace timer
