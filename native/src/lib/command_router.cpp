#include "lib/command_router.hpp"

#include <array>
#include <memory>
#include <string_view>

#include "lib/command_args.hpp"
#include "lib/popover.hpp"
#include "lib/tray.hpp"
#include "zuna/api_error.hpp"

namespace timer {
namespace {

using shell::CommandReply;

constexpr std::string_view kServiceCommands[] = {"zuna_login", "zuna_verify_2fa", "zuna_list_projects",
                                                 "zuna_list_entries_for_date", "zuna_create_time_entry"};

bool is_service_command(std::string_view name) {
  return std::find(std::begin(kServiceCommands), std::end(kServiceCommands), name) != std::end(kServiceCommands);
}

CommandReply null_reply() { return std::string("null"); }

template <typename T>
CommandReply json_reply(const T& value) {
  return shell::json::write_text(value);
}

// The body of a service command, run on the runtime: takes the injected
// slot, then decodes the arguments in order, then awaits the service. It
// shares the slot, as it may run on after the application has ended.
ServiceCommands::Reply run_service_command(std::shared_ptr<zuna::PendingSignIn> slot, std::string command,
                                           std::string body, const ServiceCommands& services) {
  const CommandArgs args(command, body);
  if (command == "zuna_login" || command == "zuna_verify_2fa") {
    if (!slot) co_return shell::Err{std::string("state not managed for command `" + command + "`")};
    if (command == "zuna_verify_2fa") {
      auto code = args.required<std::string>("code");
      if (!code) co_return shell::Err{code.error()};
      auto remember = args.required<bool>("rememberDevice");
      if (!remember) co_return shell::Err{remember.error()};
      co_return co_await services.verify_2fa(*slot, code.value(), remember.value());
    }
    std::array<std::string, 4> texts;
    constexpr std::array<std::string_view, 4> keys = {"baseUrl", "appUrl", "email", "password"};
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto text = args.required<std::string>(keys[i]);
      if (!text) co_return shell::Err{text.error()};
      texts[i] = std::move(text).value();
    }
    co_return co_await services.login(*slot, texts[0], texts[1], texts[2], texts[3]);
  }
  if (command == "zuna_list_projects") co_return co_await services.list_projects();
  if (command == "zuna_list_entries_for_date") {
    auto date = args.required<std::string>("date");
    if (!date) co_return shell::Err{date.error()};
    co_return co_await services.list_entries_for_date(date.value());
  }
  auto input = args.required<zuna::TimeEntryInput>("input");
  if (!input) co_return shell::Err{input.error()};
  co_return co_await services.create_time_entry(input.value());
}

CommandReply run_update_tray(shell::App& app, const CommandArgs& args) {
  auto projects = args.required<std::vector<TrayProject>>("projects");
  if (!projects) return shell::Err{projects.error()};
  auto running = args.optional<RunningInfo>("running");
  if (!running) return shell::Err{running.error()};
  auto labels = args.optional<TrayLabels>("labels");
  if (!labels) return shell::Err{labels.error()};
  auto updated = update_tray(app, projects.value(), running.value(), labels.value());
  if (!updated) return shell::Err{updated.error().message};
  return null_reply();
}

// The five commands that run to completion on the main thread.
CommandReply run_main_thread_command(shell::App& app, shell::CommandRequest& request,
                                     const ServiceCommands& services) {
  const std::string& command = request.command;
  if (command == "zuna_logout") {
    auto cleared = keychain::zuna_logout(services.credentials());
    if (!cleared) return shell::Err{cleared.error()};
    return null_reply();
  }
  if (command == "hide_window") {
    // Takes no arguments: whatever the page sent is ignored.
    if (request.webview) hide_window(request.webview->window());
    return null_reply();
  }
  const CommandArgs args(command, request.body);
  if (command == "zuna_is_authenticated") {
    auto allowed = args.required<std::vector<std::string>>("allowedBaseUrls");
    if (!allowed) return shell::Err{allowed.error()};
    auto authenticated = keychain::zuna_is_authenticated(allowed.value(), services.credentials());
    if (!authenticated) return shell::Err{authenticated.error()};
    return json_reply(authenticated.value());
  }
  if (command == "update_tray") return run_update_tray(app, args);
  // set_popover_height: the calling window first, then the height.
  if (!request.webview) return shell::Err{std::string("command set_popover_height has no calling window")};
  shell::Window& window = request.webview->window();
  auto height = args.required<double>("height");
  if (!height) return shell::Err{height.error()};
  set_popover_height(window, height.value());
  return null_reply();
}

bool is_main_thread_command(std::string_view name) {
  return name == "zuna_logout" || name == "zuna_is_authenticated" || name == "update_tray" ||
         name == "set_popover_height" || name == "hide_window";
}

}  // namespace

bool route_command(shell::App& app, shell::CommandRequest& request, const ServiceCommands& services) {
  if (is_service_command(request.command)) {
    // The bridge's reply may be called from a worker: it hands the answer to
    // the main thread, or drops it once the application has gone. After
    // each wait the command goes on on the runtime, so that it never waits
    // on the network while holding a worker.
    shell::runtime::start_on(services.spawn,
                             run_service_command(app.state<zuna::PendingSignIn>(), request.command, request.body,
                                                 services),
                             [reply = request.reply](CommandReply answer) { reply(std::move(answer)); });
    return true;
  }
  if (!is_main_thread_command(request.command)) return false;
  request.reply(run_main_thread_command(app, request, services));
  return true;
}

}  // namespace timer
