#pragma once

#include <cstdint>

namespace shell {

// Desktop coordinates: physical pixels, origin at the top-left corner of the
// primary screen, y growing downwards.
struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// A size in logical pixels: physical pixels divided by the monitor's scale.
struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct Rect {
  Position position;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A screen as the desktop reports it: its whole frame and its work area (the
// part that panels and docks leave free), both in physical pixels.
struct Monitor {
  Rect frame;
  Rect work_area;
  double scale_factor = 1.0;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

}  // namespace shell
