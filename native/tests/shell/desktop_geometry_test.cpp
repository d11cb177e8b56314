#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

#include "shell/desktop_geometry.hpp"

namespace {

using shell::Point;

struct ClickCase {
  const char* name;
  Point sent;
  std::optional<Point> pointer;
  double scale;
  Point expected;
};
void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }

class ClickPosition : public testing::TestWithParam<ClickCase> {};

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

}  // namespace
