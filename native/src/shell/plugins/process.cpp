#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "shell/plugins/plugins.hpp"

namespace shell {
namespace {

void exec_fresh(const std::filesystem::path& executable) {
  // A fresh start with no arguments, as the program takes none. Descriptors
  // opened with close-on-exec (the display, D-Bus, sockets) close here.
  const std::string path = executable.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  execv(path.c_str(), argv);
  std::perror("restart failed");
  std::_Exit(1);
}

}  // namespace

std::filesystem::path current_executable() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

Plugin process_plugin(std::shared_ptr<Bridge> bridge, ProcessOptions options) {
  if (!options.restart) {
    // Read now: after an update has been swapped in, /proc/self/exe names the
    // replaced file, while this path holds the new one.
    options.restart = [executable = current_executable()] { exec_fresh(executable); };
  }
  return Plugin{"process", nlohmann::json::object(), [bridge, options](App&) -> Outcome<Unit> {
                  bridge->add_operation("plugin:process|exit", [](OperationCall& call) {
                    int code = 0;
                    if (call.args.is_object() && call.args.contains("code")) {
                      const auto& value = call.args["code"];
                      if (!value.is_number_integer() || value.get<std::int64_t>() < INT_MIN ||
                          value.get<std::int64_t>() > INT_MAX)
                        return call.reply(reply_error("invalid args `code` for command `exit`: expected i32"));
                      code = value.get<int>();
                    }
                    call.app.exit(code);
                    call.reply(reply_null());
                  });
                  bridge->add_operation("plugin:process|restart", [restart = options.restart](OperationCall& call) {
                    // Let the current event finish, then start anew; no reply is owed.
                    call.app.run_on_main_thread(restart);
                  });
                  return Unit{};
                }};
}

}  // namespace shell
