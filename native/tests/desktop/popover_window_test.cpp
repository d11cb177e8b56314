// The popover window on a real desktop: its keys around Escape, its
// corners, with and without the window manager's compositor, and its size
// for the page as drawn.
// GoogleTest before Xlib, whose macros take some of its names.
#include "desktop_test.hpp"

#include "lib/page_inspector.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/x_keyboard.hpp"

namespace zuna::rig {
namespace {

class PopoverWindow : public DesktopTest {
 protected:
  // The height that the popover's size hints fix.
  long size_hints_height() const {
    const auto window = popover();
    XSizeHints hints{};
    long supplied = 0;
    if (!window || !XGetWMNormalHints(desktop_.display(), window->id, &hints, &supplied)) return 0;
    return (hints.flags & PMaxSize) ? hints.max_height : 0;
  }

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

// The window manager, held still (SIGSTOP) for as long as this lives: what
// the application asks of it in the meantime reaches it at once when it goes
// on, as it does a window manager that is busy for a moment.
class HeldWindowManager {
 public:
  HeldWindowManager() {
    if (const char* pid = std::getenv("ZUNA_DESKTOP_WM_PID")) pid_ = std::atoi(pid);
    if (pid_ > 0) kill(pid_, SIGSTOP);
  }
  ~HeldWindowManager() {
    if (pid_ > 0) kill(pid_, SIGCONT);
  }
  HeldWindowManager(const HeldWindowManager&) = delete;
  HeldWindowManager& operator=(const HeldWindowManager&) = delete;
  bool held() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
};

// The page reports a new height just as the popover is shown, before the
// window manager has drawn the window (the click came while the page was
// still loading, say): the popover is drawn at that height, now and when it
// is shown again.
TEST_F(PopoverWindow, IsDrawnAtTheHeightThePageReportsAsItIsShown) {
  const int port = timer::testing::free_loopback_port();
  start_app_with_icon({"WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:" + std::to_string(port)});
  timer::testing::PageInspector page(port);
  ASSERT_TRUE(page.connect()) << "the page cannot be inspected";
  const double page_pixel = rig_scale() * (rig_has_large_text() ? 1.5 : 1.0);
  // Taller than any of the page's screens, within the work area at any
  // scale and text size of the rigs.
  const int asked_height = 600;
  {
    HeldWindowManager window_manager;
    ASSERT_TRUE(window_manager.held()) << "the rig names no window manager's process";
    // A second start shows the running one's popover and ends once it has.
    Launched second(ZUNA_TIMER_EXECUTABLE, {"NO_AT_BRIDGE=1"});
    ASSERT_TRUE(wait_until([&] { return second.exit_status().has_value(); })) << "the second start did not end";
    // The page's screen takes the height, and the page reports it at once,
    // as it does when its screen changes (and again when the popover comes
    // to the front).
    const std::string css_height = std::to_string(asked_height);
    ASSERT_EQ(page.evaluate("document.querySelector('main.popover').style.height = '" + css_height + "px';" +
                            "window.__ZUNA_SHELL__.invoke('set_popover_height', {height: " + css_height +
                            "}).then(() => window.heightAsked = true); true"),
              true);
    ASSERT_TRUE(wait_until([&] { return page.evaluate("window.heightAsked === true") == true; }))
        << "the application did not take the height";
    // GTK passes a new size on to the X server as it lays the window out
    // next; the window manager sees it as soon as it goes on. An application
    // that holds the size back passes nothing on in this time.
    wait_until([&] { return size_hints_height() == std::lround(asked_height * page_pixel); },
               std::chrono::seconds(2));
  }
  const auto drawn_at_the_asked_height = [&] {
    return wait_until([&] {
      const auto window = popover();
      return window && window->viewable &&
             std::abs(window->geometry.height - asked_height * page_pixel) <= page_pixel;
    }) && wait_for_popover_content();
  };
  const auto height_now = [&] {
    const auto window = popover();
    if (!window) return std::string("no window");
    return std::to_string(window->geometry.height) + (window->viewable ? " px" : " px, hidden") +
           ", its size hints fix " + std::to_string(size_hints_height()) + " px";
  };
  EXPECT_TRUE(drawn_at_the_asked_height()) << "the popover was not drawn at the height the page reported ("
                                           << asked_height * page_pixel << " px): " << height_now();
  click_icon();
  ASSERT_TRUE(wait_until([&] { return !popover_shown(); })) << "a click on the icon did not hide the popover";
  click_icon();
  EXPECT_TRUE(drawn_at_the_asked_height()) << "the popover shown again was not drawn: " << height_now();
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
