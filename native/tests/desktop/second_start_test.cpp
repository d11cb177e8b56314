// A second start of the application on a real desktop: it hands over to the
// running one, whose popover comes forward under the window manager; and
// whatever the timing, the desktop sees one instance.
#include "desktop_test.hpp"

#include <signal.h>

#include "lib/app_process.hpp"

namespace zuna::rig {
namespace {

using timer::testing::StoppedProcesses;
using timer::testing::web_engine_processes_of;

class SecondStart : public DesktopTest {
 protected:
  // The one instance as the desktop sees it: `pid` holds the application's
  // name on the session bus, and the panel lists its tray item alone.
  void expect_the_one_instance(pid_t pid) {
    EXPECT_EQ(holder_of("app.zunaworks.timer"), pid);
    std::vector<pid_t> listed;
    EXPECT_TRUE(wait_until([&] { return (listed = processes_with_registered_items()) == std::vector<pid_t>{pid}; }))
        << "the panel lists the items of " << listed.size() << " processes";
  }
};

TEST_F(SecondStart, EndsWithStatusZeroAndTheRunningOneShowsItsPopoverFocused) {
  start_app_with_icon();
  ASSERT_FALSE(popover_shown());

  Launched second(ZUNA_TIMER_EXECUTABLE, {"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(wait_until([&] { return second.exit_status().has_value(); })) << "the second start did not end";
  EXPECT_EQ(*second.exit_status(), 0);
  EXPECT_TRUE(wait_until([&] { return popover_focused(); })) << "the running one's popover did not come forward";
  EXPECT_FALSE(exit_status().has_value()) << "the running one ended";
}

TEST_F(SecondStart, WhileTheRunningOneDoesNotAnswerEndsWith101AndLeavesItTheOneInstance) {
  start_app_with_icon();
  kill(app_->pid(), SIGSTOP);
  Launched second(ZUNA_TIMER_EXECUTABLE, {"NO_AT_BRIDGE=1"});
  // It waits for an answer as long as the bus lets a call wait.
  ASSERT_TRUE(wait_until([&] { return second.exit_status().has_value(); }, std::chrono::seconds(60)))
      << "the second start did not end";
  EXPECT_EQ(*second.exit_status(), 101);
  kill(app_->pid(), SIGCONT);
  expect_the_one_instance(app_->pid());
}

TEST_F(SecondStart, WhileTheRunningOneEndsAndWaitsForItsWebEngineIsTheNextInstance) {
  start_app_with_icon();
  const auto first = std::move(app_);
  StoppedProcesses first_engine(web_engine_processes_of(first->pid()));
  kill(first->pid(), SIGTERM);
  ASSERT_TRUE(wait_until([&] { return processes_with_registered_items().empty(); })) << "the end did not begin";
  ASSERT_FALSE(first->exit_status().has_value()) << "the first ended without waiting for its web engine";

  app_ = std::make_unique<Launched>(ZUNA_TIMER_EXECUTABLE, std::vector<std::string>{"NO_AT_BRIDGE=1"});
  ASSERT_TRUE(wait_until([&] { return !processes_with_registered_items().empty() || exit_status().has_value(); }))
      << "the next start showed no icon";
  EXPECT_FALSE(exit_status().has_value()) << "the next start ended with " << *exit_status();
  first_engine.resume();
  ASSERT_TRUE(wait_until([&] { return first->exit_status().has_value(); })) << "the first did not end";
  EXPECT_EQ(*first->exit_status(), 0);
  expect_the_one_instance(app_->pid());
}

}  // namespace
}  // namespace zuna::rig
