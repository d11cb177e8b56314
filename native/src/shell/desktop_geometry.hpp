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
// coordinates); the specification of the item leaves the unit open. The
// pointer's position at the activation, when it lies near the sent point
// read in either unit, is where the click was. Otherwise (an activation by
// keyboard, a pointer that another display server moves) the sent point is
// taken as physical pixels. `scale` is the desktop's logical-to-physical
// factor.
Point click_position(Point sent, const std::optional<Point>& pointer, double scale);

}  // namespace shell
