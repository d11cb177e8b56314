/*
 * Works out whether the tray's panel looks light or dark from the desktop's settings, then
 * recolours a template icon for it. A raster mask gets a halo from `grown_alpha`, which spreads
 * the mask's alpha outwards, and `tinted` lays the mark colour over that halo. An SVG is instead
 * rewritten by `tinted_svg`, which draws its shapes twice: first stroked in the halo colour, then
 * plainly in the mark colour.
 */
#include "shell/linux/tray_icon_look.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

#include "shell/text.hpp"

namespace shell::linux_desktop {
namespace {

// The portal's color-scheme values; 0, or no answer, leaves the choice to GTK's settings.
constexpr std::uint32_t portal_prefers_dark = 1;
constexpr std::uint32_t portal_prefers_light = 2;

// Compares byte by byte after lowering case, so "Adwaita-Dark" ends with "-dark".
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

// `mask`'s alpha (0 to 1), spread `radius` pixels outwards with a soft edge
// a pixel wide: at each pixel the most of its neighbours' within the radius.
std::vector<double> grown_alpha(const Image& mask, double radius) {
  // Each neighbour's weight falls from 1 to 0 over the pixel past `radius`. For radius 1 (a
  // 16-pixel icon), reach is ceil(1.5) = 2, and the weights come out as 1 at distance 0, 0.5 at
  // distance 1, about 0.09 diagonally (1.41), and 0 at distance 2.
  const int reach = static_cast<int>(std::ceil(radius + 0.5));
  const int width = static_cast<int>(mask.width);
  const int height = static_cast<int>(mask.height);
  std::vector<double> grown(std::size_t{mask.width} * mask.height, 0.0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double most = 0;
      for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
          const int nx = x + dx;
          const int ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          const double weight = std::clamp(radius + 0.5 - std::hypot(dx, dy), 0.0, 1.0);
          most = std::max(most, weight * mask.rgba[(std::size_t(ny) * mask.width + std::size_t(nx)) * 4 + 3] / 255.0);
        }
      }
      grown[std::size_t(y) * mask.width + std::size_t(x)] = most;
    }
  }
  return grown;
}

std::string hex(Colour c) {
  // Room for '#', six hex digits and the terminating null.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

}  // namespace

PanelLook panel_look(const LookSettings& settings) {
  if (settings.host_bar_always_dark) return PanelLook::dark;
  const bool dark_theme = ends_with_ignoring_case(settings.gtk_theme_name, "-dark") ||
                          ends_with_ignoring_case(settings.gtk_theme_name, ":dark");
  // A panel's own dark mode, when set either way, outranks the portal; its dark theme still makes
  // it dark.
  if (settings.panel_dark_mode) return *settings.panel_dark_mode || dark_theme ? PanelLook::dark : PanelLook::light;
  if (settings.portal_color_scheme == portal_prefers_dark) return PanelLook::dark;
  if (settings.portal_color_scheme == portal_prefers_light) return PanelLook::light;
  // Reached with no portal answer or with "no preference" (0).
  return dark_theme || settings.gtk_prefers_dark ? PanelLook::dark : PanelLook::light;
}

// Adwaita's foreground colours of its light and dark variants.
Colour mark_colour(PanelLook look) {
  return look == PanelLook::dark ? Colour{0xee, 0xee, 0xec} : Colour{0x2e, 0x34, 0x36};
}

Colour halo_colour(PanelLook look) {
  // The halo takes the mark colour of the opposite look.
  return mark_colour(look == PanelLook::dark ? PanelLook::light : PanelLook::dark);
}

double halo_width(std::uint32_t size) { return size / 16.0; }

Image tinted(const Image& mask, PanelLook look) {
  const Colour mark = mark_colour(look);
  const Colour halo = halo_colour(look);
  // The width stands for the icon's size: a 32-pixel mask gets a 2-pixel halo.
  const std::vector<double> grown = grown_alpha(mask, halo_width(mask.width));
  Image image = mask;
  for (std::size_t pixel = 0; pixel < grown.size(); ++pixel) {
    std::uint8_t* rgba = &image.rgba[pixel * 4];
    // The mark over its halo.
    const double mark_alpha = rgba[3] / 255.0;
    // Standard "over" compositing: the halo shows only through what the mark leaves uncovered.
    // With mark alpha 0.5 and grown alpha 1, the halo alpha is 0.5, the total is 1, and each
    // channel is the mean of the two colours.
    const double halo_alpha = grown[pixel] * (1 - mark_alpha);
    const double alpha = mark_alpha + halo_alpha;
    const auto blend = [&](std::uint8_t m, std::uint8_t h) {
      // A fully transparent pixel keeps the mark colour rather than dividing by zero.
      return static_cast<std::uint8_t>(alpha > 0 ? std::lround((m * mark_alpha + h * halo_alpha) / alpha) : m);
    };
    rgba[0] = blend(mark.r, halo.r);
    rgba[1] = blend(mark.g, halo.g);
    rgba[2] = blend(mark.b, halo.b);
    rgba[3] = static_cast<std::uint8_t>(std::lround(alpha * 255));
  }
  return image;
}

std::string tinted_svg(std::string_view svg, PanelLook look, std::uint32_t size) {
  constexpr std::string_view opening = "<svg";
  constexpr std::string_view closing = "</svg>";
  // The first '>' closes the opening tag and the last "</svg>" starts the end; a document not
  // shaped so is returned as it came.
  const auto body_start = svg.find('>');
  const auto body_end = svg.rfind(closing);
  if (!svg.starts_with(opening) || body_start == std::string_view::npos || body_end == std::string_view::npos ||
      body_end < body_start)
    return std::string(svg);
  const std::string_view attributes = svg.substr(opening.size(), body_start - opening.size());
  const std::string_view body = svg.substr(body_start + 1, body_end - body_start - 1);
  // The halo: the shapes once more below the mark, in the halo's colour,
  // with an outline that reaches the halo's width past their edges.
  return std::string(opening) + " color=\"" + hex(mark_colour(look)) + "\"" + std::string(attributes) + "><g color=\"" +
         hex(halo_colour(look)) + "\" stroke=\"currentColor\" stroke-width=\"" + fixed_decimal(2 * halo_width(size), 3) +
         "\" stroke-linejoin=\"round\">" + std::string(body) + "</g>" + std::string(body) +
         std::string(svg.substr(body_end));
}

}  // namespace shell::linux_desktop
