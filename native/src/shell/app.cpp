/*
 * Builds the application from the registered plugins, state, setup step and command handler, then
 * runs it over a platform that owns the event loop. `build` sets the default window icon,
 * registers the page scheme (every request is answered from the context's asset table and policy),
 * then initialises plugins in registry order. `run` gives the loop a ready callback that runs the
 * setup step and then makes the configured windows still missing; a failure there ends the
 * process. Windows and tray icons live in vectors that are searched linearly by label or id.
 */
#include "shell/app.hpp"

#include <cstdio>
#include <cstdlib>

namespace shell {

Builder& Builder::plugin(Plugin plugin) {
  plugins_.add(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}

Outcome<std::unique_ptr<App>> Builder::build(Context context, std::unique_ptr<Platform> platform) && {
  // The constructor is private and `Builder` is its friend, so the App is made with `new` here;
  // `std::make_unique` could not reach the constructor.
  std::unique_ptr<App> app(new App(std::move(context), std::move(platform), std::move(plugins_),
                                   std::move(state_), std::move(setup_), std::move(command_handler_)));
  App& a = *app;
  a.platform().set_default_window_icon(a.context().default_window_icon);
  a.platform().register_uri_scheme(std::string(page_scheme),
                                   [&a](WebView&, SchemeRequest request, SchemeResponder respond) {
                                     respond(serve_asset(a.context().assets,
                                                         a.context().config.content_security_policy,
                                                         request.url));
                                   });
  for (const Plugin& plugin : a.plugins().all()) {
    if (!plugin.initialize) continue;
    auto initialized = plugin.initialize(a);
    // The first failing plugin stops the loop. The App made above is destroyed with the returned
    // error, and plugins already initialised are not rolled back.
    if (!initialized) return fail("plugin " + plugin.name + ": " + initialized.error().message);
  }
  return app;
}

App::App(Context context, std::unique_ptr<Platform> platform, PluginRegistry plugins, StateStore state,
         SetupStep setup, CommandHandler handler)
    : context_(std::move(context)),
      platform_(std::move(platform)),
      plugins_(std::move(plugins)),
      state_(std::move(state)),
      setup_(std::move(setup)),
      command_handler_(std::move(handler)) {}

App::~App() {
  // The tray icons leave the desktop before the windows close.
  trays_.clear();
  windows_.clear();
}

Window* App::window(std::string_view label) {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

Tray* App::tray_by_id(std::string_view id) {
  for (auto& t : trays_)
    if (t->id() == id) return t.get();
  return nullptr;
}

Outcome<Tray*> App::add_tray(TrayConfig config) {
  // Duplicate ids are refused before the platform is asked to make anything.
  if (tray_by_id(config.id)) return fail("a tray icon with id " + config.id + " exists already");
  auto tray = platform_->create_tray(*this, std::move(config));
  if (!tray) return Err{std::move(tray).error()};
  trays_.push_back(std::move(tray).value());
  return trays_.back().get();
}

int App::run() {
  // `on_ready` runs inside the loop once the platform is ready, so the setup step and window
  // creation happen on the main thread.
  return platform_->run([this] { on_ready(); });
}

void App::exit(int code) { platform_->exit(code); }

void App::exit_to_restart(std::function<void()> start_anew) {
  // The callback is stored before the loop is asked to end, so `take_restart` finds it once `run`
  // returns.
  restart_ = std::move(start_anew);
  platform_->exit(0);
}

void App::run_on_main_thread(std::function<void()> task) { platform_->run_on_main_thread(std::move(task)); }

Outcome<Unit> App::create_configured_windows() {
  for (const WindowConfig& config : context_.config.windows) {
    if (!config.create || window(config.label)) continue;
    const std::string start_url = std::string(page_origin) + "/" + config.url;
    auto window = platform_->create_window(config, start_url);
    if (!window) return Err{std::move(window).error()};
    windows_.push_back(std::move(window).value());
  }
  return Unit{};
}

void App::on_ready() {
  Outcome<Unit> outcome = setup_ ? setup_(*this) : Outcome<Unit>(Unit{});
  if (outcome) outcome = create_configured_windows();
  if (outcome) return;
  // Nothing is shown yet and nothing can be saved: end at once.
  std::fprintf(stderr, "Failed to setup app: %s\n", outcome.error().message.c_str());
  // `_Exit` skips destructors and atexit handlers.
  std::_Exit(1);
}

}  // namespace shell
