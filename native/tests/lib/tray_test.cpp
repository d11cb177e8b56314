/*
 * Tests for the tray. A parameterised table checks that build_tray_menu and tray_tooltip follow
 * either the running entry or the recent-projects list. Table tests then check the JSON readers of
 * RunningInfo, TrayProject and TrayLabels by their exact error texts, and check the TrayAction
 * writer. The TrayApp fixture builds an application in the in-memory platform with
 * setup_tray_and_popover as its setup step, feeds menu ids to handle_tray_menu_event and records
 * each payload emitted on tray_action_event. Last, the pixmap icons are checked pixel by pixel,
 * and the SVG form is drawn with gdk-pixbuf and compared with the pixmap by how much they overlap.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "lib/setup.hpp"
#include "lib/tray.hpp"

namespace timer {
namespace {

using shell::Menu;
using shell::MenuItem;

// Prefixes put in front of item texts in the expected menus and tooltips; each ends with a space,
// so play + name matches the built text exactly.
const std::string play = "\u25B6 ";
const std::string pause = "\u23F8 ";
const std::string stop = "\u25A0 ";

// Shorthand for an expected MenuItem; enabled defaults to true, so only the header, placeholder
// and status rows pass false.
MenuItem item(std::string id, std::string text, bool enabled = true) { return {std::move(id), std::move(text), enabled}; }

// The three rows every expected menu ends with, whatever the state: a separator, then show and
// quit with texts taken from labels, which are the defaults unless given.
std::vector<MenuItem> tail(const TrayLabels& labels = {}) {
  return {shell::menu_separator(), item("show", labels.show), item("quit", labels.quit)};
}

// Appends the default tail to a state-specific head, so each case lists only the rows that differ.
std::vector<MenuItem> with_tail(std::vector<MenuItem> head) {
  for (auto& i : tail()) head.push_back(i);
  return head;
}

// One tray state: its inputs (recent projects and an optional running entry) and the items and
// tooltip expected with the default labels.
struct MenuCase {
  std::string name;
  std::vector<TrayProject> recent;
  std::optional<RunningInfo> running;
  std::vector<MenuItem> expected;
  std::string tooltip;
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class TrayMenu : public ::testing::TestWithParam<MenuCase> {};

TEST_P(TrayMenu, FollowsTheRunningEntryOrTheRecentProjects) {
  const MenuCase& c = GetParam();
  // Only the items are compared here; the whole Menu, with its other members, is compared in the
  // TrayApp tests.
  EXPECT_EQ(build_tray_menu(c.recent, c.running, TrayLabels{}).items, c.expected);
  EXPECT_EQ(tray_tooltip(c.running), c.tooltip);
}

// Shared by several cases; the ampersand in a name must reach the item text as it is, as the
// expected items show.
const std::vector<TrayProject> two_projects{{"p1", "Alpha & Co"}, {"p2", "Beta"}};

// With nothing running, the menu has a disabled header and then one start:<id> item per recent
// project, in the given order. Duplicates, empty ids and ids holding a colon are all kept. An
// empty list gives a disabled placeholder instead. With an entry running, the projects are hidden,
// and a disabled status row shows the pause or play prefix by the third field. Resume appears only
// when the third field is true and the fourth is false. The tooltip gains the same prefix and
// name.
INSTANTIATE_TEST_SUITE_P(
    States, TrayMenu,
    ::testing::Values(
        MenuCase{"Nothing",
                 {},
                 std::nullopt,
                 with_tail({item("recent_header", "Recente projecten", false),
                            item("no_recent", "\u2014 nog geen \u2014", false)}),
                 "Zuna Timer"},
        MenuCase{"TwoRecentInOrder",
                 two_projects,
                 std::nullopt,
                 with_tail({item("recent_header", "Recente projecten", false), item("start:p1", play + "Alpha & Co"),
                            item("start:p2", play + "Beta")}),
                 "Zuna Timer"},
        MenuCase{"DuplicatesAndOddIdsStay",
                 {{"", "Empty"}, {"a:b", "Colon"}, {"a:b", "Colon"}},
                 std::nullopt,
                 with_tail({item("recent_header", "Recente projecten", false), item("start:", play + "Empty"),
                            item("start:a:b", play + "Colon"), item("start:a:b", play + "Colon")}),
                 "Zuna Timer"},
        MenuCase{"RunningHidesProjects",
                 two_projects,
                 RunningInfo{"p1", "Alpha", false, false},
                 with_tail({item("status", play + "Alpha", false), item("stop", stop + "Stop & registreer")}),
                 "Zuna Timer \u2014 " + play + "Alpha"},
        MenuCase{"PausedToday",
                 {},
                 RunningInfo{"p1", "Alpha", true, false},
                 with_tail({item("status", pause + "Alpha", false), item("resume", play + "Hervat"),
                            item("stop", stop + "Stop & registreer")}),
                 "Zuna Timer \u2014 " + pause + "Alpha"},
        MenuCase{"PausedStale",
                 {},
                 RunningInfo{"p1", "Alpha", true, true},
                 with_tail({item("status", pause + "Alpha", false), item("stop", stop + "Stop & registreer")}),
                 "Zuna Timer \u2014 " + pause + "Alpha"},
        MenuCase{"RunningStale",
                 {},
                 RunningInfo{"p1", "Alpha", false, true},
                 with_tail({item("status", play + "Alpha", false), item("stop", stop + "Stop & registreer")}),
                 "Zuna Timer \u2014 " + play + "Alpha"}),
    [](const auto& info) { return info.param.name; });

// The third to sixth fields feed the header, placeholder, show and quit rows, so no default text
// may leak into a menu built with given labels.
TEST(TrayMenuLabels, ComeFromTheGivenLabels) {
  TrayLabels labels{"Stop", "Resume", "Recent", "none", "Show & go", "Quit"};
  EXPECT_EQ(build_tray_menu({}, std::nullopt, labels).items,
            (std::vector<MenuItem>{item("recent_header", "Recent", false), item("no_recent", "none", false),
                                   shell::menu_separator(), item("show", "Show & go"), item("quit", "Quit")}));
}

// Readers of update_tray's records, from parsed arguments.
struct ReadCase {
  std::string json;
  std::string error;  // empty: accepted
};

// Prints the JSON so that a failing row is named by its input.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.json; }

// Parses the text and runs the reader, giving its error message, or an empty string on success.
// This is why an accepted row is written with an empty error; the text must be valid JSON, because
// parse throws otherwise.
template <typename T>
std::string read_error(const std::string& text) {
  auto read = shell::json::read_value<T>(nlohmann::json::parse(text));
  return read ? "" : read.error();
}

class ReadRunningInfo : public ::testing::TestWithParam<ReadCase> {};
TEST_P(ReadRunningInfo, AcceptsObjectsAndShortArraysWithTheReadersMessages) {
  EXPECT_EQ(read_error<RunningInfo>(GetParam().json), GetParam().error);
}
// The reader takes an object, even with extra keys, or an array of two to four elements in field
// order. Its messages name the first missing field, the found value for a wrong type, or the
// length bound for an array.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadRunningInfo,
    ::testing::Values(ReadCase{R"({"project_id":"p","project_name":"n","extra":[1]})", ""},
                      ReadCase{R"(["p","n"])", ""}, ReadCase{R"(["p","n",true,false])", ""},
                      ReadCase{R"({"project_id":"p"})", "missing field `project_name`"},
                      ReadCase{R"({})", "missing field `project_id`"},
                      ReadCase{R"({"project_id":"p","project_name":"n","paused":null})",
                               "invalid type: null, expected a boolean"},
                      ReadCase{R"({"project_id":7,"project_name":"n"})",
                               "invalid type: integer `7`, expected a string"},
                      ReadCase{R"(["p"])", "invalid length 1, expected struct RunningInfo with 4 elements"},
                      ReadCase{R"(["p","n",false,false,1])", "invalid length 5, expected fewer elements in array"},
                      ReadCase{R"("p")", "invalid type: string \"p\", expected struct RunningInfo"}));

// A two-element array leaves both flags false instead of failing.
TEST(ReadRunningInfoDefaults, MissingFlagsAreFalse) {
  auto read = shell::json::read_value<RunningInfo>(nlohmann::json::parse(R"(["p","n"])"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read.value(), (RunningInfo{"p", "n", false, false}));
}

class ReadTrayProject : public ::testing::TestWithParam<ReadCase> {};
TEST_P(ReadTrayProject, NeedsBothFields) { EXPECT_EQ(read_error<TrayProject>(GetParam().json), GetParam().error); }
// Unlike RunningInfo, a TrayProject array must hold exactly two elements; object keys may come in
// any order.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadTrayProject,
    ::testing::Values(ReadCase{R"({"name":"n","id":"i"})", ""}, ReadCase{R"(["i","n"])", ""},
                      ReadCase{R"({"name":"n"})", "missing field `id`"},
                      ReadCase{R"({"id":"i"})", "missing field `name`"},
                      ReadCase{R"(["i"])", "invalid length 1, expected struct TrayProject with 2 elements"},
                      ReadCase{R"(["i","n","x"])", "invalid length 3, expected fewer elements in array"},
                      ReadCase{R"(null)", "invalid type: null, expected struct TrayProject"}));

// Labels are read from an object or from an array of up to six texts in field order. Each text not
// given keeps its default, an empty array is accepted, and seven elements fail.
TEST(ReadTrayLabels, MissingTextsTakeTheDutchDefaults) {
  auto only_stop = shell::json::read_value<TrayLabels>(nlohmann::json::parse(R"({"stop":"Stop"})"));
  ASSERT_TRUE(only_stop);
  TrayLabels expected;
  expected.stop = "Stop";
  EXPECT_EQ(only_stop.value(), expected);
  auto two = shell::json::read_value<TrayLabels>(nlohmann::json::parse(R"(["S","R"])"));
  ASSERT_TRUE(two);
  EXPECT_EQ(two.value().resume, "R");
  // Only two texts were given, so the sixth keeps its default quit label.
  EXPECT_EQ(two.value().quit, "Afsluiten");
  EXPECT_EQ(read_error<TrayLabels>("[]"), "");
  EXPECT_EQ(read_error<TrayLabels>(R"(["1","2","3","4","5","6","7"])"),
            "invalid length 7, expected fewer elements in array");
  EXPECT_EQ(read_error<TrayLabels>(R"({"quit":false})"), "invalid type: boolean `false`, expected a string");
  EXPECT_EQ(read_error<TrayLabels>("1"), "invalid type: integer `1`, expected struct TrayLabels");
}

// The writer keeps the key order action then project_id and adds no spaces. It writes null for an
// absent project, escapes the quote and passes the non-ASCII character through as raw UTF-8
// instead of an escape.
TEST(WriteTrayAction, TwoKeysInOrderCompactWithNullForNoProject) {
  EXPECT_EQ(shell::json::write_text(TrayAction{"stop", std::nullopt}), R"({"action":"stop","project_id":null})");
  EXPECT_EQ(shell::json::write_text(TrayAction{"start", "a\"b\u00e9"}),
            "{\"action\":\"start\",\"project_id\":\"a\\\"b\u00e9\"}");
}

// Menu picks and update_tray on an application with its tray.
struct TrayApp : ::testing::Test {
  // Builds the app with one main window and setup_tray_and_popover as its setup step, so the tray
  // exists before each test body runs.
  testing::AppFixture fixture{{main_window_config()}, setup_tray_and_popover};
  // Payloads received on tray_action_event, in the order they were emitted.
  std::vector<std::string> emitted;
  void SetUp() override {
    // Registered in SetUp, after the fixture member has built the app, so the lambda can capture
    // this and append to emitted.
    fixture.app->events().listen(tray_action_event, {}, [this](const shell::Event& e) { emitted.push_back(e.payload); });
  }
  // at() throws if no tray was made under tray_id, which fails the test instead of reading a
  // missing entry.
  shell::MemoryPlatform::TrayState& tray() { return *fixture.platform->trays.at(tray_id); }
};

TEST_F(TrayApp, StartsWithTheDutchDefaultMenuAndTooltip) {
  EXPECT_EQ(tray().menu, build_tray_menu({}, std::nullopt, TrayLabels{}));
  EXPECT_EQ(tray().tooltip, "Zuna Timer");
  // The icon given to the tray has the width of tray_image.
  EXPECT_EQ(tray().icon.width, 44u);
}

TEST_F(TrayApp, PicksOfStopResumeAndStartReachTheListeners) {
  // Only stop, resume and start:<id> emit. Everything after the first colon is passed whole as the
  // project id, even when empty or holding another colon. status, an id in the wrong case and the
  // header emit nothing.
  for (const char* id : {"stop", "resume", "start:p1", "start:", "start:a:b", "status", "Stop", "recent_header"})
    handle_tray_menu_event(*fixture.app, id);
  EXPECT_EQ(emitted, (std::vector<std::string>{
                         R"({"action":"stop","project_id":null})", R"({"action":"resume","project_id":null})",
                         R"({"action":"start","project_id":"p1"})", R"({"action":"start","project_id":""})",
                         R"({"action":"start","project_id":"a:b"})"}));
  // None of these picks ends the application.
  EXPECT_FALSE(fixture.platform->exit_code);
}

TEST_F(TrayApp, ShowBringsThePopoverBackWhereItWasAndQuitEndsWithZero) {
  // A moved position must be kept: show makes the window visible and focused without moving it
  // back.
  fixture.main().position = {100, 50};
  handle_tray_menu_event(*fixture.app, "show");
  EXPECT_TRUE(fixture.main().visible);
  EXPECT_TRUE(fixture.main().focused);
  EXPECT_EQ(fixture.main().position, (shell::Position{100, 50}));
  // quit sets the platform's exit code to zero.
  handle_tray_menu_event(*fixture.app, "quit");
  EXPECT_EQ(fixture.platform->exit_code, 0);
}

TEST_F(TrayApp, UpdateTrayReplacesMenuAndTooltip) {
  // A paused entry whose name holds an underscore and an ampersand; both must reach the tooltip
  // unchanged.
  const RunningInfo running{"p1", "A_b & c", true, false};
  ASSERT_TRUE(update_tray(*fixture.app, {}, running, std::nullopt));
  EXPECT_EQ(tray().menu, build_tray_menu({}, running, TrayLabels{}));
  EXPECT_EQ(tray().tooltip, "Zuna Timer \u2014 \u23F8 A_b & c");
  // Given labels replace the defaults for this update, and with nothing running the tooltip falls
  // back to the bare title.
  ASSERT_TRUE(update_tray(*fixture.app, two_projects, std::nullopt, TrayLabels{.recent_header = "Recent"}));
  EXPECT_EQ(tray().menu.items[0].text, "Recent");
  EXPECT_EQ(tray().tooltip, "Zuna Timer");
}

// With no setup step no tray exists, yet update_tray still reports success.
TEST(UpdateTrayWithoutIcon, AnswersSuccess) {
  testing::AppFixture fixture;
  EXPECT_TRUE(update_tray(*fixture.app, two_projects, std::nullopt, std::nullopt));
}

// The in-memory desktop, noting whether the tray icon was there when the
// window was made.
struct DesktopNotingTheTray : shell::MemoryPlatform {
  // Set on each create_window call to whether the tray was already registered at that moment; it
  // stays empty if no window is made.
  std::optional<bool> tray_before_window;
  shell::Outcome<std::unique_ptr<shell::Window>> create_window(const shell::WindowConfig& config,
                                                                const std::string& start_url) override {
    // Read before delegating, so it records the state at the moment the window is requested.
    tray_before_window = trays.count(tray_id) == 1;
    return MemoryPlatform::create_window(config, start_url);
  }
};

// At start-up the user waits for the icon; the window and its page follow.
TEST(Setup, MakesTheTrayIconBeforeTheWindowAndStillPreparesThePopover) {
  // The builder takes ownership of the platform, so a reference is kept first in order to read the
  // platform after the run.
  auto owned = std::make_unique<DesktopNotingTheTray>();
  DesktopNotingTheTray& desktop = *owned;
  shell::Context context;
  context.config.windows = {main_window_config()};
  shell::Builder builder;
  builder.setup(setup_tray_and_popover);
  auto app = std::move(std::move(builder).build(std::move(context), std::move(owned))).value();
  // After run, the setup step has made both the tray and the window, so the flag and the window
  // can be checked.
  app->run();
  EXPECT_EQ(desktop.tray_before_window, true);
  // The popover preparation marks the window's background and installs exactly one handler on it.
  EXPECT_TRUE(desktop.windows.at("main")->popover_background);
  EXPECT_EQ(desktop.windows.at("main")->handlers.size(), 1u);
}

TEST(SetupWithoutMainWindow, StillMakesTheTray) {
  // An empty window list: the setup step must still make the tray without a main window.
  testing::AppFixture fixture{{}, setup_tray_and_popover};
  EXPECT_EQ(fixture.platform->trays.count(tray_id), 1u);
  EXPECT_TRUE(fixture.platform->windows.empty());
  handle_tray_menu_event(*fixture.app, "show");  // nothing to show; no crash
}

TEST(TrayImage, IsBlackWindOnTransparent) {
  // Both icons are checked the same way: the RGBA buffer is exactly width*height*4 bytes, every
  // colour channel is zero, the first pixel's alpha is zero, and the pixels with alpha above 128
  // number between a tenth and a half of all pixels.
  for (const shell::Image& image : {tray_image(), window_icon()}) {
    ASSERT_EQ(image.rgba.size(), std::size_t{image.width} * image.height * 4);
    std::size_t opaque = 0;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      EXPECT_EQ(image.rgba[i] | image.rgba[i + 1] | image.rgba[i + 2], 0);
      if (image.rgba[i + 3] > 128) ++opaque;
    }
    // The corners are clear and the strokes cover a fair part, not all.
    EXPECT_EQ(image.rgba[3], 0);
    // For the 32-pixel icon, 4096 bytes make 1024 pixels, so more than 102 and fewer than 512 of
    // them must be opaque.
    EXPECT_GT(opaque, image.rgba.size() / 4 / 10);
    EXPECT_LT(opaque, image.rgba.size() / 4 / 2);
  }
  EXPECT_EQ(tray_image().width, 44u);
  EXPECT_EQ(window_icon().width, 32u);
  // 32 by 32 pixels at four bytes each is 4096, so this also fixes the height at 32.
  EXPECT_EQ(window_icon().rgba.size(), 4096u);
}

// The SVG drawn by librsvg at the pixmap's size, as hosts of symbolic icons
// draw it: its alpha channel, row by row.
std::vector<std::uint8_t> rendered_alpha(const std::string& svg, int size) {
  // The target size is set before any data is written, so the SVG is drawn at that size instead of
  // its own.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  gdk_pixbuf_loader_set_size(loader, size, size);
  std::vector<std::uint8_t> alpha;
  // Both the write and the close must succeed; otherwise alpha stays empty and the caller's size
  // check reports the failure.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // Rows may be padded, so each row starts at y * stride, and x * 4 + 3 picks the alpha byte of
    // a four-channel pixel. The loops assume the pixbuf is exactly size by size.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    if (gdk_pixbuf_get_has_alpha(pixbuf))
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) alpha.push_back(pixels[y * stride + x * 4 + 3]);
  }
  // The loader owns the pixbuf, so the alpha bytes are copied out before the loader is released.
  g_object_unref(loader);
  return alpha;
}

TEST(TrayImageSvg, DrawsTheSameMarkAsThePixmap) {
  const shell::Image pixmap = tray_image();
  // Drawn at the pixmap's width so the pixels line up one to one.
  const auto svg = rendered_alpha(tray_image_svg(), static_cast<int>(pixmap.width));
  ASSERT_EQ(svg.size(), std::size_t{pixmap.width} * pixmap.height) << "librsvg could not draw the SVG";
  // The pixels that either image covers more than half, and those both do.
  std::size_t either = 0;
  std::size_t both = 0;
  // Intersection over union of the pixels each image covers. For example, 90 covered in both out
  // of 95 covered in either gives about 0.947, which passes the 0.9 bound.
  for (std::size_t i = 0; i < svg.size(); ++i) {
    const bool in_svg = svg[i] > 128;
    const bool in_pixmap = pixmap.rgba[i * 4 + 3] > 128;
    either += in_svg || in_pixmap;
    both += in_svg && in_pixmap;
  }
  // Guards the division: with nothing covered, the ratio would be undefined.
  ASSERT_GT(either, 0u);
  EXPECT_GT(static_cast<double>(both) / static_cast<double>(either), 0.9);
}

TEST(TrayImageSvg, FillsEveryShapeWithTheCurrentColour) {
  const std::string svg = tray_image_svg();
  EXPECT_TRUE(svg.starts_with("<svg ")) << svg;
  // With no stroke attribute and no hex fill, every shape takes the current colour through its
  // fill, which is how the host recolours it.
  EXPECT_EQ(svg.find("stroke"), std::string::npos) << "symbolic icons are recoloured by their fill only";
  EXPECT_EQ(svg.find("fill=\"#"), std::string::npos) << svg;
}

}  // namespace
}  // namespace timer
