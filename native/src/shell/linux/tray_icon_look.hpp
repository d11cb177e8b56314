#pragma once

// How a template tray icon (one whose alpha alone is the picture) is drawn
// on a StatusNotifierItem host, which draws it as it comes: in a colour that
// stands out from the panel, light or dark as the desktop's colour scheme
// says, over a thin halo in the other colour. Over StatusNotifierItem the
// panel's own colour cannot be learnt, and hosts with themes of their own
// (lxqt-panel's dark one under a light desktop) show the mark on a panel of
// the other look; there the halo stands out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/image.hpp"

namespace shell::linux_desktop {

enum class PanelLook { light, dark };

// What the desktop says about its look.
struct LookSettings {
  // The settings portal's org.freedesktop.appearance color-scheme (0 no
  // preference, 1 dark, 2 light), where a portal answers.
  std::optional<std::uint32_t> portal_color_scheme;
  // GTK's theme name (a dark variant ends in "-dark" or ":dark") and its
  // gtk-application-prefer-dark-theme setting.
  std::string gtk_theme_name;
  bool gtk_prefers_dark = false;
  // xfce4-panel's own dark mode, where its settings (xfconf) hold one.
  std::optional<bool> panel_dark_mode;
  // The tray's host draws its icons on a bar that is dark whatever the
  // desktop's look: GNOME Shell's top bar.
  bool host_bar_always_dark = false;
};

// The panel's look. A host whose bar is always dark decides alone. A panel with a dark mode of its own is dark when that
// is on or its theme is a dark one: it sets GTK's dark preference for
// itself, and follows no portal. Otherwise the portal decides where it
// answers; else, and for "no preference", GTK's theme name and preference.
PanelLook panel_look(const LookSettings& settings);

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;
};

// The desktop's own text colours: dark on a light panel, light on a dark one.
Colour mark_colour(PanelLook look);
// The other look's: the colour of a halo around the mark, by which it
// stands out also on a panel of the other look, where a host draws it as
// given whatever its own colours are.
Colour halo_colour(PanelLook look);
// The halo's width for a mark of `size` pixels (or SVG units): a pixel
// where a panel draws the mark 16 pixels high, the least that panels do.
double halo_width(std::uint32_t size);

// `mask`'s alpha in `look`'s mark colour, over its halo.
Image tinted(const Image& mask, PanelLook look);

// `svg`, an SVG document ("<svg ...>...</svg>") of `size` units whose
// shapes are filled with currentColor, with that colour set to `look`'s mark
// colour, over its halo.
std::string tinted_svg(std::string_view svg, PanelLook look, std::uint32_t size);

}  // namespace shell::linux_desktop
