// How a template tray icon is coloured for the desktop's look.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <clocale>
#include <optional>
#include <string>

#include "rig.hpp"
#include "shell/linux/tray_icon_look.hpp"

namespace shell::linux_desktop {
namespace {

// Each row names itself for SCOPED_TRACE and pairs the settings passed to panel_look with the look
// it must return.
struct LookCase {
  const char* name;
  LookSettings settings;
  PanelLook expected;
};

TEST(PanelLook, FollowsAnAlwaysDarkBarThenThePanelsDarkModeThenThePortalThenGtksThemeAndPreference) {
  // The empty optionals stand for "the portal gave no answer" and "the panel reports no dark
  // mode", so these rows leave the choice to the later sources.
  const std::optional<std::uint32_t> no_portal;
  const std::optional<bool> no_panel_mode;
  // As the rows show, portal value 1 means dark and 2 light, even over a dark GTK theme. A 0 or
  // unknown value falls through to GTK, where a theme counts as dark only if its name ends in
  // "-dark" (any case) or ":dark", or if dark is preferred. A panel mode of true forces dark;
  // false outweighs the portal and the preference but not a dark theme name; the fifth field alone
  // makes it dark.
  const LookCase cases[] = {
      {"portal dark", {1u, "Adwaita", false, no_panel_mode}, PanelLook::dark},
      {"portal light over a dark GTK theme", {2u, "Adwaita-dark", true, no_panel_mode}, PanelLook::light},
      {"portal without preference, GTK light", {0u, "Adwaita", false, no_panel_mode}, PanelLook::light},
      {"portal without preference, GTK theme dark", {0u, "Adwaita-dark", false, no_panel_mode}, PanelLook::dark},
      {"portal with an unknown value, GTK light", {7u, "Greybird", false, no_panel_mode}, PanelLook::light},
      {"no portal, GTK light", {no_portal, "Adwaita", false, no_panel_mode}, PanelLook::light},
      {"no portal, theme ending -dark", {no_portal, "Greybird-dark", false, no_panel_mode}, PanelLook::dark},
      {"no portal, theme with :dark", {no_portal, "Adwaita:dark", false, no_panel_mode}, PanelLook::dark},
      {"no portal, upper-case -Dark", {no_portal, "Arc-Dark", false, no_panel_mode}, PanelLook::dark},
      {"no portal, dark only inside the name", {no_portal, "Darkish-blue", false, no_panel_mode}, PanelLook::light},
      {"no portal, light theme but dark preferred", {no_portal, "Adwaita", true, no_panel_mode}, PanelLook::dark},
      {"no portal, no theme name", {no_portal, "", false, no_panel_mode}, PanelLook::light},
      {"panel dark mode on, all else light", {2u, "Adwaita", false, true}, PanelLook::dark},
      {"panel dark mode off over the portal's and GTK's dark preference", {1u, "Adwaita", true, false},
       PanelLook::light},
      {"panel dark mode off, but a dark theme", {no_portal, "Adwaita-dark", false, false}, PanelLook::dark},
      {"GNOME Shell's bar, all else light", {2u, "Adwaita", false, false, true}, PanelLook::dark},
  };
  // One expectation serves every row, so the trace names the row that failed.
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panel_look(c.settings), c.expected);
  }
}

// Keeps only the three colour channels, so colours can be compared and passed to contrast_ratio.
zuna::rig::Rgb rgb(Colour c) { return {c.r, c.g, c.b}; }

// The panels' backgrounds as xfce4-panel draws them with Adwaita and its
// dark variant; the mark must stand out from them as text does (4.5:1).
TEST(MarkColour, StandsOutFromThePanelsOfItsLook) {
  // White and black push each look to its extreme beyond the two panels the comment names.
  const struct {
    PanelLook look;
    zuna::rig::Rgb panel;
  } cases[] = {{PanelLook::light, {0xf6, 0xf5, 0xf4}}, {PanelLook::dark, {0x35, 0x35, 0x35}},
               {PanelLook::light, {0xff, 0xff, 0xff}}, {PanelLook::dark, {0x00, 0x00, 0x00}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.look == PanelLook::dark ? "dark" : "light");
    EXPECT_GE(zuna::rig::contrast_ratio(rgb(mark_colour(c.look)), c.panel), 4.5);
  }
}

// One opaque pixel in the middle of a 32-pixel mask: its halo reaches two
// pixels (a sixteenth of the size) past it, the outer one half covered.
TEST(Tinted, PaintsTheMarkInItsColourOverAHaloInTheOtherLooks) {
  constexpr std::uint32_t size = 32;
  // Every byte is zero, so the mask starts fully transparent; only the centre pixel's alpha is set
  // below.
  Image mask{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4, 0)};
  // Byte offset of the pixel dx columns right of the centre on the middle row: for size 32 the
  // centre is (16,16), so at(0) = (16*32+16)*4 = 2112.
  const auto at = [&](int dx) { return (std::size_t{size / 2} * size + size / 2 + dx) * 4; };
  // The mask's colour bytes stay zero, so any colour in the result must come from the look.
  mask.rgba[at(0) + 3] = 255;
  for (PanelLook look : {PanelLook::light, PanelLook::dark}) {
    SCOPED_TRACE(look == PanelLook::dark ? "dark" : "light");
    const Image image = tinted(mask, look);
    ASSERT_EQ(image.width, size);
    ASSERT_EQ(image.height, size);
    const struct {
      int dx;
      Colour colour;
      std::uint8_t alpha;
    } cases[] = {{0, mark_colour(look), 255}, {1, halo_colour(look), 255}, {2, halo_colour(look), 128},
                 {3, mark_colour(look), 0},   {-1, halo_colour(look), 255}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.dx);
      const std::uint8_t* pixel = &image.rgba[at(c.dx)];
      EXPECT_EQ(rgb({pixel[0], pixel[1], pixel[2]}), rgb(c.colour));
      EXPECT_EQ(pixel[3], c.alpha);
    }
  }
}

// `svg` drawn by librsvg at `size` pixels, as hosts draw a themed icon.
Image rendered(const std::string& svg, int size) {
  // The loader scales the SVG to size by size pixels, whatever its own width and height.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  gdk_pixbuf_loader_set_size(loader, size, size);
  Image image;
  // If writing or closing fails, the returned Image stays default with empty rgba, which the
  // caller's size assertion reports.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The rowstride can exceed size*4, so rows are copied one by one without their padding.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    image = Image{static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size), {}};
    // A pixbuf without alpha yields the right size but empty rgba, which also fails the caller's
    // size check.
    if (gdk_pixbuf_get_has_alpha(pixbuf))
      for (int y = 0; y < size; ++y)
        image.rgba.insert(image.rgba.end(), pixels + y * stride, pixels + y * stride + size * 4);
  }
  // The pixels have already been copied, so dropping the loader and its pixbuf here is fine.
  g_object_unref(loader);
  return image;
}

enum class Part { clear, mark, halo, edge };

// Alpha under 55 is clear and under 200 is an anti-aliased edge; an opaque pixel within contrast
// 1.5 of the mark or halo colour is that part, and anything else counts as edge. These tolerances
// absorb the differences between librsvg and the pixmap tinting.
Part part_of(const std::uint8_t* pixel, PanelLook look) {
  if (pixel[3] < 55) return Part::clear;
  if (pixel[3] < 200) return Part::edge;
  const zuna::rig::Rgb colour{pixel[0], pixel[1], pixel[2]};
  if (zuna::rig::contrast_ratio(colour, rgb(mark_colour(look))) < 1.5) return Part::mark;
  if (zuna::rig::contrast_ratio(colour, rgb(halo_colour(look))) < 1.5) return Part::halo;
  return Part::edge;
}

// A host draws the themed SVG or the pixmap, whichever it takes: both show
// the mark over the same halo. A bar on a 44-unit grid, as mask and SVG.
TEST(TintedSvg, DrawsTheSameMarkAndHaloAsThePixmap) {
  constexpr std::uint32_t size = 44;
  Image mask{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4, 0)};
  // Rows 20 to 23 and columns 10 to 33: the same 24-by-4 bar that the path M10,20 H34 V24 H10 Z
  // draws.
  for (std::uint32_t y = 20; y < 24; ++y)
    for (std::uint32_t x = 10; x < 34; ++x) mask.rgba[(y * size + x) * 4 + 3] = 255;
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"44\" height=\"44\" viewBox=\"0 0 44 44\">"
      "<path fill=\"currentColor\" d=\"M10,20 H34 V24 H10 Z\"/></svg>\n";
  for (PanelLook look : {PanelLook::light, PanelLook::dark}) {
    SCOPED_TRACE(look == PanelLook::dark ? "dark" : "light");
    const Image pixmap = tinted(mask, look);
    const Image drawn = rendered(tinted_svg(svg, look, size), size);
    // An empty rgba from rendered means librsvg failed, and the pixel loop below would overrun.
    ASSERT_EQ(drawn.rgba.size(), pixmap.rgba.size()) << "librsvg could not draw the SVG";
    // Of the pixels that either image shows as mark or halo, nearly all
    // are the same part in both; and both have each part.
    std::size_t shown = 0;
    std::size_t alike = 0;
    std::size_t halo = 0;
    for (std::size_t i = 0; i < pixmap.rgba.size(); i += 4) {
      const Part in_pixmap = part_of(&pixmap.rgba[i], look);
      const Part in_svg = part_of(&drawn.rgba[i], look);
      // Edges are skipped because anti-aliasing differs between the two renderers, and pixels
      // clear in both are skipped so the background cannot inflate the ratio.
      if (in_pixmap == Part::edge || in_svg == Part::edge) continue;
      if (in_pixmap == Part::clear && in_svg == Part::clear) continue;
      ++shown;
      alike += in_pixmap == in_svg;
      halo += in_pixmap == Part::halo && in_svg == Part::halo;
    }
    ASSERT_GT(shown, 0u);
    EXPECT_GT(static_cast<double>(alike) / static_cast<double>(shown), 0.9);
    // At least one pixel must be halo in both images, so a match on the mark alone does not pass.
    EXPECT_GT(halo, 0u);
  }
}

// GTK sets the user's locale as the application starts; in Dutch the C
// library writes 5.5 as "5,5", which SVG reads as two numbers.
TEST(TintedSvg, WritesItsNumbersAlikeInEveryLocale) {
  const std::string svg = "<svg viewBox=\"0 0 44 44\"><path fill=\"currentColor\" d=\"M0,0\"/></svg>\n";
  const std::string in_c = tinted_svg(svg, PanelLook::light, 44);
  // The result is copied because the next setlocale call may overwrite the string it points to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "nl_NL.UTF-8")) GTEST_SKIP() << "no Dutch locale (scripts/setup generates it)";
  const std::string in_dutch = tinted_svg(svg, PanelLook::light, 44);
  // The locale is restored before the checks, so a failure does not leave later tests in Dutch.
  std::setlocale(LC_ALL, before.c_str());
  EXPECT_EQ(in_dutch, in_c);
  // At 44 the stroke width is 5.5, an eighth of the size, as 4 is at 32; a comma here would split
  // it into two numbers.
  EXPECT_NE(in_c.find("stroke-width=\"5.500\""), std::string::npos) << in_c;
}

TEST(HaloColour, IsTheOtherLooksMarkColour) {
  EXPECT_EQ(rgb(halo_colour(PanelLook::light)), rgb(mark_colour(PanelLook::dark)));
  EXPECT_EQ(rgb(halo_colour(PanelLook::dark)), rgb(mark_colour(PanelLook::light)));
}

TEST(TintedSvg, SetsTheCurrentColourOnTheDocumentAndDrawsTheShapesOnceMoreBelowAsTheHalo) {
  const std::string svg = "<svg viewBox=\"0 0 32 32\"><path fill=\"currentColor\" d=\"M0,0\"/></svg>\n";
  // The root gets the mark colour. A group with the halo colour strokes the same shapes at width 4
  // (two units each side, as the pixmap's halo reaches), and the unchanged shapes are drawn again
  // after it, on top.
  EXPECT_EQ(tinted_svg(svg, PanelLook::dark, 32),
            "<svg color=\"#eeeeec\" viewBox=\"0 0 32 32\"><g color=\"#2e3436\" stroke=\"currentColor\" "
            "stroke-width=\"4.000\" stroke-linejoin=\"round\"><path fill=\"currentColor\" d=\"M0,0\"/></g>"
            "<path fill=\"currentColor\" d=\"M0,0\"/></svg>\n");
  // Input that is not SVG comes back unchanged.
  EXPECT_EQ(tinted_svg("not svg", PanelLook::light, 32), "not svg");
}

}  // namespace
}  // namespace shell::linux_desktop
