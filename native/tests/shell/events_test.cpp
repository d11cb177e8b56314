/*
 * Exercises EventRegistry delivery rules. emit reaches every listener of a name whatever target it
 * was registered with. emit_to reaches only listeners registered for that window, leaving out
 * untargeted ones. unlisten needs the matching name and id. A Log gathers "who:name:payload" lines
 * so both the recipients and their order can be compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/events.hpp"

namespace {

struct Log {
  std::vector<std::string> lines;
  // Each callback records its label, the event name and the payload; it captures this, so the Log
  // must outlive any emit that reaches it.
  shell::EventCallback as(std::string who) {
    return [this, who](const shell::Event& e) { lines.push_back(who + ":" + e.name + ":" + e.payload); };
  }
};

TEST(EventRegistry, EmitReachesEveryListenerOfTheEventWhateverItsTarget) {
  shell::EventRegistry events;
  Log log;
  events.listen("tray-action", {}, log.as("any"));
  events.listen("tray-action", {"main"}, log.as("main"));
  events.listen("other", {}, log.as("other"));
  events.emit("tray-action", "1");
  EXPECT_EQ(log.lines, (std::vector<std::string>{"any:tray-action:1", "main:tray-action:1"}));
}

// The untargeted "any" listener is not reached here, unlike with emit.
TEST(EventRegistry, EmitToReachesOnlyListenersOfThatWindow) {
  shell::EventRegistry events;
  Log log;
  events.listen("window:blur", {}, log.as("any"));
  events.listen("window:blur", {"main"}, log.as("main"));
  events.listen("window:blur", {"other"}, log.as("other"));
  events.emit_to("main", "window:blur", "null");
  EXPECT_EQ(log.lines, std::vector<std::string>{"main:window:blur:null"});
}

// A wrong event name leaves the listener in place, and a second unlisten of the same id reports
// false.
TEST(EventRegistry, UnlistenNeedsTheEventAndTheIdAndStopsDelivery) {
  shell::EventRegistry events;
  Log log;
  const auto id = events.listen("e", {}, log.as("a"));
  EXPECT_FALSE(events.unlisten("f", id));
  EXPECT_TRUE(events.unlisten("e", id));
  EXPECT_FALSE(events.unlisten("e", id));
  events.emit("e", "x");
  EXPECT_TRUE(log.lines.empty());
}

// id is captured by reference and assigned only after listen returns, so it holds the real id by
// the time the listener first runs. The listener removes itself during the first emit, so the
// second emit reaches nothing and calls stays at 1.
TEST(EventRegistry, AListenerThatUnlistensDuringDeliveryIsSafe) {
  shell::EventRegistry events;
  int calls = 0;
  std::uint32_t id = 0;
  id = events.listen("e", {}, [&](const shell::Event&) {
    ++calls;
    events.unlisten("e", id);
  });
  events.emit("e", "1");
  events.emit("e", "2");
  EXPECT_EQ(calls, 1);
}

}  // namespace
