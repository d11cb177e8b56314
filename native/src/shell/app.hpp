#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/command.hpp"
#include "shell/config.hpp"
#include "shell/error.hpp"
#include "shell/events.hpp"
#include "shell/platform.hpp"
#include "shell/plugin.hpp"
#include "shell/state.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace shell {

class App;

using SetupStep = std::function<Outcome<Unit>(App&)>;

// Collects what the program registers before the application exists.
class Builder {
 public:
  Builder& plugin(Plugin plugin);
  template <typename T>
  Builder& manage(std::shared_ptr<T> value) {
    state_.manage(std::move(value));
    return *this;
  }
  Builder& setup(SetupStep step);
  Builder& invoke_handler(CommandHandler handler);

  // Makes the application over `platform`: registers the page scheme and
  // initialises the plugins in order. The first plugin failure is returned.
  Outcome<std::unique_ptr<App>> build(Context context, std::unique_ptr<Platform> platform) &&;

 private:
  PluginRegistry plugins_;
  StateStore state_;
  SetupStep setup_;
  CommandHandler command_handler_;
};

// The running application: owns the context, the platform, the windows and
// tray icons, the shared state and the event listeners. Used on the main
// thread, except run_on_main_thread.
class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Context& context() const { return context_; }
  const PluginRegistry& plugins() const { return plugins_; }
  EventRegistry& events() { return events_; }
  Platform& platform() { return *platform_; }

  template <typename T>
  std::shared_ptr<T> state() const {
    return state_.get<T>();
  }

  // The handler for commands that name no plugin operation; empty if none.
  const CommandHandler& command_handler() const { return command_handler_; }

  Window* window(std::string_view label);
  Tray* tray_by_id(std::string_view id);
  // Makes a tray icon and keeps it in the registry under its id.
  Outcome<Tray*> add_tray(TrayConfig config);

  // Makes the configured windows not made yet, each loading its page at
  // once; the first failure is returned.
  Outcome<Unit> create_configured_windows();

  // Runs the loop until `exit`: when the loop is ready, runs the setup step,
  // which makes the configured windows when it needs them; those it did not
  // make are made right after it. Returns the exit code. A window that
  // cannot be made or a failed setup step ends the process at once with
  // "Failed to setup app: " and the error on standard error.
  int run();
  void exit(int code);
  // Ends the loop as exit(0) does; `start_anew` is for whoever ends the
  // process to run once the application is gone (take_restart).
  void exit_to_restart(std::function<void()> start_anew);
  // The restart asked for by exit_to_restart, if any; empty otherwise.
  std::function<void()> take_restart() { return std::exchange(restart_, nullptr); }
  void run_on_main_thread(std::function<void()> task);

 private:
  friend class Builder;
  App(Context context, std::unique_ptr<Platform> platform, PluginRegistry plugins, StateStore state,
      SetupStep setup, CommandHandler handler);
  void on_ready();

  Context context_;
  std::unique_ptr<Platform> platform_;
  PluginRegistry plugins_;
  StateStore state_;
  SetupStep setup_;
  CommandHandler command_handler_;
  EventRegistry events_;
  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::unique_ptr<Tray>> trays_;
  std::function<void()> restart_;
};

}  // namespace shell
