// The popover window on a real desktop: its keys around Escape, its
// corners, with and without the window manager's compositor, and its size
// for the page as drawn.
// GoogleTest before Xlib, whose macros take some of its names.
#include "desktop_test.hpp"

#include "lib/page_inspector.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>

#include "support/x_keyboard.hpp"

namespace zuna::rig {
namespace {

class PopoverWindow : public DesktopTest {
 protected:
  // The colour depth of the popover's window: 32 with an alpha channel.
  int popover_depth() const {
    const auto window = popover();
    XWindowAttributes attributes{};
    if (!window || !XGetWindowAttributes(desktop_.display(), window->id, &attributes)) return 0;
    return attributes.depth;
  }

  // Without a compositor a corner is the popover's own opaque sheet, never
  // black; with one the rounded corner shows the `desktop` behind it. A
  // compositor that has just started or stopped shows its last picture of
  // the screen for a while: the corners are waited for until they are so.
  void expect_corners(const Pixels& desktop, bool composited) const {
    const Rect window = popover()->geometry;
    std::string wrong;
    const bool as_expected = wait_until([&] {
      const Pixels now = desktop_.grab(window);
      wrong.clear();
      for (const auto& [x, y] : {std::pair{window.x, window.y}, {window.right() - 1, window.y},
                                 {window.x, window.bottom() - 1}, {window.right() - 1, window.bottom() - 1}}) {
        const std::string corner = "corner " + std::to_string(x) + "," + std::to_string(y);
        if (composited && now.at(x, y) != desktop.at(x, y)) wrong += corner + " hides the desktop; ";
        if (!composited && now.at(x, y) == Rgb{0, 0, 0}) wrong += corner + " is black; ";
      }
      return wrong.empty();
    });
    EXPECT_TRUE(as_expected) << wrong;
  }
};

bool window_manager_is(const char* name) {
  const char* wm = std::getenv("ZUNA_DESKTOP_WM");
  return wm && std::string(wm) == name;
}

// xfwm4 runs with its compositor on, and can stop it; mutter is always a
// compositor; openbox has none.
bool composited() { return window_manager_is("xfwm4") || window_manager_is("mutter"); }

TEST_F(PopoverWindow, EscapeHidesItAndNoKeyIsLostAfterReopening) {
  start_app_with_icon();
  click_icon();
  ASSERT_TRUE(wait_until([&] { return popover_focused(); })) << "the popover did not take the focus";
  wait_for_sign_in_screen();
  ::Display* x = desktop_.display();
  testing_support::press_key(x, XK_Tab);  // into the e-mail field of the sign-in screen
  testing_support::type_text(x, "ab");
  testing_support::press_key(x, XK_Escape);
  ASSERT_TRUE(wait_until([&] { return !popover_shown(); })) << "Escape did not hide the popover";

  click_icon();
  ASSERT_TRUE(wait_until([&] { return popover_focused(); })) << "the popover did not take the focus again";
  testing_support::type_text(x, "cd");
  testing_support::press_key(x, XK_a, XK_Control_L);
  testing_support::press_key(x, XK_c, XK_Control_L);
  const ::Window requestor = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
  std::optional<std::string> copied;
  EXPECT_TRUE(wait_until([&] { return (copied = testing_support::clipboard_text(x, requestor)) == "abcd"; }))
      << "the field holds " << copied.value_or("nothing");
  XDestroyWindow(x, requestor);

  testing_support::press_key(x, XK_Escape);
  ASSERT_TRUE(wait_until([&] { return !popover_shown(); })) << "Escape did not hide the popover";
  // The first key after reopening is Escape itself: one press hides it.
  click_icon();
  ASSERT_TRUE(wait_until([&] { return popover_focused(); }));
  testing_support::press_key(x, XK_Escape);
  EXPECT_TRUE(wait_until([&] { return !popover_shown(); })) << "the first Escape after reopening was lost";
}

TEST_F(PopoverWindow, ItsCornersAreNeverBlackAndShowTheDesktopWhereItIsComposited) {
  start_app_with_icon();
  const Pixels desktop = desktop_.grab(desktop_.screen());
  click_icon();
  ASSERT_TRUE(wait_until([&] { return popover_shown(); }));
  wait_for_sign_in_screen();
  expect_corners(desktop, composited());
}

// At any text size (the rig's large text draws the page one and a half
// times as large) the window holds the whole sign-in screen as the web view
// draws it, its button included.
TEST_F(PopoverWindow, HoldsTheWholeSignInScreenAsDrawn) {
  const int port = timer::testing::free_loopback_port();
  start_app_with_icon({"WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:" + std::to_string(port)});
  click_icon();
  ASSERT_TRUE(wait_until([&] { return popover_shown(); })) << "a click on the icon did not show the popover";
  wait_for_sign_in_screen();
  timer::testing::PageInspector page(port);
  ASSERT_TRUE(page.connect()) << "the page cannot be inspected";
  // The page's screen and its sign-in button against the view, in CSS pixels;
  // a part of a pixel is rounding.
  // The window follows the page's report of its height a moment later.
  std::string sizes;
  const bool fits = wait_until([&] {
    const auto drawn = page.evaluate(R"JS((() => {
      const screen = document.querySelector('main.popover').getBoundingClientRect();
      const button = document.querySelector('main.popover button[type=submit]').getBoundingClientRect();
      return {screenRight: screen.right, screenBottom: screen.bottom, buttonBottom: button.bottom,
              viewWidth: innerWidth, viewHeight: innerHeight};
    })())JS");
    if (!drawn || !drawn->is_object()) return false;
    sizes = drawn->dump();
    const double view_height = (*drawn)["viewHeight"].get<double>() + 1;
    return (*drawn)["buttonBottom"].get<double>() <= view_height &&
           (*drawn)["screenBottom"].get<double>() <= view_height &&
           (*drawn)["screenRight"].get<double>() <= (*drawn)["viewWidth"].get<double>() + 1;
  }, std::chrono::seconds(30));
  EXPECT_TRUE(fits) << "the window cuts off the sign-in screen (CSS pixels): " << sizes;
  EXPECT_TRUE(desktop_.work_area().contains(popover()->geometry)) << "the popover leaves the work area";
}

// Turns xfwm4's compositor on or off, as its settings dialog does.
void use_compositor(bool on) {
  const std::string command =
      std::string("xfconf-query -c xfwm4 -p /general/use_compositing -n -t bool -s ") + (on ? "true" : "false");
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(PopoverWindow, FollowsTheCompositorAsItStopsAndStartsAgain) {
  if (!window_manager_is("xfwm4")) GTEST_SKIP() << "needs a compositor that can be stopped (xfwm4's)";
  start_app_with_icon();
  const Pixels desktop = desktop_.grab(desktop_.screen());
  click_icon();
  ASSERT_TRUE(wait_until([&] { return popover_shown(); }));
  wait_for_sign_in_screen();
  EXPECT_EQ(popover_depth(), 32) << "no translucent window under the compositor";

  // The next tests of this desktop find its compositor running, whatever happens here.
  struct Restore {
    ~Restore() { use_compositor(true); }
  } restore;
  use_compositor(false);
  EXPECT_TRUE(wait_until([&] { return popover_depth() == 24 && popover_shown(); }))
      << "the popover kept a translucent window without the compositor";
  ASSERT_TRUE(wait_for_popover_content());
  expect_corners(desktop, false);

  use_compositor(true);
  EXPECT_TRUE(wait_until([&] { return popover_depth() == 32 && popover_shown(); }))
      << "the popover did not become translucent again with the compositor";
  ASSERT_TRUE(wait_for_popover_content());
  expect_corners(desktop, true);
}

}  // namespace
}  // namespace zuna::rig
