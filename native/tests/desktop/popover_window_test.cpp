// The popover window on a real desktop: its keys around Escape and its
// corners, with and without the window manager's compositor.
// GoogleTest before Xlib, whose macros take some of its names.
#include "desktop_test.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <string>

#include "support/x_keyboard.hpp"

namespace zuna::rig {
namespace {

class PopoverWindow : public DesktopTest {
 protected:
  // The page has loaded and fitted the window to its sign-in screen (the
  // loading screen before it is less than half as high).
  void wait_for_sign_in_screen() {
    ASSERT_TRUE(wait_until([&] {
      const auto window = popover();
      return window && window->geometry.height > 200 && window->geometry.height != 480;
    })) << "the page never fitted the window to the sign-in screen";
    ASSERT_TRUE(wait_for_popover_content());
  }
};

// xfwm4 runs with its compositor on; openbox has none.
bool composited() {
  const char* wm = std::getenv("ZUNA_DESKTOP_WM");
  return wm && std::string(wm) == "xfwm4";
}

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

// Without a compositor a corner is the popover's own opaque sheet, never
// black; with one the rounded corner shows the desktop behind it.
TEST_F(PopoverWindow, ItsCornersAreNeverBlackAndShowTheDesktopWhereItIsComposited) {
  start_app_with_icon();
  const Pixels before = desktop_.grab(desktop_.screen());
  click_icon();
  ASSERT_TRUE(wait_until([&] { return popover_shown(); }));
  wait_for_sign_in_screen();
  const Rect window = popover()->geometry;
  const Pixels now = desktop_.grab(window);
  for (const auto& [cx, cy] : {std::pair{window.x, window.y}, {window.right() - 1, window.y},
                               {window.x, window.bottom() - 1}, {window.right() - 1, window.bottom() - 1}}) {
    const Rgb seen = now.at(cx, cy);
    if (composited())
      EXPECT_EQ(seen, before.at(cx, cy)) << "corner " << cx << "," << cy << " hides the desktop";
    else
      EXPECT_NE(seen, (Rgb{0, 0, 0})) << "corner " << cx << "," << cy << " is black";
  }
}

}  // namespace
}  // namespace zuna::rig
