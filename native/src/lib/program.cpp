#include "lib/program.hpp"

#include "lib/command_router.hpp"

namespace timer {

void register_program(shell::Builder& builder, const std::shared_ptr<shell::Bridge>& bridge, PluginOptions options) {
  builder.plugin(shell::opener_plugin(bridge));
  builder.plugin(shell::process_plugin(bridge, std::move(options.process)));
  builder.plugin(shell::updater_plugin(bridge, std::move(options.updater)));
  // A per-user autostart entry that starts the executable without arguments,
  // named after the application.
  builder.plugin(shell::autostart_plugin(bridge, std::move(options.autostart)));
  builder.invoke_handler(command_router);
}

}  // namespace timer
