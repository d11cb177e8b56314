// The real executable's tray item as a host reads it: every property of the
// interface, and an icon that follows the desktop's colour scheme as the
// settings portal reports it. The tests play the portal and the desktop's
// StatusNotifierWatcher on the test's session bus. And the icon theme
// folders that the icon is served from do not pile up.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "rig.hpp"
#include "status_notifier_watcher.hpp"

namespace {

using timer::testing::wait_until;
using timer::testing::Watcher;

constexpr const char* portal_xml = R"xml(
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)xml";

// The settings portal with one setting, the colour scheme. An older portal
// has no ReadOne and wraps Read's value in one more variant.
struct Portal {
  GDBusConnection* bus = nullptr;
  guint object_id = 0;
  guint owner_id = 0;
  bool owned = false;
  bool has_read_one = true;
  std::uint32_t scheme = 0;

  void start(GDBusConnection* connection) {
    bus = connection;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(portal_xml, nullptr);
    static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    object_id = g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[0], &vtable,
                                                  this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    owner_id = g_bus_own_name_on_connection(
        bus, "org.freedesktop.portal.Desktop", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) { static_cast<Portal*>(self)->owned = true; }, nullptr,
        this, nullptr);
  }
  void stop() {
    if (owner_id) g_bus_unown_name(owner_id);
    if (object_id) g_dbus_connection_unregister_object(bus, object_id);
  }
  void change(std::uint32_t value) {
    scheme = value;
    g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                  "SettingChanged",
                                  g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                                g_variant_new_uint32(value)),
                                  nullptr);
  }

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer self) {
    auto* portal = static_cast<Portal*>(self);
    const std::string name = method;
    if (name == "ReadOne" && portal->has_read_one)
      return g_dbus_method_invocation_return_value(invocation,
                                                   g_variant_new("(v)", g_variant_new_uint32(portal->scheme)));
    if (name == "Read")
      return g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(portal->scheme))));
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "no such method");
  }
};

// The application, started once the test's watcher owns its name, with its
// item registered there.
class TrayItem : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "needs a display and a session bus (run under scripts/with-test-services)";
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_) GTEST_SKIP() << "the session bus cannot be reached";
    watcher_.start(bus_);
    ASSERT_TRUE(wait_until([&] { return watcher_.owned; }));
  }

  void start_app() {
    app_ = std::make_unique<zuna::rig::Launched>(
        ZUNA_TIMER_EXECUTABLE, std::vector<std::string>{"NO_AT_BRIDGE=1", "LSAN_OPTIONS=suppressions=" ZUNA_LSAN_SUPPRESSIONS});
    ASSERT_TRUE(wait_until([&] { return !watcher_.items.empty(); })) << "the tray item never registered";
  }

  void TearDown() override {
    app_.reset();
    watcher_.stop();
    if (bus_) g_object_unref(bus_);
  }

  // A call on the item's properties; its reply, or nullptr on an error. It
  // waits as long as a step of the test may, as the application answers
  // from a main loop that a loaded machine can hold up for seconds.
  GVariant* properties_call(const char* method, GVariant* parameters, const GVariantType* reply_type) {
    return g_dbus_connection_call_sync(bus_, watcher_.items.at(0).c_str(), "/StatusNotifierItem",
                                       "org.freedesktop.DBus.Properties", method, parameters, reply_type,
                                       G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
  }

  GVariant* item_property(const char* name) {
    GVariant* reply =
        properties_call("Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), G_VARIANT_TYPE("(v)"));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }

  GDBusConnection* bus_ = nullptr;
  Watcher watcher_;
  std::unique_ptr<zuna::rig::Launched> app_;
};

// A host (GNOME Shell's extension) may begin a startup sequence for a click
// and hand its id to the item first: the application ends it, with the
// popover that the click shows or without, so that the desktop does not
// show the launch as busy until it times out.
TEST_F(TrayItem, EndsTheStartupSequenceThatTheHostBeganForAClick) {
  const zuna::rig::Desktop desktop;
  ASSERT_TRUE(desktop.opened());
  zuna::rig::StartupMessages messages(desktop);
  start_app();
  const char* clicks[] = {"Activate", "ContextMenu", "SecondaryActivate"};
  for (const char* click : clicks) {
    SCOPED_TRACE(click);
    const std::string id = std::string("zuna-test/") + click + "_TIME0";
    GVariant* given = g_dbus_connection_call_sync(
        bus_, watcher_.items.at(0).c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
        "ProvideXdgActivationToken", g_variant_new("(s)", id.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 30000,
        nullptr, nullptr);
    ASSERT_NE(given, nullptr) << "the item refused the startup id";
    g_variant_unref(given);
    GVariant* clicked = g_dbus_connection_call_sync(bus_, watcher_.items.at(0).c_str(), "/StatusNotifierItem",
                                                    "org.kde.StatusNotifierItem", click, g_variant_new("(ii)", 40, 10),
                                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
    ASSERT_NE(clicked, nullptr);
    g_variant_unref(clicked);
    EXPECT_TRUE(wait_until([&] {
      for (const auto& message : messages.received())
        if (message.starts_with("remove:") && zuna::rig::startup_id_of(message) == id) return true;
      return false;
    })) << "the sequence was not ended";
  }
}

// The properties of org.kde.StatusNotifierItem with their types, and whether
// the item leaves them empty: it has no overlay and never asks for attention.
struct ItemProperty {
  const char* name;
  const char* type;
  bool empty = false;
};
constexpr ItemProperty item_properties[] = {
    {"Category", "s"},
    {"Id", "s"},
    {"Title", "s"},
    {"Status", "s"},
    {"WindowId", "i"},
    {"IconName", "s"},
    {"IconThemePath", "s"},
    {"IconPixmap", "a(iiay)"},
    {"OverlayIconName", "s", true},
    {"OverlayIconPixmap", "a(iiay)", true},
    {"AttentionIconName", "s", true},
    {"AttentionIconPixmap", "a(iiay)", true},
    {"AttentionMovieName", "s", true},
    {"ToolTip", "(sa(iiay)ss)"},
    {"IconAccessibleDesc", "s"},
    {"AttentionAccessibleDesc", "s"},
    {"ItemIsMenu", "b"},
    {"Menu", "o"},
};

// An empty text or list; numbers, flags, paths and the tooltip's record
// always hold something.
bool is_empty(GVariant* value) {
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return *g_variant_get_string(value, nullptr) == '\0';
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_ARRAY)) return g_variant_n_children(value) == 0;
  return false;
}

TEST_F(TrayItem, AnswersEveryPropertyOfTheInterfaceAloneAndInGetAll) {
  start_app();
  // The item registers before the application's main loop runs, which on
  // a loaded machine may take a while to answer.
  GVariant* reply = nullptr;
  ASSERT_TRUE(wait_until([&] {
    reply = properties_call("GetAll", g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"));
    return reply != nullptr;
  })) << "GetAll failed";
  GVariant* all = g_variant_get_child_value(reply, 0);
  for (const ItemProperty& property : item_properties) {
    SCOPED_TRACE(property.name);
    GVariant* alone = item_property(property.name);
    GVariant* listed = g_variant_lookup_value(all, property.name, nullptr);
    EXPECT_NE(alone, nullptr) << "Get failed";
    EXPECT_NE(listed, nullptr) << "missing from GetAll";
    if (alone) {
      EXPECT_TRUE(g_variant_is_of_type(alone, G_VARIANT_TYPE(property.type))) << g_variant_get_type_string(alone);
      EXPECT_EQ(is_empty(alone), property.empty);
      EXPECT_TRUE(!listed || g_variant_equal(alone, listed)) << "GetAll holds another value";
    }
    for (GVariant* value : {alone, listed})
      if (value) g_variant_unref(value);
  }
  g_variant_unref(all);
  g_variant_unref(reply);
}

struct PortalCase {
  const char* name;
  bool has_read_one;
};
void PrintTo(const PortalCase& c, std::ostream* out) { *out << c.name; }

class TrayIconLook : public TrayItem, public ::testing::WithParamInterface<PortalCase> {
 protected:
  void SetUp() override {
    TrayItem::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    portal_.has_read_one = GetParam().has_read_one;
    portal_.scheme = 1;
    portal_.start(bus_);
    ASSERT_TRUE(wait_until([&] { return portal_.owned; }));
    start_app();
    if (HasFatalFailure()) return;
    new_icon_ = g_dbus_connection_signal_subscribe(
        bus_, watcher_.sender.c_str(), "org.kde.StatusNotifierItem", "NewIcon", "/StatusNotifierItem", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
          ++*static_cast<int*>(self);
        },
        &new_icons_, nullptr);
  }

  void TearDown() override {
    if (new_icon_) g_dbus_connection_signal_unsubscribe(bus_, new_icon_);
    app_.reset();
    portal_.stop();
    TrayItem::TearDown();
  }

  std::string string_property(const char* name) {
    GVariant* value = item_property(name);
    if (!value) return "";
    std::string text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return text;
  }

  // The mark's colour in the first pixmap (ARGB, network order): the
  // average green of its core, 0 (black) to 255 (white). The core is the
  // opaque pixels with no see-through one within three pixels: the halo
  // around the mark, in the other colour, is thinner.
  std::optional<int> mark_brightness() {
    GVariant* pixmaps = item_property("IconPixmap");
    if (!pixmaps || g_variant_n_children(pixmaps) == 0) {
      if (pixmaps) g_variant_unref(pixmaps);
      return std::nullopt;
    }
    gint32 width = 0;
    gint32 height = 0;
    GVariant* first = g_variant_get_child_value(pixmaps, 0);
    g_variant_get_child(first, 0, "i", &width);
    g_variant_get_child(first, 1, "i", &height);
    GVariant* bytes = g_variant_get_child_value(first, 2);
    gsize size = 0;
    const auto* argb = static_cast<const guint8*>(g_variant_get_fixed_array(bytes, &size, 1));
    const auto opaque = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < width && y < height && argb[(std::size_t(y) * width + x) * 4] > 200;
    };
    const auto in_core = [&](int x, int y) {
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
          if (!opaque(x + dx, y + dy)) return false;
      return true;
    };
    long sum = 0;
    long count = 0;
    if (size == std::size_t(width) * height * 4)
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
          if (in_core(x, y)) sum += argb[(std::size_t(y) * width + x) * 4 + 2], ++count;
    g_variant_unref(bytes);
    g_variant_unref(first);
    g_variant_unref(pixmaps);
    if (count == 0) return std::nullopt;
    return static_cast<int>(sum / count);
  }

  bool mark_is_light() { return mark_brightness().value_or(0) > 200; }
  bool mark_is_dark() { return mark_brightness().value_or(255) < 80; }

  // The themed icon that IconThemePath and IconName name, as a host finds it.
  std::string themed_icon() {
    const std::string path =
        string_property("IconThemePath") + "/hicolor/scalable/apps/" + string_property("IconName") + ".svg";
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  Portal portal_;
  guint new_icon_ = 0;
  int new_icons_ = 0;
};

TEST_P(TrayIconLook, FollowsThePortalsColourSchemeWithNewIcon) {
  // The portal says dark: a light mark, also in the themed icon.
  ASSERT_TRUE(wait_until([&] { return mark_is_light(); })) << "brightness " << mark_brightness().value_or(-1);
  EXPECT_NE(themed_icon().find("color=\"#eeeeec\""), std::string::npos) << themed_icon();
  const std::string dark_name = string_property("IconName");

  const int before = new_icons_;
  portal_.change(2);
  ASSERT_TRUE(wait_until([&] { return new_icons_ > before; })) << "no NewIcon after the scheme changed";
  EXPECT_TRUE(mark_is_dark()) << "brightness " << mark_brightness().value_or(-1);
  EXPECT_NE(themed_icon().find("color=\"#2e3436\""), std::string::npos) << themed_icon();
  // A host that keeps the picture of a name it has drawn cannot show the
  // other look's.
  EXPECT_NE(string_property("IconName"), dark_name);
}

// The tests own the desktop's names (the settings portal, the tray's
// StatusNotifierWatcher) on a bus that starts none of the machine's
// services: a portal installed here, started by an earlier test's
// application, would hold org.freedesktop.portal.Desktop before the
// stand-in, which then waits behind it for ever.
TEST(TestSessionBus, StartsNoServiceOfTheMachine) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "needs a session bus (run under scripts/with-test-services)";
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_TRUE(bus) << "the session bus cannot be reached";
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, nullptr);
  g_object_unref(bus);
  ASSERT_TRUE(reply);
  GVariantIter* names = nullptr;
  g_variant_get(reply, "(as)", &names);
  std::string activatable;
  const gchar* name = nullptr;
  while (g_variant_iter_loop(names, "&s", &name))
    if (std::string(name) != "org.freedesktop.DBus") activatable += std::string(" ") + name;
  g_variant_iter_free(names);
  g_variant_unref(reply);
  EXPECT_EQ(activatable, "") << "the bus can start these services of the machine";
}

namespace fs = std::filesystem;

// The icon theme folders of process `pid` in `runtime_dir`.
std::vector<fs::path> icon_folders_of(const fs::path& runtime_dir, pid_t pid) {
  std::vector<fs::path> found;
  std::error_code error;
  const std::string prefix = "zuna-timer-icons-" + std::to_string(pid) + "-";
  for (const auto& entry : fs::directory_iterator(runtime_dir, error))
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  return found;
}

bool present(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found;
}

void write_file(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "<svg/>";
}

struct LeftBehind {
  const char* what;
  fs::path path;
  bool kept;
};

// Each killed run leaves its icon folder in the runtime folder; the next
// start removes those that no running process holds, and touches nothing
// else there, not what a link points to.
TEST(TrayIconFolders, AStartRemovesTheFoldersOfKilledRunsAndNothingElse) {
  if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "needs a display and a session bus (run under scripts/with-test-services)";
  char runtime_pattern[] = "/tmp/zuna-runtime-XXXXXX";
  char outside_pattern[] = "/tmp/zuna-outside-XXXXXX";
  ASSERT_NE(mkdtemp(runtime_pattern), nullptr);
  ASSERT_NE(mkdtemp(outside_pattern), nullptr);
  const fs::path runtime = runtime_pattern;
  const fs::path outside = outside_pattern;
  const std::vector<std::string> env{"NO_AT_BRIDGE=1", "LSAN_OPTIONS=suppressions=" ZUNA_LSAN_SUPPRESSIONS,
                                     "XDG_RUNTIME_DIR=" + runtime.string()};

  auto killed = std::make_unique<zuna::rig::Launched>(ZUNA_TIMER_EXECUTABLE, env);
  ASSERT_TRUE(wait_until([&] { return !icon_folders_of(runtime, killed->pid()).empty(); }))
      << "the application made no icon folder";
  const fs::path killed_folder = icon_folders_of(runtime, killed->pid()).front();
  killed.reset();  // SIGKILL
  ASSERT_TRUE(present(killed_folder));

  const std::string own = std::to_string(getpid());
  const fs::path prefix = runtime / "zuna-timer-icons-";
  write_file(outside / "kept-folder" / "kept.svg");
  write_file(outside / "kept.svg");
  write_file(prefix.string() + own + "-7/hicolor/scalable/apps/x.svg");
  write_file(prefix.string() + own + "-8/hicolor/scalable/apps/x.svg");
  fs::create_directory_symlink(outside / "kept-folder", prefix.string() + "99999999-1");
  fs::create_directories(prefix.string() + "3-1");
  fs::create_symlink(outside / "kept.svg", prefix.string() + "3-1/link.svg");
  fs::create_directories(prefix.string() + "12x-1");
  fs::create_directories(prefix.string() + "1-1.old");
  write_file(prefix.string() + "4-1");
  fs::create_directories(runtime / "other-icons-5-1");
  // A folder of a process that runs (this one) holds its lock.
  const int held = open((prefix.string() + own + "-8").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  const LeftBehind cases[] = {
      {"the killed run's folder", killed_folder, false},
      {"a folder named for a running process, but unlocked", prefix.string() + own + "-7", false},
      {"a folder of ours with a link inside", prefix.string() + "3-1", false},
      {"a running process's locked folder", prefix.string() + own + "-8", true},
      {"a link with our name", prefix.string() + "99999999-1", true},
      {"the folder the link points to", outside / "kept-folder" / "kept.svg", true},
      {"the file the inner link points to", outside / "kept.svg", true},
      {"a name with a letter in the number", prefix.string() + "12x-1", true},
      {"a name with more after the number", prefix.string() + "1-1.old", true},
      {"a file with our name", prefix.string() + "4-1", true},
      {"another program's folder", runtime / "other-icons-5-1", true},
  };
  {
    zuna::rig::Launched next(ZUNA_TIMER_EXECUTABLE, env);
    ASSERT_TRUE(wait_until([&] { return !icon_folders_of(runtime, next.pid()).empty(); }))
        << "the next start made no icon folder";
    for (const LeftBehind& c : cases) EXPECT_EQ(present(c.path), c.kept) << c.what << ": " << c.path;
  }
  close(held);
  std::error_code ignored;
  fs::remove_all(runtime, ignored);
  fs::remove_all(outside, ignored);
}

INSTANTIATE_TEST_SUITE_P(Portals, TrayIconLook,
                         ::testing::Values(PortalCase{"ReadOne", true}, PortalCase{"ReadOnly", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
