#pragma once

#include <functional>
#include <optional>
#include <string>

namespace shell::linux_desktop {

// The startup sequence that a tray host began for the user's pick on the
// icon: GNOME Shell's extension starts one and hands its id to the item
// (ProvideXdgActivationToken) before the activation. The window that the
// pick shows completes it; a pick that shows none ends it all the same, or
// the desktop would take the launch as still running until it times out.
class PendingStartup {
 public:
  // Runs `pick` with `id` pending for the window it shows; an empty `id`
  // (a host that offers none) leaves the pick as it was.
  void handle_pick(std::string id, const std::function<void()>& pick);
  // The pending id, for the window being shown now; a second call has none.
  std::optional<std::string> take();

 private:
  std::optional<std::string> id_;
};

}  // namespace shell::linux_desktop
