#pragma once

#include <optional>
#include <vector>

#include "shell/geometry.hpp"

namespace shell {

// A point of the desktop in physical pixels.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// Where the user clicked the tray icon, in physical pixels. Tray hosts send
// the point of an activation in physical pixels or in the logical pixels of
// their scaled toolkit (xfce4-panel at a scale of 2 sends half the
// coordinates); the StatusNotifierItem protocol leaves the unit open. The
// pointer's position at the activation, when it lies near the sent point
// read in either unit, is where the click was. Otherwise (an activation by
// keyboard, a pointer that another display server moves) the sent point is
// taken as physical pixels. `scale` is the desktop's logical-to-physical
// factor.
Point click_position(Point sent, const std::optional<Point>& pointer, double scale);

// A panel's reservation of a screen edge, as _NET_WM_STRUT_PARTIAL gives it:
// the width of the strip along each edge of the whole screen, and the range
// of rows (left, right) or columns (top, bottom) that it spans, in physical
// pixels. A reservation without a range (_NET_WM_STRUT) spans the whole edge.
struct Strut {
  long left = 0, right = 0, top = 0, bottom = 0;
  long left_start_y = 0, left_end_y = 0, right_start_y = 0, right_end_y = 0;
  long top_start_x = 0, top_end_x = 0, bottom_start_x = 0, bottom_end_x = 0;
};

// The part of `work_area` (a monitor's, within its `frame`) that no panel
// reserves: each strip of a strut that overlaps the monitor cuts the work
// area back to the strip's inner edge. The desktop reports the panels of the
// primary monitor only in the work area; those of other monitors only as
// struts. `screen` is the size of the whole desktop.
Rect work_area_clear_of(const Rect& frame, const Rect& work_area, const std::vector<Strut>& struts, Size screen);

}  // namespace shell
