#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "lib/tray.hpp"
#include "shell/text.hpp"

namespace timer {
namespace {

// One gust of wind on a 44-unit grid: a horizontal stroke at `y` from `x0`
// to `x1`, whose right end curls up and back to the left around a circle
// of radius `r`.
struct Gust {
  double x0, x1, y, r;
};

constexpr Gust gusts[] = {
    {6.0, 28.0, 13.0, 4.5},
    {4.0, 35.0, 23.0, 4.5},
    {9.0, 25.0, 33.0, 4.5},
};
constexpr double grid = 44.0;
constexpr double stroke_half_width = 1.75;
// The hook runs from the stroke's end (straight below the centre) round the
// right side to a bit past the top, so it points back to the left.
constexpr double hook_start = std::numbers::pi / 2;
constexpr double hook_sweep = 1.25 * std::numbers::pi;

double distance_to_segment(double px, double py, double x0, double x1, double y) {
  const double cx = std::clamp(px, x0, x1);
  return std::hypot(px - cx, py - y);
}

double distance_to_hook(double px, double py, const Gust& g) {
  const double cx = g.x1;
  const double cy = g.y - g.r;
  // Angles measured clockwise on screen from the bottom (y grows downwards);
  // the hook turns counter-clockwise, through the right side, to the top.
  double angle = hook_start - std::atan2(py - cy, px - cx);
  angle = std::fmod(angle + 2 * std::numbers::pi, 2 * std::numbers::pi);
  if (angle <= hook_sweep) return std::abs(std::hypot(px - cx, py - cy) - g.r);
  const double end = hook_start - hook_sweep;
  const double ex = cx + g.r * std::cos(end);
  const double ey = cy + g.r * std::sin(end);
  // Past the hook's open end; its other end joins the straight stroke.
  return std::hypot(px - ex, py - ey);
}

}  // namespace

shell::Image wind_mark(std::uint32_t size) {
  shell::Image image{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4, 0)};
  const double scale = grid / size;
  for (std::uint32_t row = 0; row < size; ++row) {
    for (std::uint32_t col = 0; col < size; ++col) {
      const double px = (col + 0.5) * scale;
      const double py = (row + 0.5) * scale;
      double distance = grid;
      for (const Gust& g : gusts)
        distance = std::min({distance, distance_to_segment(px, py, g.x0, g.x1, g.y), distance_to_hook(px, py, g)});
      // About one pixel of edge blending, measured in image pixels.
      const double coverage = std::clamp((stroke_half_width - distance) / scale + 0.5, 0.0, 1.0);
      image.rgba[(std::size_t{row} * size + col) * 4 + 3] = static_cast<std::uint8_t>(std::lround(coverage * 255));
    }
  }
  return image;
}

namespace {

std::string svg_number(double value) { return shell::fixed_decimal(value, 3); }

std::string svg_point(double x, double y) { return svg_number(x) + "," + svg_number(y); }

// An SVG arc command to (x, y) of radius `r`; `clockwise` as seen on screen.
std::string svg_arc(double r, bool large, bool clockwise, double x, double y) {
  return " A" + svg_number(r) + "," + svg_number(r) + " 0 " + (large ? "1" : "0") + "," + (clockwise ? "1" : "0") +
         " " + svg_point(x, y);
}

// The outline of one gust as the pixmap draws it: the stroke's band with
// round ends, then the hook's ring segment back to its open end.
std::string gust_outline(const Gust& g) {
  const double w = stroke_half_width;
  const double cx = g.x1;
  const double cy = g.y - g.r;
  const double end = hook_start - hook_sweep;
  const double outer = g.r + w;
  const double inner = g.r - w;
  const bool large = hook_sweep > std::numbers::pi;
  std::string d = "M" + svg_point(g.x0, g.y + w) + " L" + svg_point(g.x1, g.y + w);
  d += svg_arc(outer, large, false, cx + outer * std::cos(end), cy + outer * std::sin(end));
  d += svg_arc(w, false, false, cx + inner * std::cos(end), cy + inner * std::sin(end));
  d += svg_arc(inner, large, true, g.x1, g.y - w);
  d += " L" + svg_point(g.x0, g.y - w);
  d += svg_arc(w, false, false, g.x0, g.y + w) + " Z";
  return d;
}

}  // namespace

std::string tray_image_svg() {
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"44\" height=\"44\" viewBox=\"0 0 44 44\">";
  for (const Gust& g : gusts) svg += "<path fill=\"currentColor\" d=\"" + gust_outline(g) + "\"/>";
  return svg + "</svg>\n";
}

shell::Image tray_image() { return wind_mark(44); }
shell::Image window_icon() { return wind_mark(32); }

}  // namespace timer
