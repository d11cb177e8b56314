// A second start of the application on a real desktop: it hands over to the
// running one, whose popover comes forward under the window manager.
#include "desktop_test.hpp"

namespace zuna::rig {
namespace {

using SecondStart = DesktopTest;

TEST_F(SecondStart, EndsWithStatusZeroAndTheRunningOneShowsItsPopoverFocused) {
  start_app_with_icon();
  ASSERT_FALSE(popover_shown());

  Launched second(ZUNA_TIMER_EXECUTABLE, {"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(wait_until([&] { return second.exit_status().has_value(); })) << "the second start did not end";
  EXPECT_EQ(*second.exit_status(), 0);
  EXPECT_TRUE(wait_until([&] { return popover_focused(); })) << "the running one's popover did not come forward";
  EXPECT_FALSE(exit_status().has_value()) << "the running one ended";
}

}  // namespace
}  // namespace zuna::rig
