#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/error.hpp"
#include "shell/image.hpp"
#include "shell/tray.hpp"
#include "shell/webview.hpp"
#include "shell/window.hpp"

namespace shell {

class App;

// The desktop under the shell: the event loop, windows with web views, tray
// icons. The Linux layer provides one; tests and the development host use
// the in-memory one.
class Platform {
 public:
  virtual ~Platform() = default;

  // Must happen before the first window is made.
  virtual void register_uri_scheme(const std::string& scheme, SchemeHandler handler) = 0;
  // A script run in every page of windows made afterwards, before the page's
  // own scripts, exempt from the page's content security policy.
  virtual void add_document_start_script(const std::string& script) = 0;
  virtual void set_default_window_icon(const Image& icon) = 0;

  // `start_url` is absolute; the web view starts loading it at once.
  virtual Outcome<std::unique_ptr<Window>> create_window(const WindowConfig& config,
                                                          const std::string& start_url) = 0;
  virtual Outcome<std::unique_ptr<Tray>> create_tray(App& app, TrayConfig config) = 0;

  // Runs the event loop on the calling (main) thread, calls `on_ready` once
  // it runs, and returns the exit code given to `exit`.
  virtual int run(std::function<void()> on_ready) = 0;
  // Ends the loop; `run` then returns `code`.
  virtual void exit(int code) = 0;
  // Queues `task` to run on the main thread; callable from any thread.
  virtual void run_on_main_thread(std::function<void()> task) = 0;
};

}  // namespace shell
