#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform.hpp"

namespace shell {

// The desktop as plain data: windows and tray icons that only remember what
// was asked of them, and a screen layout that the owner sets. For tests and
// for hosts without a display. Scale factor 1: logical and physical pixels
// are the same.
class MemoryPlatform : public Platform {
 public:
  struct WindowState {
    std::string label;
    std::string url;
    bool visible = false;
    bool focused = false;
    Position position;
    LogicalSize size;
    // The page's CSS pixels to the window's logical ones.
    double zoom = 1.0;
    bool popover_background = false;
    std::vector<WindowEventHandler> handlers;
  };

  struct TrayState {
    std::string id;
    std::string tooltip;
    Menu menu;
    Image icon;
    TrayMenuHandler on_menu_event;
    TrayEventHandler on_event;
  };

  // The screen layout every window sees. `monitors` none: the list cannot be
  // had. `current` is the monitor that holds the windows, if any.
  struct Screens {
    std::optional<std::vector<Monitor>> monitors = std::vector<Monitor>{};
    std::optional<Monitor> current;
    std::optional<Monitor> primary;
  };

  Screens screens;
  std::map<std::string, std::shared_ptr<WindowState>> windows;
  std::map<std::string, std::shared_ptr<TrayState>> trays;
  std::map<std::string, SchemeHandler> schemes;
  std::vector<std::string> document_start_scripts;
  std::optional<int> exit_code;

  // Delivers a focus change to a window's handlers.
  void send_window_event(const std::string& label, WindowEvent event);
  // Runs queued main-thread tasks until none is left.
  void drain();

  void register_uri_scheme(const std::string& scheme, SchemeHandler handler) override;
  void add_document_start_script(const std::string& script) override;
  void set_default_window_icon(const Image&) override {}
  Outcome<std::unique_ptr<Window>> create_window(const WindowConfig& config, const std::string& start_url) override;
  Outcome<std::unique_ptr<Tray>> create_tray(App& app, TrayConfig config) override;
  // Calls `on_ready`, then runs queued tasks until `exit` is called or none
  // is left; returns the exit code (0 when none was given).
  int run(std::function<void()> on_ready) override;
  void exit(int code) override;
  void run_on_main_thread(std::function<void()> task) override;

 private:
  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace shell
