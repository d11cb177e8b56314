#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/error.hpp"
#include "shell/geometry.hpp"

namespace shell {

class WebView;

enum class WindowEvent { focused, blurred };
using WindowEventHandler = std::function<void(WindowEvent)>;

// How a window is made. Defaults are the shell's own.
struct WindowConfig {
  std::string label = "main";
  std::string title = "Zuna Timer";
  // An application page, resolved against the page scheme's origin.
  std::string url = "index.html";
  double width = 800.0;
  double height = 600.0;
  bool resizable = true;
  bool transparent = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool create = true;
  bool focusable = true;
  bool center = false;
};

// A top-level window holding one web view under the same label. Every
// operation may fail; callers decide which failures matter.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual WebView& webview() = 0;

  virtual Outcome<bool> is_visible() = 0;
  // Outer size in physical pixels.
  virtual Outcome<Size> outer_size() = 0;
  virtual Outcome<std::vector<Monitor>> available_monitors() = 0;
  // The monitor that holds the window, if any.
  virtual Outcome<std::optional<Monitor>> current_monitor() = 0;
  virtual Outcome<std::optional<Monitor>> primary_monitor() = 0;

  // Moves the window's top-left corner, in physical pixels.
  virtual Outcome<Unit> set_position(Position position) = 0;
  virtual Outcome<Unit> set_size(LogicalSize size) = 0;
  virtual Outcome<Unit> show() = 0;
  virtual Outcome<Unit> hide() = 0;
  virtual Outcome<Unit> set_focus() = 0;

  // A translucent background with rounded corners behind a transparent page.
  virtual Outcome<Unit> apply_popover_background(double corner_radius) = 0;

  // Adds a handler for the window's focus changes; handlers run on the main
  // thread in the order they were added.
  virtual void on_event(WindowEventHandler handler) = 0;
};

}  // namespace shell
