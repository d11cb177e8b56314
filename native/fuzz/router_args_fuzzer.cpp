// Feeds arbitrary bodies to each of the ten commands through the router, the
// way the page's requests reach it: every argument reader runs on them, with
// the service bodies and the runtime replaced so that nothing leaves the
// process.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "keychain/credential_store.hpp"
#include "keychain/memory_backend.hpp"
#include "lib/command_router.hpp"
#include "lib/config.hpp"
#include "lib/setup.hpp"
#include "shell/memory_platform.hpp"

namespace {

constexpr const char* kCommands[] = {"zuna_is_authenticated", "zuna_login",        "zuna_verify_2fa",
                                     "zuna_logout",           "zuna_list_projects", "zuna_create_time_entry",
                                     "zuna_list_entries_for_date", "update_tray",   "set_popover_height",
                                     "hide_window"};

class Harness {
 public:
  Harness() : cache_(backend_) {
    const auto ok = [](auto&&...) -> timer::ServiceCommands::Reply { co_return std::string("null"); };
    services_ = {ok, ok, ok, ok, ok, [](std::function<void()> task) { task(); },
                 [this]() -> keychain::Cache& { return cache_; }};
    shell::Builder builder;
    builder.manage(std::make_shared<zuna::PendingSignIn>());
    builder.setup(timer::setup_tray_and_popover);
    builder.invoke_handler([this](shell::App& app, shell::CommandRequest& request) {
      return timer::route_command(app, request, services_);
    });
    shell::Context context;
    context.config.windows = {timer::main_window_config()};
    auto platform = std::make_unique<shell::MemoryPlatform>();
    platform_ = platform.get();
    app_ = std::move(builder).build(std::move(context), std::move(platform)).value();
    app_->run();
  }

  void call(const std::string& command, std::string body) {
    bool answered = false;
    shell::CommandRequest request{command, std::move(body), &app_->window("main")->webview(),
                                  [&answered](shell::CommandReply) { answered = true; }};
    if (!app_->command_handler()(*app_, request)) __builtin_trap();  // every one of the ten is known
    platform_->drain();
    if (!answered) __builtin_trap();  // and always answered
  }

 private:
  keychain::MemoryBackend backend_;
  keychain::Cache cache_;
  timer::ServiceCommands services_;
  shell::MemoryPlatform* platform_ = nullptr;
  std::unique_ptr<shell::App> app_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness harness;
  if (size == 0) return 0;
  const char* command = kCommands[data[0] % std::size(kCommands)];
  harness.call(command, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  return 0;
}
