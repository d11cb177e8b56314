// zuna-timer-devhost PORT [--memory-credentials]
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "devhost/devhost.hpp"
#include "keychain/credential_store.hpp"
#include "keychain/memory_backend.hpp"
#include "lib/config.hpp"
#include "lib/permission_set.hpp"
#include "lib/program.hpp"
#include "lib/setup.hpp"
#include "zuna/sign_in.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "usage: zuna-timer-devhost PORT [--memory-credentials]\n");
  return 2;
}

std::optional<int> parse_port(std::string_view text) {
  int port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 0 || port > 65535) return std::nullopt;
  return port;
}

// The development host keeps its launch-at-login entry to itself, so that
// trying the switch never changes what starts with the user's session.
std::filesystem::path devhost_autostart_dir() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const std::filesystem::path base = config && *config ? config : std::filesystem::path(home ? home : "") / ".config";
  return base / "zuna-timer-devhost" / "autostart";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return usage();
  const auto port = parse_port(argv[1]);
  const bool memory_credentials = argc == 3 && std::string_view(argv[2]) == "--memory-credentials";
  if (!port || (argc == 3 && !memory_credentials)) return usage();
  if (memory_credentials) keychain::install_process_backend(std::make_unique<keychain::MemoryBackend>());

  auto context = timer::build_context();
  if (!context) {
    std::fprintf(stderr, "%s\n", context.error().message.c_str());
    return 101;
  }
  timer::PluginOptions options;
  options.process.executable = shell::current_executable();
#ifdef ZUNA_DEVHOST_TEST_INSTALL_DIR
  // A test build: an installed update must not replace the build folder, and
  // the test's release server on loopback speaks plain HTTP. A restart starts
  // the program as the update left it in that folder.
  options.updater.install_dir = ZUNA_DEVHOST_TEST_INSTALL_DIR;
  options.updater.allow_insecure_transport_for_tests = true;
  options.process.executable = *options.updater.install_dir / options.process.executable.filename();
#endif
  // A restart starts the host again with the same arguments.
  std::vector<std::string> arguments(argv, argv + argc);
  options.process.restart = [executable = options.process.executable, arguments] {
    std::vector<char*> args;
    for (const auto& argument : arguments) args.push_back(const_cast<char*>(argument.c_str()));
    args.push_back(nullptr);
    execv(executable.c_str(), args.data());
    std::perror("restart failed");
    std::_Exit(1);
  };
  options.autostart.autostart_dir = devhost_autostart_dir();

  auto host = devhost::DevHost::create({std::move(context).value(), timer::setup_tray_and_popover,
                                        [&options](shell::Builder& builder, std::shared_ptr<shell::Bridge> bridge) {
                                          timer::register_program(builder, bridge, options);
                                          builder.manage(std::make_shared<zuna::PendingSignIn>());
                                        },
                                        timer::resolved_permissions()});
  if (!host) {
    std::fprintf(stderr, "%s\n", host.error().message.c_str());
    return 101;
  }
  const auto bound = host.value()->bind(*port);
  if (!bound) {
    std::fprintf(stderr, "cannot listen on 127.0.0.1:%d\n", *port);
    return 1;
  }
  std::printf("zuna-timer-devhost listening on http://127.0.0.1:%d/\n", *bound);
  std::fflush(stdout);
  return host.value()->run();
}
