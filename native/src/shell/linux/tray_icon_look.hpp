#pragma once

// How a template tray icon (one whose alpha alone is the picture) is drawn
// on a StatusNotifierItem host, which draws pixmaps as they come: in a
// colour that stands out from the panel, light or dark as the desktop's
// colour scheme says.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shell/image.hpp"

namespace shell::linux_desktop {

enum class PanelLook { light, dark };

// The settings portal's org.freedesktop.appearance color-scheme (0 no
// preference, 1 dark, 2 light) where a portal answers; else, and for "no
// preference", GTK's theme name (a dark variant ends in "-dark" or ":dark")
// and its gtk-application-prefer-dark-theme setting.
PanelLook panel_look(std::optional<std::uint32_t> portal_color_scheme, std::string_view gtk_theme_name,
                     bool gtk_prefers_dark);

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;
};

// The desktop's own text colours: dark on a light panel, light on a dark one.
Colour mark_colour(PanelLook look);

// `mask`'s alpha in `look`'s mark colour.
Image tinted(const Image& mask, PanelLook look);

// `svg`, an SVG document ("<svg ...") whose shapes are filled with
// currentColor, with that colour set to `look`'s mark colour. Hosts that
// recolour symbolic icons override it.
std::string tinted_svg(std::string_view svg, PanelLook look);

}  // namespace shell::linux_desktop
