/*
 * Keeps a host's startup id pending while a tray pick runs, then completes the startup sequence
 * itself if no window the pick showed took the id.
 */
#include "shell/linux/pending_startup.hpp"

#include <gdk/gdk.h>

#include <utility>

namespace shell::linux_desktop {

void PendingStartup::handle_pick(std::string id, const std::function<void()>& pick) {
  if (!id.empty()) id_ = std::move(id);
  pick();
  // A window shown during `pick` takes the id first, so this finds nothing and the sequence is
  // completed only once.
  if (const auto unused = take()) gdk_notify_startup_complete_with_id(unused->c_str());
}

std::optional<std::string> PendingStartup::take() { return std::exchange(id_, std::nullopt); }

}  // namespace shell::linux_desktop
