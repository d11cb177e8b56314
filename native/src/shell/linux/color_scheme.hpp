#pragma once

#include <functional>
#include <memory>

#include "shell/linux/tray_icon_look.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace shell::linux_desktop {

// Follows the desktop's colour scheme: the settings portal's
// org.freedesktop.appearance color-scheme (read once, then its
// SettingChanged signal), GTK's theme settings, and xfce4-panel's own dark
// mode while an xfconf daemon runs (read, then its PropertyChanged and
// PropertyRemoved signals), and whether GNOME Shell, whose top bar is
// always dark, hosts the tray (its extension owns the StatusNotifierWatcher
// from the shell's connection). `on_change` runs on the main loop whenever the
// look that panel_look() decides changes.
class ColorSchemeWatch {
 public:
  ColorSchemeWatch(GDBusConnection* bus, std::function<void(PanelLook)> on_change);
  ~ColorSchemeWatch();
  ColorSchemeWatch(const ColorSchemeWatch&) = delete;
  ColorSchemeWatch& operator=(const ColorSchemeWatch&) = delete;
  PanelLook look() const { return look_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  PanelLook look_ = PanelLook::light;
};

}  // namespace shell::linux_desktop
