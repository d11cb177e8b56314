/*
 * Keeps a whole desktop in memory. Each window, its web view and each tray icon write what they
 * are asked into a state record that the platform also keeps in its maps, so a test can read or
 * change that record after the call. Windows read the platform's screen layout by reference, so a
 * later change to `screens` shows in every window made earlier. Main-thread tasks wait in a locked
 * queue until `run` or `drain` takes them on the calling thread.
 */
#include "shell/memory_platform.hpp"

#include <cmath>

namespace shell {
namespace {

class MemoryWindow;

// Reads its window's own state record, so label, URL and zoom always agree with the window it
// belongs to.
class MemoryWebView : public WebView {
 public:
  MemoryWebView(MemoryWindow& window, std::shared_ptr<MemoryPlatform::WindowState> state)
      : window_(window), state_(std::move(state)) {}
  const std::string& label() const override { return state_->label; }
  Window& window() override;
  std::string url() const override { return state_->url; }
  // Scripts are discarded; nothing runs in a memory web view.
  void evaluate_script(const std::string&) override {}
  double zoom() const override { return state_->zoom; }

 private:
  MemoryWindow& window_;
  std::shared_ptr<MemoryPlatform::WindowState> state_;
};

class MemoryWindow : public Window {
 public:
  // The window and its web view hold the same state record. `screens` is bound by reference, so
  // the window must not outlive the platform that made it.
  MemoryWindow(std::shared_ptr<MemoryPlatform::WindowState> state, const MemoryPlatform::Screens& screens)
      : state_(state), screens_(screens), webview_(*this, state) {}

  const std::string& label() const override { return state_->label; }
  WebView& webview() override { return webview_; }
  Outcome<bool> is_visible() override { return state_->visible; }
  Outcome<Size> outer_size() override {
    // Sizes are kept in logical pixels and rounded to whole pixels here, since the scale is 1: a
    // width of 399.5 reports 400.
    return Size{static_cast<std::uint32_t>(std::lround(state_->size.width)),
                static_cast<std::uint32_t>(std::lround(state_->size.height))};
  }
  Outcome<std::vector<Monitor>> available_monitors() override {
    // A layout whose list was set to none makes this call fail, which stands for a desktop that
    // cannot list its monitors.
    if (!screens_.monitors) return fail("the monitor list is not available");
    return *screens_.monitors;
  }
  Outcome<std::optional<Monitor>> current_monitor() override { return screens_.current; }
  Outcome<std::optional<Monitor>> primary_monitor() override { return screens_.primary; }
  Outcome<Unit> set_position(Position position) override {
    state_->position = position;
    return Unit{};
  }
  Outcome<Unit> set_size(LogicalSize size) override {
    state_->size = size;
    return Unit{};
  }
  Outcome<Unit> show() override {
    state_->visible = true;
    return Unit{};
  }
  Outcome<Unit> hide() override {
    state_->visible = false;
    // A hidden window loses focus as well; showing it again does not bring focus back.
    state_->focused = false;
    return Unit{};
  }
  Outcome<Unit> set_focus() override {
    state_->focused = true;
    return Unit{};
  }
  Outcome<Unit> apply_popover_background(double) override {
    state_->popover_background = true;
    return Unit{};
  }
  // Handlers only accumulate: each one added stays and is called by send_window_event.
  void on_event(WindowEventHandler handler) override { state_->handlers.push_back(std::move(handler)); }

 private:
  std::shared_ptr<MemoryPlatform::WindowState> state_;
  const MemoryPlatform::Screens& screens_;
  MemoryWebView webview_;
};

Window& MemoryWebView::window() { return window_; }

class MemoryTray : public Tray {
 public:
  explicit MemoryTray(std::shared_ptr<MemoryPlatform::TrayState> state) : state_(std::move(state)) {}
  const std::string& id() const override { return state_->id; }
  Outcome<Unit> set_menu(Menu menu) override {
    state_->menu = std::move(menu);
    return Unit{};
  }
  Outcome<Unit> set_tooltip(std::string tooltip) override {
    state_->tooltip = std::move(tooltip);
    return Unit{};
  }

 private:
  std::shared_ptr<MemoryPlatform::TrayState> state_;
};

}  // namespace

void MemoryPlatform::send_window_event(const std::string& label, WindowEvent event) {
  const auto it = windows.find(label);
  // An unknown label is ignored, not reported.
  if (it == windows.end()) return;
  // Only a blur changes the recorded focus; other events reach the handlers without touching the
  // state.
  if (event == WindowEvent::blurred) it->second->focused = false;
  for (const auto& handler : it->second->handlers) handler(event);
}

void MemoryPlatform::register_uri_scheme(const std::string& scheme, SchemeHandler handler) {
  schemes[scheme] = std::move(handler);
}

void MemoryPlatform::add_document_start_script(const std::string& script) {
  document_start_scripts.push_back(script);
}

Outcome<std::unique_ptr<Window>> MemoryPlatform::create_window(const WindowConfig& config,
                                                               const std::string& start_url) {
  auto state = std::make_shared<WindowState>();
  state->label = config.label;
  state->url = start_url;
  state->visible = config.visible;
  state->size = LogicalSize{config.width, config.height};
  // A second window with the same label replaces the map entry, while the earlier window keeps its
  // own record through its shared pointer.
  windows[config.label] = state;
  return std::unique_ptr<Window>(std::make_unique<MemoryWindow>(state, screens));
}

Outcome<std::unique_ptr<Tray>> MemoryPlatform::create_tray(App&, TrayConfig config) {
  auto state = std::make_shared<TrayState>(TrayState{config.id, config.tooltip, std::move(config.menu),
                                                     std::move(config.icon), std::move(config.on_menu_event),
                                                     std::move(config.on_event)});
  trays[state->id] = state;
  return std::unique_ptr<Tray>(std::make_unique<MemoryTray>(state));
}

int MemoryPlatform::run(std::function<void()> on_ready) {
  on_ready();
  drain();
  return exit_code.value_or(0);
}

void MemoryPlatform::exit(int code) { exit_code = code; }

void MemoryPlatform::run_on_main_thread(std::function<void()> task) {
  std::lock_guard lock(queue_mutex_);
  queue_.push_back(std::move(task));
}

void MemoryPlatform::drain() {
  // The exit code is checked before each task, so calling `exit` inside a task stops the loop
  // after that task and leaves later tasks queued.
  while (!exit_code) {
    std::function<void()> task;
    {
      // The lock is held only while one task is taken and is released before the task runs. A task
      // may therefore queue further tasks without deadlock, and those run in this same drain.
      std::lock_guard lock(queue_mutex_);
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace shell
