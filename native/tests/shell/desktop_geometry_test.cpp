/*
 * Table-driven checks of two desktop geometry helpers. click_position turns the point a tray host
 * reports into a click point by comparing it with the real pointer. It compares both as given and
 * multiplied by the output scale. work_area_clear_of trims one monitor's reported work area by the
 * panel struts that fall on that monitor. Each case type carries a name, which PrintTo and the
 * instantiation's name generator both use, so a failing row and its test name show that name
 * rather than raw bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

#include "shell/desktop_geometry.hpp"

namespace {

using shell::Point;
using shell::Rect;
using shell::Strut;

// One click row. sent is the host's point, pointer the real pointer if one is known, scale the
// output scale. The rows show that the pointer wins whenever sent, or sent times scale, lands near
// it: at scale 2, {1907, 11} becomes {3814, 22}, which is exactly the pointer. At scale 1, {1890,
// 2} is still within about 11 pixels of {1900, 13} on each axis. Otherwise sent is returned
// unchanged.
struct ClickCase {
  const char* name;
  Point sent;
  std::optional<Point> pointer;
  double scale;
  Point expected;
};
// Lets the parameterized test print a failing row by its name instead of a byte dump.
void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }

class ClickPosition : public testing::TestWithParam<ClickCase> {};

// The expectation compares whole points, so both coordinates must match the chosen source.
TEST_P(ClickPosition, IsThePointerWhenTheHostsPointIsNearItInEitherUnit) {
  const ClickCase& c = GetParam();
  EXPECT_EQ(shell::click_position(c.sent, c.pointer, c.scale), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ClickPosition,
    testing::Values(
        ClickCase{"PhysicalAtScale1", {1900, 13}, Point{1900, 13}, 1, {1900, 13}},
        // xfce4-panel at scale 2 on a 3840x2160 screen, the icon at 3814,22.
        ClickCase{"LogicalAtScale2", {1907, 11}, Point{3814, 22}, 2, {3814, 22}},
        ClickCase{"PhysicalAtScale2", {3814, 22}, Point{3815, 23}, 2, {3815, 23}},
        ClickCase{"TheIconsCornerNearThePointer", {1890, 2}, Point{1900, 13}, 1, {1900, 13}},
        ClickCase{"LogicalAtScale2ABottomPanel", {1907, 1069}, Point{3814, 2138}, 2, {3814, 2138}},
        // By keyboard, or with a pointer that another display server moves.
        ClickCase{"ThePointerFarFromBoth", {1907, 11}, Point{100, 900}, 2, {1907, 11}},
        ClickCase{"NoPointer", {1907, 11}, std::nullopt, 2, {1907, 11}}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds a Rect from an origin and a size; the width and height are unsigned, so negative sizes
// cannot be written here.
Rect rect(int x, int y, unsigned w, unsigned h) { return Rect{{x, y}, {w, h}}; }

// A panel of height h along an edge, spanning [from, to] (inclusive), as
// xfce4-panel and lxqt-panel set _NET_WM_STRUT_PARTIAL.
Strut top(long h, long from, long to) { return Strut{.top = h, .top_start_x = from, .top_end_x = to}; }
// Measured up from the bottom of the whole screen, so bottom(26, 1920, 3839) covers the second
// monitor's columns 1920 through 3839.
Strut bottom(long h, long from, long to) { return Strut{.bottom = h, .bottom_start_x = from, .bottom_end_x = to}; }
// The range is in rows, used for a panel on a monitor stacked below another.
Strut left(long w, long from, long to) { return Strut{.left = w, .left_start_y = from, .left_end_y = to}; }

// screen is the size of the whole desktop, which a bottom strut needs. In
// ABottomPanelOnAShorterSecond, a bottom strut of 82 on a 1080-tall screen starts at row 1080 - 82
// = 998. That cuts the 1024-tall monitor to height 998.
struct StrutCase {
  const char* name;
  Rect frame;
  Rect work_area;  // as the desktop reports it for this monitor
  std::vector<Strut> struts;
  shell::Size screen;
  Rect expected;
};
void PrintTo(const StrutCase& c, std::ostream* out) { *out << c.name; }

class WorkAreaClearOfPanels : public testing::TestWithParam<StrutCase> {};

// The frame picks the monitor; the struts may belong to any monitor, and only those whose range
// overlaps the frame may shrink the result.
TEST_P(WorkAreaClearOfPanels, LeavesOutEveryPanelOnTheMonitor) {
  const StrutCase& c = GetParam();
  EXPECT_EQ(shell::work_area_clear_of(c.frame, c.work_area, c.struts, c.screen), c.expected);
}

// Two monitors of 1920x1080 side by side (the primary on the left), or a
// second one of 1280x1024 to the right, or one below the other.
const Rect first = rect(0, 0, 1920, 1080);
// Starts where the first monitor ends, so the combined screen is 3840 wide.
const Rect second = rect(1920, 0, 1920, 1080);
const shell::Size side_by_side{3840, 1080};

// Worked rows: a strut with no start and end covers its whole edge, so top 30 leaves 1080 - 30 =
// 1050. With panels on both monitors, only the bottom 40 on the second counts, giving 1040. A left
// panel of 48 on the lower monitor leaves width 1920 - 48 = 1872 from x 48.
INSTANTIATE_TEST_SUITE_P(
    Layouts, WorkAreaClearOfPanels,
    testing::Values(
        StrutCase{"NoPanel", second, second, {}, side_by_side, second},
        StrutCase{"ThePrimarysPanelAlreadyLeftOut", first, rect(0, 26, 1920, 1054), {top(26, 0, 1919)},
                  side_by_side, rect(0, 26, 1920, 1054)},
        StrutCase{"ATopPanelOnTheSecond", second, second, {top(26, 1920, 3839)}, side_by_side,
                  rect(1920, 26, 1920, 1054)},
        StrutCase{"ABottomPanelOnTheSecond", second, second, {bottom(26, 1920, 3839)}, side_by_side,
                  rect(1920, 0, 1920, 1054)},
        StrutCase{"TheSecondsPanelLeavesThePrimaryAlone", first, first, {top(26, 1920, 3839)}, side_by_side, first},
        StrutCase{"ABottomPanelOnAShorterSecond", rect(1920, 0, 1280, 1024), rect(1920, 0, 1280, 1024),
                  {bottom(82, 1920, 3199)}, side_by_side, rect(1920, 0, 1280, 998)},
        StrutCase{"AStrutWithoutRangeSpansTheEdge", second, second, {Strut{.top = 30}}, side_by_side,
                  rect(1920, 30, 1920, 1050)},
        StrutCase{"PanelsOnBothMonitors", second, second, {top(26, 0, 1919), bottom(40, 1920, 3839)}, side_by_side,
                  rect(1920, 0, 1920, 1040)},
        StrutCase{"ALeftPanelOnTheLowerOfTwo", rect(0, 1080, 1920, 1080), rect(0, 1080, 1920, 1080),
                  {left(48, 1080, 2159)}, shell::Size{1920, 2160}, rect(48, 1080, 1872, 1080)},
        StrutCase{"TheLowersLeftPanelLeavesTheUpperAlone", first, first, {left(48, 1080, 2159)},
                  shell::Size{1920, 2160}, first}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
