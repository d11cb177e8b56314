#include "shell/linux/tray_icon_look.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace shell::linux_desktop {
namespace {

constexpr std::uint32_t portal_prefers_dark = 1;
constexpr std::uint32_t portal_prefers_light = 2;

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

std::string hex(Colour c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

}  // namespace

PanelLook panel_look(const LookSettings& settings) {
  const bool dark_theme = ends_with_ignoring_case(settings.gtk_theme_name, "-dark") ||
                          ends_with_ignoring_case(settings.gtk_theme_name, ":dark");
  if (settings.panel_dark_mode) return *settings.panel_dark_mode || dark_theme ? PanelLook::dark : PanelLook::light;
  if (settings.portal_color_scheme == portal_prefers_dark) return PanelLook::dark;
  if (settings.portal_color_scheme == portal_prefers_light) return PanelLook::light;
  return dark_theme || settings.gtk_prefers_dark ? PanelLook::dark : PanelLook::light;
}

// Adwaita's foreground colours of its light and dark variants.
Colour mark_colour(PanelLook look) {
  return look == PanelLook::dark ? Colour{0xee, 0xee, 0xec} : Colour{0x2e, 0x34, 0x36};
}

Image tinted(const Image& mask, PanelLook look) {
  const Colour colour = mark_colour(look);
  Image image = mask;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    image.rgba[i] = colour.r;
    image.rgba[i + 1] = colour.g;
    image.rgba[i + 2] = colour.b;
  }
  return image;
}

std::string tinted_svg(std::string_view svg, PanelLook look) {
  constexpr std::string_view opening = "<svg";
  if (!svg.starts_with(opening)) return std::string(svg);
  return std::string(opening) + " color=\"" + hex(mark_colour(look)) + "\"" + std::string(svg.substr(opening.size()));
}

}  // namespace shell::linux_desktop
