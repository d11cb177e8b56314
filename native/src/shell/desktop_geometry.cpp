#include "shell/desktop_geometry.hpp"

#include <algorithm>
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

// Edges of a rectangle as signed 64-bit numbers: left, top, right, bottom.
struct Box {
  long left, top, right, bottom;
  bool overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

Box box_of(const Rect& r) {
  return Box{r.position.x, r.position.y, r.position.x + static_cast<long>(r.size.width),
             r.position.y + static_cast<long>(r.size.height)};
}

// The range of a strut's strip; a strut without ranges spans the edge.
std::pair<long, long> span(long start, long end, long whole) {
  if (start == 0 && end == 0) return {0, whole};
  return {start, end + 1};
}

}  // namespace

Point click_position(Point sent, const std::optional<Point>& pointer, double scale) {
  if (!pointer) return sent;
  const double distance = near_pointer * scale;
  const Point logical_sent{sent.x * scale, sent.y * scale};
  if (near(*pointer, sent, distance) || near(*pointer, logical_sent, distance)) return *pointer;
  return sent;
}

Rect work_area_clear_of(const Rect& frame, const Rect& work_area, const std::vector<Strut>& struts, Size screen) {
  const Box monitor = box_of(frame);
  Box area = box_of(work_area);
  const long width = screen.width;
  const long height = screen.height;
  for (const Strut& s : struts) {
    const auto [left_from, left_to] = span(s.left_start_y, s.left_end_y, height);
    const auto [right_from, right_to] = span(s.right_start_y, s.right_end_y, height);
    const auto [top_from, top_to] = span(s.top_start_x, s.top_end_x, width);
    const auto [bottom_from, bottom_to] = span(s.bottom_start_x, s.bottom_end_x, width);
    if (s.left > 0 && monitor.overlaps(Box{0, left_from, s.left, left_to})) area.left = std::max(area.left, s.left);
    if (s.right > 0 && monitor.overlaps(Box{width - s.right, right_from, width, right_to}))
      area.right = std::min(area.right, width - s.right);
    if (s.top > 0 && monitor.overlaps(Box{top_from, 0, top_to, s.top})) area.top = std::max(area.top, s.top);
    if (s.bottom > 0 && monitor.overlaps(Box{bottom_from, height - s.bottom, bottom_to, height}))
      area.bottom = std::min(area.bottom, height - s.bottom);
  }
  const long w = std::max(0L, area.right - area.left);
  const long h = std::max(0L, area.bottom - area.top);
  return Rect{{static_cast<std::int32_t>(area.left), static_cast<std::int32_t>(area.top)},
              {static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)}};
}

}  // namespace shell
