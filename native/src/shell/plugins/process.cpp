#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "shell/plugins/plugins.hpp"
#include "shell/termination_signals.hpp"

namespace shell {
namespace {

// The running program's own image: the kernel keeps it even when its file
// has been replaced or removed since.
constexpr const char* running_image = "/proc/self/exe";

bool is_executable_file(const std::filesystem::path& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0;
}

void exec_fresh(const std::filesystem::path& executable) {
  // A fresh start with no arguments, as the program takes none. Only the
  // standard three descriptors go with it: the libraries leave some of
  // theirs open across a start (libcurl's wake-up pair and connections,
  // files read with fopen), and the new program would keep them for good.
  // The signals that this process blocked for its web engine are given back.
  close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
  const std::string path = executable.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  unblock_termination_signals();
  execv(path.c_str(), argv);
  std::perror("restart failed");
  // The application has ended already; rather than leave the user without
  // it, start the program that ran.
  execv(running_image, argv);
  std::perror("restart of the running program failed");
  std::_Exit(1);
}

}  // namespace

std::filesystem::path current_executable() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink(running_image, error);
  return error ? std::filesystem::path() : path;
}

Plugin process_plugin(std::shared_ptr<Bridge> bridge, ProcessOptions options) {
  // Read now: after an update has been swapped in, /proc/self/exe names the
  // replaced file, while this path holds the new one.
  if (options.executable.empty()) options.executable = current_executable();
  if (!options.restart) options.restart = [executable = options.executable] { exec_fresh(executable); };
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
                  bridge->add_operation("plugin:process|restart", [options](OperationCall& call) {
                    // Checked before anything ends: a restart that cannot
                    // start the program leaves the application running.
                    if (!is_executable_file(options.executable))
                      return call.reply(reply_error("restart failed: " + options.executable.string() +
                                                    " is not an executable file"));
                    // No reply: the page ends with the application, which
                    // then closes its storage before the new program starts.
                    call.app.exit_to_restart(options.restart);
                  });
                  return Unit{};
                }};
}

}  // namespace shell
