#include "shell/desktop_geometry.hpp"

#include <cmath>

namespace shell {
namespace {

// How far from the pointer a host's point may lie, in logical pixels: a
// host sends the pointer's position or the icon's, which is at most a
// panel's height away from it.
constexpr double near_pointer = 64.0;

bool near(Point a, Point b, double distance) {
  return std::fabs(a.x - b.x) <= distance && std::fabs(a.y - b.y) <= distance;
}

}  // namespace

Point click_position(Point sent, const std::optional<Point>& pointer, double scale) {
  if (!pointer) return sent;
  const double distance = near_pointer * scale;
  const Point logical_sent{sent.x * scale, sent.y * scale};
  if (near(*pointer, sent, distance) || near(*pointer, logical_sent, distance)) return *pointer;
  return sent;
}

}  // namespace shell
