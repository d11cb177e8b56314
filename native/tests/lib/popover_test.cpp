/*
 * Tests the tray popover: where place_popover puts it, which monitor's work area
 * work_area_for_click picks, and the whole toggle path over AppFixture's in-memory desktop. The
 * toggle tests cover clicks, hiding on blur with its guard against an immediate reopen, the
 * filtering of tray events, and sizing by height and zoom. PopoverApp drives toggle_popover and
 * autohide_on_blur with a clock it sets itself, so that the guard's bounds can be hit to the
 * millisecond. LAST_AUTOHIDE_MS is the state the two share: autohide writes it, and toggling reads
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

#include "app_fixture.hpp"
#include "lib/popover.hpp"
#include "lib/setup.hpp"

namespace timer {
namespace {

using shell::Monitor;
using shell::Position;
using shell::Rect;
using shell::Size;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
// The size the main window is created with, as the last test asserts.
const Size popover{360, 480};
// A 1920 x 1080 screen whose top 24 pixels are a panel.
const Rect work_area{{0, 24}, {1920, 1056}};

struct PlacementCase {
  std::string name;
  double x;
  double y;
  Size window;
  std::optional<Rect> area;
  Position expected;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class Placement : public ::testing::TestWithParam<PlacementCase> {};

// In the rows the left edge is the click minus half the width, and the top is the click plus 8,
// truncated toward zero. Both are then held 12 pixels inside the area's sides and bottom but only
// at its top, so 12+8=20 becomes 24. When a span cannot fit, the left or top bound wins. A NaN
// click lands on the far bounds (1548, 588), or on 0 with no area, and overflowing values saturate
// to the int range.
TEST_P(Placement, CentresUnderTheClickInsideTheWorkArea) {
  const PlacementCase& c = GetParam();
  EXPECT_EQ(place_popover(c.x, c.y, c.window, c.area), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Placement,
    ::testing::Values(
        PlacementCase{"Centre", 960, 12, popover, work_area, {780, 24}},
        PlacementCase{"CentreBelowTheArea", 960, 100, popover, work_area, {780, 108}},
        PlacementCase{"RightEdge", 1910, 12, popover, work_area, {1920 - 360 - 12, 24}},
        PlacementCase{"LeftEdge", 5, 12, popover, work_area, {12, 24}},
        PlacementCase{"BottomMargin", 960, 1000, popover, work_area, {780, 1080 - 480 - 12}},
        PlacementCase{"TallerThanTheArea", 960, 12, Size{360, 2000}, work_area, {780, 24}},
        PlacementCase{"WiderThanTheArea", 960, 12, Size{3000, 480}, work_area, {12, 24}},
        PlacementCase{"SecondScreen", 2880, 10, popover, Rect{{1920, 0}, {1920, 1080}}, {2700, 18}},
        PlacementCase{"NoWorkArea", 960.7, 12, popover, std::nullopt, {780, 20}},
        PlacementCase{"NegativeTruncatesTowardZero", -100.5, -50.5, Size{1, 1}, std::nullopt, {-101, -42}},
        PlacementCase{"NanClickInsideArea", nan, nan, popover, work_area, {1548, 588}},
        PlacementCase{"NanClickNoArea", nan, nan, popover, std::nullopt, {0, 0}},
        PlacementCase{"HugeClick", 1e12, 1e12, popover, std::nullopt, {2147483647, 2147483647}},
        PlacementCase{"MinusInfinity", -inf, -inf, popover, std::nullopt, {-2147483647 - 1, -2147483647 - 1}}),
    [](const auto& info) { return info.param.name; });

// A monitor whose work area is its frame minus a top panel: screen(0, 0, 1920, 1080, 24) has a
// work area at (0, 24) of 1920 x 1056.
Monitor screen(int x, int y, unsigned w, unsigned h, int panel) {
  return Monitor{Rect{{x, y}, {w, h}}, Rect{{x, y + panel}, {w, h - panel}}, 1.0};
}

struct WorkAreaCase {
  std::string name;
  double x;
  double y;
  std::optional<std::vector<Monitor>> monitors;
  std::optional<Monitor> current;
  std::optional<Monitor> primary;
  std::optional<Rect> expected;
};

void PrintTo(const WorkAreaCase& c, std::ostream* os) { *os << c.name; }

class WorkArea : public ::testing::TestWithParam<WorkAreaCase> {};

// A frame holds its left edge but not its right, so x = 1920 falls to the right screen. A NaN
// click falls through to the fallbacks. With no monitor list the result is always empty, even when
// a current or primary monitor is known.
TEST_P(WorkArea, IsTheScreenUnderTheClickThenCurrentThenPrimary) {
  const WorkAreaCase& c = GetParam();
  EXPECT_EQ(work_area_for_click(c.x, c.y, c.monitors, c.current, c.primary), c.expected);
}

const Monitor left = screen(0, 0, 1920, 1080, 24);
const Monitor right = screen(1920, 0, 1280, 1024, 30);
// Lies apart from both other screens, so picking it shows that a fallback was taken rather than a
// frame match.
const Monitor other = screen(0, 2000, 800, 600, 10);

INSTANTIATE_TEST_SUITE_P(
    Table, WorkArea,
    ::testing::Values(
        WorkAreaCase{"FirstScreen", 10, 5, std::vector{left, right}, other, other, left.work_area},
        WorkAreaCase{"SecondScreen", 1930, 5, std::vector{left, right}, other, other, right.work_area},
        WorkAreaCase{"RightEdgeBelongsToTheNext", 1920, 0, std::vector{left, right}, other, other, right.work_area},
        WorkAreaCase{"OutsideAllTakesCurrent", 5000, 5, std::vector{left, right}, other, left, other.work_area},
        WorkAreaCase{"OutsideAllNoCurrentTakesPrimary", -1, 5, std::vector{left}, std::nullopt, right,
                     right.work_area},
        WorkAreaCase{"OutsideAllNothingKnown", -1, 5, std::vector{left}, std::nullopt, std::nullopt, std::nullopt},
        WorkAreaCase{"NanClickMatchesNoFrame", nan, nan, std::vector{left}, std::nullopt, right, right.work_area},
        WorkAreaCase{"NoMonitorListIsUnclamped", 10, 5, std::nullopt, left, left, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The popover over the in-memory desktop, with a clock the test sets.
struct PopoverApp : ::testing::Test {
  testing::AppFixture fixture{{main_window_config()}, setup_tray_and_popover};
  // Starts well above zero, so that a LAST_AUTOHIDE_MS of 0 can only mean that no automatic hide
  // was noted.
  std::int64_t now = 1'000'000;
  // Reads now at each call, so a test moves time by changing now between steps.
  Clock clock = [this] { return now; };

  void SetUp() override {
    // Clicks are clamped to the left screen's work area: a default click at (960, 12) lands at
    // (780, 24).
    fixture.platform->screens.monitors = std::vector{left};
    fixture.platform->screens.primary = left;
  }
  void click(double x = 960, double y = 12) { toggle_popover(*fixture.app, x, y, clock); }
  void blur() {
    // What the desktop reports; the installed handler uses the real clock,
    // so the test calls it with its own.
    autohide_on_blur(*get_main_window(*fixture.app), shell::WindowEvent::blurred, clock);
  }
  bool shown() { return fixture.main().visible; }
};

TEST_F(PopoverApp, ClickShowsPlacedAndFocusedThenHides) {
  click();
  EXPECT_TRUE(shown());
  EXPECT_TRUE(fixture.main().focused);
  EXPECT_EQ(fixture.main().position, (Position{780, 24}));
  // A hide by clicking notes no time, so the next click shows the popover again at once.
  click();
  EXPECT_FALSE(shown());
  EXPECT_EQ(LAST_AUTOHIDE_MS, 0);
  click();
  EXPECT_TRUE(shown());
}

TEST_F(PopoverApp, AClickWithinTheGuardAfterAnAutomaticHideDoesNothing) {
  click();
  blur();
  EXPECT_FALSE(shown());
  EXPECT_EQ(LAST_AUTOHIDE_MS, now);
  // 299 ms after the automatic hide the click is swallowed; at 300 ms it toggles again.
  now += 299;
  click();
  EXPECT_FALSE(shown());
  now += 1;
  click();
  EXPECT_TRUE(shown());
}

TEST_F(PopoverApp, AClockSetBackKeepsTheGuardUntilItPassesTheNotedTimeBy300) {
  click();
  blur();
  // With the clock set back 10 s, the guard holds until now passes the noted time plus 300, not
  // merely for 300 ms after the clock moved.
  now -= 10'000;
  click();
  EXPECT_FALSE(shown());
  now += 10'299;
  click();
  EXPECT_FALSE(shown());
  now += 1;
  click();
  EXPECT_TRUE(shown());
}

TEST_F(PopoverApp, FocusGainAndOtherEventsAreIgnored) {
  click();
  autohide_on_blur(*get_main_window(*fixture.app), shell::WindowEvent::focused, clock);
  EXPECT_TRUE(shown());
  EXPECT_EQ(LAST_AUTOHIDE_MS, 0);
}

TEST_F(PopoverApp, InstalledHandlerHidesOnBlurAndNotesTheTime) {
  click();
  // Goes through the handler that setup installed. It reads the real clock, so only a nonzero note
  // can be checked.
  fixture.platform->send_window_event("main", shell::WindowEvent::blurred);
  EXPECT_FALSE(shown());
  EXPECT_GT(LAST_AUTOHIDE_MS, 0);
  EXPECT_TRUE(fixture.main().popover_background);
}

TEST_F(PopoverApp, WithoutAMonitorListTheTargetIsUnclampedAndStillShown) {
  // Without a monitor list nothing clamps: (5, 5) gives (5 − 180, 5 + 8).
  fixture.platform->screens.monitors = std::nullopt;
  click(5, 5);
  EXPECT_TRUE(shown());
  EXPECT_EQ(fixture.main().position, (Position{5 - 180, 13}));
}

TEST_F(PopoverApp, OnlyAReleasedLeftClickToggles) {
  using Kind = shell::TrayEvent::Kind;
  // A press, the right button, a double click and a hover must each leave the popover hidden.
  const shell::TrayEvent ignored[] = {
      {Kind::click, shell::MouseButton::left, shell::ButtonState::down, 960, 12},
      {Kind::click, shell::MouseButton::right, shell::ButtonState::up, 960, 12},
      {Kind::double_click, shell::MouseButton::left, shell::ButtonState::up, 960, 12},
      {Kind::enter, shell::MouseButton::left, shell::ButtonState::up, 960, 12},
  };
  for (const auto& event : ignored) on_tray_click(*fixture.app, event, clock);
  EXPECT_FALSE(shown());
  on_tray_click(*fixture.app, {Kind::click, shell::MouseButton::left, shell::ButtonState::up, 960, 12}, clock);
  EXPECT_TRUE(shown());
}

TEST_F(PopoverApp, HeightIsAtLeastOneAndTheWidthAlways360) {
  shell::Window& window = *get_main_window(*fixture.app);
  // Heights that are zero, negative or NaN become 1; larger ones pass as they are.
  for (auto [height, expected] : {std::pair{0.0, 1.0}, {-5.0, 1.0}, {nan, 1.0}, {5000.0, 5000.0}, {123.5, 123.5}}) {
    set_popover_height(window, height);
    EXPECT_EQ(fixture.main().size, (shell::LogicalSize{360, expected})) << height;
  }
}

// Larger fonts: the web view draws each CSS pixel of the page larger, and
// the window holds the page as drawn.
TEST_F(PopoverApp, TheSizeFollowsTheWebViewsZoom) {
  shell::Window& window = *get_main_window(*fixture.app);
  // Both sides scale with the zoom: 360 x 1.5 = 540 and 283 x 1.5 = 424.5. A height of 0 is raised
  // to 1 before scaling, giving 1.5.
  for (auto [zoom, height, expected] : {std::tuple{1.5, 283.0, shell::LogicalSize{540, 424.5}},
                                        {2.25, 100.0, shell::LogicalSize{810, 225}},
                                        {1.5, 0.0, shell::LogicalSize{540, 1.5}}}) {
    fixture.main().zoom = zoom;
    set_popover_height(window, height);
    EXPECT_EQ(fixture.main().size, expected) << zoom << " " << height;
  }
}

TEST_F(PopoverApp, HideWindowHidesWithoutNotingTheTime) {
  click();
  // Hides like a click does, without starting the guard.
  hide_window(*get_main_window(*fixture.app));
  EXPECT_FALSE(shown());
  EXPECT_EQ(LAST_AUTOHIDE_MS, 0);
}

TEST(PopoverWithoutMainWindow, ClicksDoNothing) {
  // No windows are configured, so the toggle has no window to show and must leave none behind.
  testing::AppFixture fixture{{}, setup_tray_and_popover};
  toggle_popover(*fixture.app, 10, 10);
  EXPECT_EQ(get_main_window(*fixture.app), nullptr);
}

// The default fixture's main window starts hidden at the popover size and loads the page from the
// application's own scheme.
TEST(PopoverWindow, IsMadeHidden360By480) {
  testing::AppFixture fixture;
  EXPECT_FALSE(fixture.main().visible);
  EXPECT_EQ(fixture.main().size, (shell::LogicalSize{360, 480}));
  EXPECT_EQ(fixture.main().url, "zuna://localhost/index.html");
}

}  // namespace
}  // namespace timer
