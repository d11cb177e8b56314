#pragma once

#include <functional>
#include <string>

#include "shell/error.hpp"
#include "shell/image.hpp"
#include "shell/menu.hpp"

namespace shell {

class App;

enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };

// What the tray facility reports about the pointer and the icon. `x` and `y`
// are the pointer's desktop position in physical pixels.
struct TrayEvent {
  enum class Kind { click, double_click, enter, move, leave };
  Kind kind = Kind::click;
  MouseButton button = MouseButton::left;
  ButtonState state = ButtonState::up;
  double x = 0;
  double y = 0;
};

using TrayMenuHandler = std::function<void(App&, const std::string& item_id)>;
using TrayEventHandler = std::function<void(App&, const TrayEvent&)>;

struct TrayConfig {
  std::string id;
  Image icon;
  // The desktop draws only the icon's alpha, in the panel's own colour.
  bool icon_as_template = false;
  // The template icon as an SVG document filled with currentColor, for
  // desktops that draw themed (symbolic) icons; may be empty.
  std::string icon_svg;
  std::string tooltip;
  Menu menu;
  // Off: a left click goes to `on_event` and the menu opens on a right click.
  bool menu_on_left_click = true;
  TrayMenuHandler on_menu_event;
  TrayEventHandler on_event;
};

// A tray icon that exists on the desktop; the application's tray registry
// owns it and finds it by id.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  // Replaces the whole menu; the previous one is released.
  virtual Outcome<Unit> set_menu(Menu menu) = 0;
  virtual Outcome<Unit> set_tooltip(std::string tooltip) = 0;
};

}  // namespace shell
