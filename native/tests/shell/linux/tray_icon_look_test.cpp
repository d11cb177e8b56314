// How a template tray icon is coloured for the desktop's look.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rig.hpp"
#include "shell/linux/tray_icon_look.hpp"

namespace shell::linux_desktop {
namespace {

struct LookCase {
  const char* name;
  LookSettings settings;
  PanelLook expected;
};

TEST(PanelLook, FollowsThePanelsDarkModeThenThePortalThenGtksThemeAndPreference) {
  const std::optional<std::uint32_t> no_portal;
  const std::optional<bool> no_panel_mode;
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
  };
  for (const LookCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(panel_look(c.settings), c.expected);
  }
}

zuna::rig::Rgb rgb(Colour c) { return {c.r, c.g, c.b}; }

// The panels' backgrounds as xfce4-panel draws them with Adwaita and its
// dark variant; the mark must stand out from them as text does (4.5:1).
TEST(MarkColour, StandsOutFromThePanelsOfItsLook) {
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

TEST(Tinted, KeepsTheMasksSizeAndAlphaAndPaintsEveryPixelInTheMarkColour) {
  const Image mask{2, 1, {0, 0, 0, 0, 0, 0, 0, 200}};
  for (PanelLook look : {PanelLook::light, PanelLook::dark}) {
    const Image image = tinted(mask, look);
    const Colour colour = mark_colour(look);
    ASSERT_EQ(image.width, 2u);
    ASSERT_EQ(image.height, 1u);
    EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{colour.r, colour.g, colour.b, 0, colour.r, colour.g, colour.b, 200}));
  }
}

TEST(TintedSvg, SetsTheCurrentColourOnTheDocument) {
  EXPECT_EQ(tinted_svg("<svg viewBox=\"0 0 1 1\"><path fill=\"currentColor\" d=\"M0,0\"/></svg>", PanelLook::dark),
            "<svg color=\"#eeeeec\" viewBox=\"0 0 1 1\"><path fill=\"currentColor\" d=\"M0,0\"/></svg>");
  EXPECT_EQ(tinted_svg("<svg/>", PanelLook::light), "<svg color=\"#2e3436\"/>");
  EXPECT_EQ(tinted_svg("not svg", PanelLook::light), "not svg");
}

}  // namespace
}  // namespace shell::linux_desktop
