#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// One delivery of an event to one listener.
struct Event {
  std::string name;
  std::uint32_t listener_id = 0;
  // The payload as JSON text.
  std::string payload;
};

// Which emissions a listener receives: every emission of its event, or only
// those addressed to one window label as well.
struct EventTarget {
  std::optional<std::string> label;  // none: any
};

using EventCallback = std::function<void(const Event&)>;

// The application's listeners, by event name. Used on the main thread only.
class EventRegistry {
 public:
  // Returns the listener's id, unique for the life of the registry.
  std::uint32_t listen(std::string event, EventTarget target, EventCallback callback);
  // False when no listener of that event has that id.
  bool unlisten(const std::string& event, std::uint32_t id);

  // To every listener of `event`, whatever its target.
  void emit(const std::string& event, const std::string& payload);
  // To the listeners of `event` whose target is the window `label`.
  void emit_to(const std::string& label, const std::string& event, const std::string& payload);

 private:
  struct Listener {
    std::string event;
    std::uint32_t id;
    EventTarget target;
    EventCallback callback;
  };
  void deliver(const std::string& event, const std::string& payload,
               const std::function<bool(const Listener&)>& wanted);

  std::vector<Listener> listeners_;
  std::uint32_t next_id_ = 1;
};

}  // namespace shell
