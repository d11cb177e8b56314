// The tray icon and the popover on a real desktop: the panel's status tray
// hosts the icon, the window manager places, focuses and stacks the popover.
#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_test.hpp"

namespace zuna::rig {
namespace {

using TrayOnTheDesktop = DesktopTest;

// A gap of a few pixels between the panel and the popover's top edge.
constexpr int near_the_icon = 16;
constexpr int edge_margin = 12;

TEST_F(TrayOnTheDesktop, AClickOnTheIconShowsThePopoverUnderItFocusedAboveAndOutOfTheTaskBar) {
  start_app_with_icon();
  const Rect panel = desktop_.panel();
  ASSERT_FALSE(panel.empty()) << "no panel reserves a strip of the screen";
  EXPECT_TRUE(panel.contains(icon_));

  click_icon();
  ASSERT_TRUE(wait_until([&] { return popover_shown(); })) << "a click on the icon did not show the popover";
  ASSERT_TRUE(wait_until([&] { return popover_focused(); })) << "the popover did not take the focus";
  const ClientWindow window = *popover();
  const Rect work = desktop_.work_area();
  EXPECT_TRUE(work.contains(window.geometry)) << "popover at " << window.geometry.x << "," << window.geometry.y;
  EXPECT_GE(window.geometry.x, work.x + edge_margin);
  EXPECT_LE(window.geometry.right(), work.right() - edge_margin);
  EXPECT_LE(window.geometry.x, icon_.center_x());
  EXPECT_GE(window.geometry.right(), std::min(icon_.center_x(), work.right() - edge_margin));
  EXPECT_GE(window.geometry.y, icon_.bottom());
  EXPECT_LE(window.geometry.y, icon_.bottom() + near_the_icon);
  EXPECT_TRUE(window.above) << "not kept above other windows";
  EXPECT_TRUE(window.skip_taskbar) << "shown in the task bar";

  // A click on another application's window takes the focus away.
  const Rect elsewhere{work.x + 100, work.bottom() - 300, 300, 200};
  desktop_.show_other_window(elsewhere);
  desktop_.click(elsewhere.center_x(), elsewhere.center_y());
  EXPECT_TRUE(wait_until([&] { return !popover_shown(); })) << "a click elsewhere did not hide the popover";
}

// Each way to show the popover while the user works in another window
// gives it the keys: a window manager that prevents focus stealing (mutter)
// refuses a focus request older than the user's last input elsewhere.
TEST_F(TrayOnTheDesktop, EachWayToShowThePopoverGivesItTheKeysAfterTheUserTypedInAnotherWindow) {
  start_app_with_icon();
  const struct {
    const char* name;
    std::function<void()> show;
  } ways[] = {
      {"the icon's activation", [&] { click_icon(); }},
      {"the menu's show", [&] { ASSERT_TRUE(pick_exported_menu_item(app_->pid(), 1)) << "no show in the menu"; }},
      {"a second start",
       [&] {
         Launched second(ZUNA_TIMER_EXECUTABLE, {"NO_AT_BRIDGE=1"});
         ASSERT_TRUE(wait_until([&] { return second.exit_status().has_value(); })) << "the second start did not end";
       }},
  };
  const Rect work = desktop_.work_area();
  const Rect elsewhere{work.x + 100, work.bottom() - 300, 300, 200};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    click_icon();
    ASSERT_TRUE(wait_until([&] { return popover_focused(); })) << "a click on the icon did not focus the popover";
    wait_for_sign_in_screen();
    // A click on the page's margin, then on another window, where the user
    // types.
    const Rect popover_area = popover()->geometry;
    desktop_.click(popover_area.x + 20, popover_area.y + 20);
    desktop_.show_other_window(elsewhere);
    desktop_.click(elsewhere.center_x(), elsewhere.center_y());
    ASSERT_TRUE(wait_until([&] { return !popover_shown(); })) << "a click elsewhere did not hide the popover";
    ASSERT_TRUE(desktop_.type_in_other_window("a")) << "the other window did not get the key";
    // The user's pause before going back: the application takes a click on
    // the icon within 300 ms of a hide for the click that hid it.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));

    way.show();
    ASSERT_TRUE(wait_until([&] { return popover_focused(); })) << "the popover was shown without the focus";
    // The user sees it before typing (a nested compositor gives an X11
    // window the keys only once it draws it).
    ASSERT_TRUE(wait_for_popover_content()) << "the page was not drawn";
    desktop_.press_key("Escape");
    EXPECT_TRUE(wait_until([&] { return !popover_shown(); })) << "the next key did not reach the popover";
  }
}

// GNOME Shell's extension begins a startup sequence for the icon's
// activation and gives the item its id: the popover that the activation
// shows ends the sequence as it maps, so that the shell takes the launch as
// done at once, not as still starting (a busy pointer) until it times out.
TEST_F(TrayOnTheDesktop, ThePopoverEndsTheStartupSequenceThatTheShellBeganForTheActivation) {
  if (rig_panel() != "gnome-shell") GTEST_SKIP() << "only GNOME Shell's tray begins a startup sequence";
  start_app_with_icon();
  StartupMessages messages(desktop_);
  click_icon();
  ASSERT_TRUE(wait_until([&] { return popover_shown(); })) << "the icon's activation did not show the popover";
  // What ended the sequence by the time the popover was seen on the screen
  // comes before the mark.
  messages.mark();
  ASSERT_TRUE(wait_until([&] {
    const auto& received = messages.received();
    return std::find(received.begin(), received.end(), StartupMessages::mark_text) != received.end();
  }));
  std::string begun;
  std::vector<std::string> ended;
  for (const auto& message : messages.received()) {
    if (message == StartupMessages::mark_text) break;
    if (message.starts_with("new:")) begun = startup_id_of(message);
    if (message.starts_with("remove:")) ended.push_back(startup_id_of(message));
  }
  ASSERT_FALSE(begun.empty()) << "the shell began no startup sequence for the activation";
  const bool ended_by_then = std::find(ended.begin(), ended.end(), begun) != ended.end();
  EXPECT_TRUE(ended_by_then) << "the sequence " << begun << " was still running when the popover was shown";
}

// The panel reads the item's properties as it adds the icon, before a click
// reaches the application; lxqt-panel writes every D-Bus error of that to
// its output, naming the item.
TEST_F(TrayOnTheDesktop, ThePanelReadsTheIconWithoutAnError) {
  start_app_with_icon();
  click_icon();
  ASSERT_TRUE(wait_until([&] { return popover_shown(); })) << "a click on the icon did not show the popover";
  const std::string item = "StatusNotifierItem-" + std::to_string(app_->pid()) + "-";
  std::istringstream output(panel_output());
  for (std::string line; std::getline(output, line);)
    if (line.find(item) != std::string::npos && line.find("rror") != std::string::npos) ADD_FAILURE() << line;
}

TEST_F(TrayOnTheDesktop, TheIconStandsOutAgainstTheLightOrDarkPanel) {
  start_app_with_icon();
  const Pixels icon = desktop_.grab(icon_);
  const Rgb background = most_frequent(crop(panel_before_, icon_));
  const std::string where = std::string("on the ") + (rig_is_dark() ? "dark" : "light") + " look's panel";
  EXPECT_GE(icon_contrast(icon, background), 3.0) << where;
  // The mark itself, not only its halo, where the application can know the
  // panel's look: lxqt-panel draws a theme of its own, GTK's or not.
  if (rig_panel() == "lxqt-panel") return;
  EXPECT_GE(mark_contrast(icon, background), 3.0) << "the mark " << where;
}

// A switch of the desktop's look while the application runs: of the GTK
// theme that every program follows, or of the panel's own dark mode alone.
struct LookSwitch {
  const char* name;
  bool (*set_dark)(bool dark);
};

// Leaves the desktop light again for the tests that follow, also when a
// check failed halfway.
struct BackToLight {
  const Desktop& desktop;
  ~BackToLight() {
    set_desktop_dark(false);
    set_panel_dark_mode(false);
    wait_until([&] { return relative_luminance(most_frequent(desktop.grab(desktop.panel()))) > 0.5; });
  }
};

TEST_F(TrayOnTheDesktop, TheIconFollowsALiveSwitchOfTheDesktopsOrThePanelsLook) {
  if (rig_panel() == "lxqt-panel") GTEST_SKIP() << "lxqt-panel follows a theme of its own, not GTK's or xfconf's";
  if (rig_panel() == "gnome-shell") GTEST_SKIP() << "GNOME Shell's top bar is dark in either look";
  if (rig_is_dark()) GTEST_SKIP() << "switches from the light look";
  start_app_with_icon();
  const BackToLight restore{desktop_};
  const Rect around = around_icon(desktop_, icon_);
  const LookSwitch switches[] = {{"the desktop's theme", set_desktop_dark},
                                 {"the panel's dark mode", set_panel_dark_mode}};
  for (const LookSwitch& look_switch : switches) {
    for (const bool dark : {true, false}) {
      SCOPED_TRACE(std::string(look_switch.name) + (dark ? " to dark" : " back to light"));
      ASSERT_TRUE(look_switch.set_dark(dark)) << "the rig offers no such switch";
      const auto background = wait_for_panel_look(desktop_, around, dark);
      ASSERT_TRUE(background) << "the panel did not switch";
      // From the moment the panel shows its new look around the icon, the
      // icon has a second to stand out on it.
      double ratio = 1.0;
      EXPECT_TRUE(wait_for_readable_icon(desktop_, around, *background, std::chrono::seconds(1), &ratio))
          << "contrast " << ratio << ":1";
    }
  }
}

// Opens the panel's menu of the icon with a right click and selects its
// last item with the Up key, as a user may: the items' positions depend on
// the panel's theme. Gives the revision of the application's menu that was
// selected from, or nothing when another item came out selected (the page
// may replace the menu while it opens); the menu is then closed again.
std::optional<unsigned> select_last_menu_item(Desktop& desktop, const Rect& icon, pid_t pid) {
  const auto revision = exported_menu_revision(pid);
  const Pixels screen_before = desktop.grab(desktop.screen());
  const std::vector<Rect> popups_before = desktop.popups();
  desktop.click(icon.center_x(), icon.center_y(), 3);
  std::optional<Rect> menu;
  bool opened = false;
  if (rig_panel() == "gnome-shell") {
    // The shell draws the menu itself, in no X window: it is what the
    // click changed below the bar.
    const Rect panel = desktop.panel();
    const Rect below{0, panel.bottom(), panel.width, desktop.screen().height - panel.bottom()};
    menu = wait_for_settled_drawing(desktop, crop(screen_before, below));
    opened = menu && menu->height > 3 * icon.height;
  } else {
    opened = wait_until([&] {
      for (const Rect& popup : desktop.popups())
        if (std::find(popups_before.begin(), popups_before.end(), popup) == popups_before.end() &&
            popup.height > 3 * icon.height)
          // Its shadow may reach past the screen's edge.
          menu = popup.intersection(desktop.screen());
      return menu.has_value();
    });
  }
  // GTK takes the keyboard as it maps the menu, before drawing it.
  if (!opened || !wait_for_drawing(desktop, crop(screen_before, *menu))) {
    ADD_FAILURE() << "a right click on the icon opened no menu";
    return std::nullopt;
  }
  // Below the last row lie only the menu's padding and shadow.
  const auto ends_at_the_last_row = [&](const Rect& changed) {
    return menu->bottom() - changed.bottom() < changed.height;
  };
  const auto press = [&](const char* key) {
    const Pixels before = desktop.grab(*menu);
    desktop.press_key(key);
    return wait_for_drawing(desktop, before);
  };
  const auto selected_last = [&] { return revision && exported_menu_revision(pid) == revision; };
  // The shell's menu, drawn whole at once, selects nothing at first and
  // does not wrap around: Down goes from the first item to the last.
  for (int key = 0; rig_panel() == "gnome-shell" && key < 10; ++key) {
    const auto changed = press("Down");
    if (!changed) break;
    if (ends_at_the_last_row(*changed)) {
      if (selected_last()) return revision;
      break;
    }
  }
  // The panel fills the menu as the application's items arrive (and draws
  // it once more after a live switch of its theme): an Up pressed before
  // that selects nothing or the last item, and the drawing is a larger
  // change than the highlight of one row or two.
  for (int key = 0; rig_panel() != "gnome-shell" && key < 5; ++key) {
    const auto changed = press("Up");
    if (!changed) break;
    if (changed->height > menu->height / 2) continue;
    if (!ends_at_the_last_row(*changed)) break;
    const bool one_row = changed->height < menu->height / 3;
    // Two rows: this Up left the last item that an Up during the drawing
    // had selected; Down goes back to it.
    const auto selected = one_row ? changed : press("Down");
    if (selected && ends_at_the_last_row(*selected) && selected_last()) return revision;
    break;
  }
  desktop.press_key("Escape");
  wait_for_drawing(desktop, crop(desktop.grab(desktop.screen()), *menu));
  return std::nullopt;
}

TEST_F(TrayOnTheDesktop, TheQuitItemOfThePanelsMenuEndsTheApplicationWithStatusZero) {
  start_app_with_icon();
  click_icon();
  ASSERT_TRUE(wait_for_popover_content()) << "the page was never drawn";
  click_icon();
  ASSERT_TRUE(wait_until([&] { return !popover_shown(); }));
  // The page replaces the menu when its texts are ready, which may be while
  // the panel shows the menu: a pick from the replaced one is lost, as it
  // would be for a user, who picks again.
  for (int attempt = 0; attempt < 3 && !exit_status() && !HasFailure(); ++attempt) {
    const auto revision = select_last_menu_item(desktop_, icon_, app_->pid());
    if (!revision) continue;
    desktop_.press_key("Return");
    wait_until([&] {
      if (exit_status()) return true;
      const auto now = exported_menu_revision(app_->pid());
      return now && now != revision;
    });
    if (!exit_status()) desktop_.press_key("Escape");
  }
  ASSERT_TRUE(exit_status().has_value()) << "quit did not end the process";
  EXPECT_EQ(*exit_status(), 0);
}

}  // namespace
}  // namespace zuna::rig
