/*
 * Keeps every listener in one flat list in the order they were added. `emit` and `emit_to` both go
 * through `deliver`, which picks the listeners of the event that also pass a target test. Each
 * callback then receives the event with its own listener id. Ids come from a counter that starts
 * at 1.
 */
#include "shell/events.hpp"

#include <algorithm>

namespace shell {

std::uint32_t EventRegistry::listen(std::string event, EventTarget target, EventCallback callback) {
  const std::uint32_t id = next_id_++;
  listeners_.push_back(Listener{std::move(event), id, std::move(target), std::move(callback)});
  return id;
}

bool EventRegistry::unlisten(const std::string& event, std::uint32_t id) {
  // Both the id and the event name must match, so a real id passed with another event name removes
  // nothing and returns false.
  const auto removed = std::erase_if(listeners_, [&](const Listener& l) { return l.id == id && l.event == event; });
  return removed > 0;
}

void EventRegistry::emit(const std::string& event, const std::string& payload) {
  deliver(event, payload, [](const Listener&) { return true; });
}

void EventRegistry::emit_to(const std::string& label, const std::string& event, const std::string& payload) {
  // A listener whose target has no label never matches here, because an empty optional compares
  // unequal to any label.
  deliver(event, payload, [&](const Listener& l) { return l.target.label == label; });
}

void EventRegistry::deliver(const std::string& event, const std::string& payload,
                            const std::function<bool(const Listener&)>& wanted) {
  // A callback may listen or unlisten; deliver to the listeners as they were
  // when the emission began.
  std::vector<Listener> receivers;
  std::copy_if(listeners_.begin(), listeners_.end(), std::back_inserter(receivers),
               [&](const Listener& l) { return l.event == event && wanted(l); });
  // Calls go through the copy, so listeners added or removed by a callback do not change this
  // emission.
  for (const Listener& l : receivers) l.callback(Event{event, l.id, payload});
}

}  // namespace shell
