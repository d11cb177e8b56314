#pragma once

// The GoogleTest fixture of tests on the real desktop: the real executable
// with its icon in the panel's status tray, clicked with real pointer
// events. Outside scripts/with-real-desktop every such test is skipped.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rig.hpp"

namespace zuna::rig {

inline constexpr const char* popover_title = "Zuna Timer";

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rig_name()) GTEST_SKIP() << "needs a real desktop (run under scripts/with-real-desktop)";
    ASSERT_TRUE(desktop_.opened()) << "the display cannot be opened";
  }

  // Ends the application and waits until the panel has dropped its icon,
  // so that the next test sees the panel as this one found it.
  void TearDown() override {
    if (!app_) return;
    app_.reset();
    if (icon_.empty()) return;
    move_pointer_off_the_panel();
    wait_until([&] { return desktop_.grab(icon_) == crop(panel_before_, icon_); });
  }

  void move_pointer_off_the_panel() const {
    const Rect work = desktop_.work_area();
    desktop_.move_pointer(work.center_x(), work.bottom() - 1);
  }

  // Starts the application, after a look at the panel without its icon.
  // `changes` to the environment as in Launched.
  void start_app(const std::vector<std::string>& changes = {},
                 const std::string& executable = ZUNA_TIMER_EXECUTABLE) {
    move_pointer_off_the_panel();
    panel_before_ = desktop_.grab(tray_area());
    std::vector<std::string> env{"NO_AT_BRIDGE=1"};
    env.insert(env.end(), changes.begin(), changes.end());
    app_ = std::make_unique<Launched>(executable, env);
  }

  // Starts the application and waits until its icon is drawn in the panel
  // and its popover window exists (hidden): from then on a click shows it.
  void start_app_with_icon(const std::vector<std::string>& changes = {},
                           const std::string& executable = ZUNA_TIMER_EXECUTABLE) {
    start_app(changes, executable);
    auto icon = wait_for_settled_drawing(desktop_, panel_before_);
    ASSERT_TRUE(icon) << "the icon never appeared in the panel";
    icon_ = *icon;
    ASSERT_TRUE(wait_until([&] { return popover().has_value(); })) << "the popover window was never made";
  }

  // Where the icon appears: the panel; on GNOME Shell's top bar its right
  // end, the status area, away from the clock in its middle, which changes
  // every minute.
  Rect tray_area() const {
    const Rect panel = desktop_.panel();
    if (rig_panel() != "gnome-shell") return panel;
    return Rect{panel.x + panel.width * 2 / 3, panel.y, panel.width - panel.width * 2 / 3, panel.height};
  }

  // A real click on the icon in the panel; 1 left, 3 right. The left click
  // activates the icon, as a user does: on GNOME Shell's top bar, where a
  // click opens the menu, with a double click.
  void click_icon(unsigned button = 1) {
    if (button == 1 && rig_panel() == "gnome-shell")
      desktop_.double_click(icon_.center_x(), icon_.center_y());
    else
      desktop_.click(icon_.center_x(), icon_.center_y(), button);
  }

  std::optional<ClientWindow> popover() const { return desktop_.find_window(app_->pid(), popover_title); }
  bool popover_shown() const {
    auto window = popover();
    return window && window->viewable;
  }
  bool popover_focused() const {
    auto window = popover();
    return window && window->viewable && desktop_.active_window() == window->id &&
           desktop_.has_input_focus(window->id);
  }
  // Waits until the page is drawn in the shown popover.
  bool wait_for_popover_content() const { return wait_for_content(desktop_, app_->pid(), popover_title); }
  // The page has loaded and fitted the window to its sign-in screen (the
  // loading screen before it is less than half as high). Both, and the
  // window's first height of 480, are the page's pixels: on the screen the
  // desktop's scale times them, and larger again with large text.
  void wait_for_sign_in_screen() {
    const double page_pixel = rig_scale() * (rig_has_large_text() ? 1.5 : 1.0);
    ASSERT_TRUE(wait_until([&] {
      const auto window = popover();
      return window && window->geometry.height > 200 * page_pixel && window->geometry.height != 480 * page_pixel;
    })) << "the page never fitted the window to the sign-in screen";
    ASSERT_TRUE(wait_for_popover_content());
  }
  std::optional<int> exit_status() { return app_->exit_status(); }

  Desktop desktop_;
  std::unique_ptr<Launched> app_;
  Pixels panel_before_;  // the panel just before the application started
  Rect icon_;            // where the icon is drawn in the panel
};

}  // namespace zuna::rig
