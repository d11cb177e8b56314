// The real executable under the test display and session bus, with this test
// playing the desktop's StatusNotifierWatcher and its tray host.
#include <gtest/gtest.h>

#include "app_process.hpp"
#include "page_inspector.hpp"
#include "status_notifier_watcher.hpp"
#include "support/environment.hpp"
#include "support/x_keyboard.hpp"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using timer::testing::free_loopback_port;
using timer::testing::on_the_bus;
using timer::testing::PageInspector;
using timer::testing::process_on_bus;
using timer::testing::wait_until;
using timer::testing::Watcher;

struct Colour {
  int red = 0;
  int green = 0;
  int blue = 0;
  friend std::ostream& operator<<(std::ostream& out, const Colour& c) {
    return out << "rgb(" << c.red << ", " << c.green << ", " << c.blue << ")";
  }
};

// Within two steps per channel: rounding in the page's and the sheet's
// blending.
bool close_to(const Colour& a, const Colour& b) {
  return std::abs(a.red - b.red) <= 2 && std::abs(a.green - b.green) <= 2 && std::abs(a.blue - b.blue) <= 2;
}

struct XWindowState {
  bool viewable = false;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class Display {
 public:
  Display() : display_(XOpenDisplay(nullptr)) {
    // Windows of other programs may go between listing and asking; such
    // errors mean "not ours", not the end of the test.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ~Display() {
    if (display_) XCloseDisplay(display_);
  }
  ::Display* get() const { return display_; }

  // The top-level window of process `pid` with this title, if one exists.
  // Other tests may show windows on the same display at the same time.
  std::optional<XWindowState> window_of(pid_t pid, const std::string& title) {
    XSync(display_, False);
    ::Window root_return = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count);
    std::optional<XWindowState> found;
    for (unsigned i = 0; i < count && !found; ++i) {
      char* name = nullptr;
      if (XFetchName(display_, children[i], &name) && name) {
        if (title == name && pid_of(children[i]) == pid) {
          XWindowAttributes a;
          XGetWindowAttributes(display_, children[i], &a);
          found = XWindowState{a.map_state == IsViewable, a.x, a.y, a.width, a.height};
          window_ = children[i];
        }
        XFree(name);
      }
    }
    if (children) XFree(children);
    return found;
  }

  pid_t pid_of(::Window window) {
    const Atom property = XInternAtom(display_, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    pid_t pid = -1;
    if (XGetWindowProperty(display_, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining,
                           &data) == Success &&
        data && count == 1 && format == 32) {
      pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
  }

  bool popover_has_focus() {
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus != 0 && focus == window_;
  }

  // Gives the keyboard focus to a window of the test's own.
  void focus_elsewhere() {
    if (!other_) {
      other_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 600, 100, 100, 0, 0, 0);
      XMapWindow(display_, other_);
      XSync(display_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XSetInputFocus(display_, other_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

  void press(KeySym key, KeySym modifier = NoSymbol) { testing_support::press_key(display_, key, modifier); }
  void type(const std::string& letters) { testing_support::type_text(display_, letters); }
  std::optional<std::string> clipboard() {
    if (!requestor_) requestor_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    return testing_support::clipboard_text(display_, requestor_);
  }

  // The colour on the screen at a point of the popover, as a person sees it.
  Colour screen_pixel(int x, int y) {
    ::Window child = 0;
    int sx = 0;
    int sy = 0;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), x, y, &sx, &sy, &child);
    return pixel_of(DefaultRootWindow(display_), sx, sy);
  }

 private:
  Colour pixel_of(::Window window, int x, int y) {
    XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return Colour{-1, -1, -1};
    const unsigned long p = XGetPixel(image, 0, 0);
    // Xvfb's true-colour visuals, 24 and 32 bits deep alike: 8 bits a
    // channel, red highest.
    const Colour colour{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                        static_cast<int>(p & 0xff)};
    XDestroyImage(image);
    return colour;
  }

  ::Display* display_;
  ::Window window_ = 0;
  ::Window other_ = 0;
  ::Window requestor_ = 0;
};

// The test's environment with `changes` ("NAME=" alone removes NAME), the
// accessibility bridge off (it leaks when the session's accessibility bus is
// slow to start, and no test uses it) and, under the leak checker, the
// suppressions of what the desktop libraries keep until exit.
std::vector<std::string> environment_with(std::vector<std::string> changes) {
  changes.push_back("NO_AT_BRIDGE=1");
  changes.push_back("LSAN_OPTIONS=suppressions=" ZUNA_LSAN_SUPPRESSIONS);
  return timer::testing::environment_with(changes);
}

// A program started by the test, killed with it; its standard output and
// error go to a file of its own.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    char output_path[] = "/tmp/zuna-app-e2e-output.XXXXXX";
    const int output_fd = mkstemp(output_path);
    output_path_ = output_path;
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(output_fd, STDOUT_FILENO);
      dup2(output_fd, STDERR_FILENO);
      std::vector<char*> arg_pointers;
      for (auto& a : args) arg_pointers.push_back(a.data());
      arg_pointers.push_back(nullptr);
      std::vector<char*> env_pointers;
      for (auto& e : env) env_pointers.push_back(e.data());
      env_pointers.push_back(nullptr);
      execve(arg_pointers[0], arg_pointers.data(), env_pointers.data());
      _exit(127);
    }
    close(output_fd);
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    unlink(output_path_.c_str());
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool exited() {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_.has_value();
  }
  // The exit status, or -1 when it ended by a signal.
  int exit_status() const { return status_ && WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1; }
  std::string output() const {
    std::ifstream file(output_path_);
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

 private:
  pid_t pid_ = -1;
  std::string output_path_;
  std::optional<int> status_;
};

// Whether a process holds the application's name on the test's session bus.
bool an_instance_runs() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "app.zunaworks.timer"), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_object_unref(bus);
  return owned;
}

// The bus may not yet have noticed that the previous test's application
// ended; a start before that would hand over to it.
void wait_until_no_instance_runs() { ASSERT_TRUE(wait_until([] { return !an_instance_runs(); })); }

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

struct MenuEntry {
  gint32 id;
  std::string label;
  bool enabled;
  bool separator;
};

// The test plays the desktop around the application: the session bus, the
// display and, once started, the tray's StatusNotifierWatcher.
class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "needs a display and a session bus (run under scripts/with-test-services)";
    // The services are there: one that cannot be reached is a fault, not a
    // reason to skip.
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_TRUE(bus_) << "the session bus cannot be reached";
    ASSERT_TRUE(display_.get()) << "the display " << std::getenv("DISPLAY") << " cannot be opened";
  }
  // Settings of the desktop that a test gives the application.
  virtual std::vector<std::string> extra_environment() const { return {}; }

  void TearDown() override {
    if (app_ && HasFailure()) std::cerr << "the application's output:\n" << app_->output();
    app_.reset();
    watcher_.stop();
    if (bus_) g_object_unref(bus_);
  }

  void start_watcher() {
    watcher_.start(bus_);
    ASSERT_TRUE(wait_until([&] { return watcher_.owned; }));
  }

  // Arguments are not read: an unknown option changes nothing.
  void start_application(const std::vector<std::string>& changes = {}) {
    wait_until_no_instance_runs();
    std::vector<std::string> all = extra_environment();
    all.insert(all.end(), changes.begin(), changes.end());
    app_ = std::make_unique<Child>(std::vector<std::string>{ZUNA_TIMER_EXECUTABLE, "--no-such-option"},
                                   environment_with(all));
  }

  // A call to the application's tray item; an error is a failure of the
  // test unless `refused` is given to take it. The application answers from
  // its main loop, which a loaded machine may hold up for seconds while the
  // page loads: the call waits as long as a step of the test may.
  GVariant* call(const char* path, const char* interface, const char* method, GVariant* parameters,
                 bool* refused = nullptr) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, watcher_.items.at(0).c_str(), path, interface, method,
                                                  parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr, &error);
    if (!reply) {
      if (refused)
        *refused = true;
      else
        ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
    }
    return reply;
  }

  void activate(int x, int y) {
    if (GVariant* r = call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", x, y)))
      g_variant_unref(r);
  }

  std::string tooltip_title() {
    GVariant* reply = call("/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"));
    if (!reply) return "";
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    const gchar* title = nullptr;
    g_variant_get_child(boxed, 2, "&s", &title);
    std::string result = title;
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return result;
  }

  // The menu's items; `revision`, when given, receives the revision of the
  // menu they were read from.
  std::vector<MenuEntry> menu(guint32* revision = nullptr) {
    GVariant* reply = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    std::vector<MenuEntry> entries;
    if (!reply) return entries;
    if (revision) g_variant_get_child(reply, 0, "u", revision);
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      MenuEntry entry{0, "", true, false};
      g_variant_get_child(child, 0, "i", &entry.id);
      GVariant* props = g_variant_get_child_value(child, 1);
      GVariantDict dict;
      g_variant_dict_init(&dict, props);
      const gchar* text = nullptr;
      if (g_variant_dict_lookup(&dict, "label", "&s", &text)) entry.label = text;
      gboolean enabled = TRUE;
      if (g_variant_dict_lookup(&dict, "enabled", "b", &enabled)) entry.enabled = enabled;
      const gchar* type = nullptr;
      if (g_variant_dict_lookup(&dict, "type", "&s", &type)) entry.separator = std::string(type) == "separator";
      g_variant_dict_clear(&dict);
      entries.push_back(entry);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return entries;
  }

  // Clicks the last item of the menu as it is now. The page replaces the
  // menu when its texts are ready, which may come between reading the menu
  // and the click: an item that left the menu is refused, and the pick is
  // made again from the new one, as a user would.
  void click_last_menu_item() {
    bool refused = true;
    for (int attempt = 0; attempt < 3 && refused; ++attempt) {
      guint32 revision = 0;
      const auto entries = menu(&revision);
      ASSERT_FALSE(entries.empty());
      refused = false;
      if (GVariant* r = call("/MenuBar", "com.canonical.dbusmenu", "Event",
                             g_variant_new("(isvu)", entries.back().id, "clicked", g_variant_new_int32(0), 0u),
                             &refused))
        g_variant_unref(r);
      guint32 now = 0;
      if (refused) menu(&now);
      ASSERT_TRUE(!refused || now != revision) << "the click on the menu's last item was refused";
    }
    EXPECT_FALSE(refused) << "the menu was replaced under every pick";
  }

  std::optional<XWindowState> popover() { return display_.window_of(app_->pid(), "Zuna Timer"); }
  bool popover_shown() {
    auto state = popover();
    return state && state->viewable;
  }
  // A left click on the tray icon: the popover shows and takes the focus.
  void open_popover() {
    activate(960, 0);
    ASSERT_TRUE(wait_until([&] { return popover_shown(); })) << "the popover did not show";
    ASSERT_TRUE(wait_until([&] { return display_.popover_has_focus(); })) << "the popover never took the focus";
  }
  // The sign-in screen, laid out: the page has fitted the window to it (the
  // loading screen before it is less than half as high).
  void wait_for_sign_in_screen() {
    ASSERT_TRUE(wait_until([&] { return popover() && popover()->height > 200 && popover()->height != 480; }, 20000))
        << "the page never fitted the window to the sign-in screen";
  }
  bool exited() { return app_->exited(); }

  GDBusConnection* bus_ = nullptr;
  Watcher watcher_;
  Display display_;
  std::unique_ptr<Child> app_;
};

// The application started with the desktop's tray watcher already there.
class Application : public Desktop {
 protected:
  void SetUp() override {
    Desktop::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    start_watcher();
    start_application();
  }
};

TEST_F(Application, TrayPopoverAndQuitWorkOverTheDesktopsInterfaces) {
  ASSERT_TRUE(wait_until([&] { return !watcher_.items.empty(); })) << "the tray item never registered";
  EXPECT_TRUE(watcher_.items[0].starts_with("org.kde.StatusNotifierItem-")) << watcher_.items[0];
  EXPECT_EQ(tooltip_title(), "Zuna Timer");

  const auto entries = menu();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].label, "Recente projecten");
  EXPECT_FALSE(entries[0].enabled);
  EXPECT_EQ(entries[1].label, "\u2014 nog geen \u2014");
  EXPECT_FALSE(entries[1].enabled);
  EXPECT_TRUE(entries[2].separator);
  EXPECT_EQ(entries[3].label, "Toon Zuna Timer");
  EXPECT_TRUE(entries[3].enabled);
  EXPECT_EQ(entries[4].label, "Afsluiten");
  EXPECT_TRUE(entries[4].enabled);

  // The window exists from the start, hidden, before any click.
  ASSERT_TRUE(wait_until([&] { return popover().has_value(); }));
  EXPECT_FALSE(popover_shown());

  // Xvfb's one screen is 1920 x 1080 without panels: centred under the
  // click, 8 pixels below it.
  activate(960, 0);
  ASSERT_TRUE(wait_until([&] { return popover_shown(); }));
  auto state = popover();
  EXPECT_EQ(state->width, 360);
  EXPECT_EQ(state->x, 960 - 180);
  EXPECT_EQ(state->y, 8);

  activate(960, 0);
  ASSERT_TRUE(wait_until([&] { return !popover_shown(); }));

  // Near the right edge: kept 12 pixels inside.
  activate(1915, 0);
  ASSERT_TRUE(wait_until([&] { return popover_shown(); }));
  EXPECT_EQ(popover()->x, 1920 - 360 - 12);

  // A loss of focus hides it, and a click right after does nothing.
  ASSERT_TRUE(wait_until([&] { return display_.popover_has_focus(); })) << "the popover never took the focus";
  display_.focus_elsewhere();
  ASSERT_TRUE(wait_until([&] { return !popover_shown(); }));
  activate(960, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(popover_shown());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  activate(960, 0);
  EXPECT_TRUE(wait_until([&] { return popover_shown(); }));

  // The page sends the menu with its own texts: pick "quit", always the
  // last item, from the menu as it is.
  click_last_menu_item();
  ASSERT_TRUE(wait_until([&] { return exited(); })) << "quit did not end the process";
  EXPECT_EQ(app_->exit_status(), 0);
}

TEST_F(Application, EscapeHidesThePopoverAndNoKeyIsLostAfterReopening) {
  ASSERT_TRUE(wait_until([&] { return !watcher_.items.empty(); }));
  open_popover();
  wait_for_sign_in_screen();
  display_.press(XK_Tab);  // into the e-mail field
  display_.type("ab");
  display_.press(XK_Escape);
  ASSERT_TRUE(wait_until([&] { return !popover_shown(); })) << "Escape did not hide the popover";

  open_popover();
  display_.type("cd");
  display_.press(XK_a, XK_Control_L);
  display_.press(XK_c, XK_Control_L);
  std::optional<std::string> copied;
  EXPECT_TRUE(wait_until([&] { return (copied = display_.clipboard()) == "abcd"; }))
      << "the field holds " << copied.value_or("nothing");

  display_.press(XK_Escape);
  ASSERT_TRUE(wait_until([&] { return !popover_shown(); })) << "Escape did not hide the popover";
  // The first key after reopening is Escape itself: one press hides it.
  open_popover();
  display_.press(XK_Escape);
  EXPECT_TRUE(wait_until([&] { return !popover_shown(); })) << "the first Escape after reopening was lost";
}

TEST_F(Application, WithoutACompositorThePopoversCornersAreNotBlack) {
  ASSERT_TRUE(wait_until([&] { return !watcher_.items.empty(); }));
  open_popover();
  wait_for_sign_in_screen();
  const XWindowState state = *popover();
  const Colour black{0, 0, 0};
  // The page is drawn: its background shows left of its content.
  ASSERT_TRUE(wait_until([&] { return !close_to(display_.screen_pixel(6, state.height / 2), black); }));
  for (const auto& [x, y] : {std::pair{0, 0}, {state.width - 1, 0}, {0, state.height - 1},
                             {state.width - 1, state.height - 1}}) {
    const Colour seen = display_.screen_pixel(x, y);
    EXPECT_FALSE(close_to(seen, black)) << "corner " << x << ", " << y << " is " << seen;
  }
}

// The application with the web engine's inspector on a port of its own: the
// test calls the host from the page as the page itself does.
class InspectedApplication : public Application {
 protected:
  std::vector<std::string> extra_environment() const override {
    return {"WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:" + std::to_string(port_)};
  }

  // `update_tray` with these arguments, invoked by the page; true once the
  // host has answered it with success.
  bool update_tray_from_page(const nlohmann::json& arguments) {
    page_.evaluate("window.trayAnswer = undefined; window.__ZUNA_SHELL__.invoke('update_tray', " + arguments.dump() +
                   ").then(() => { window.trayAnswer = 'done'; }, (e) => { window.trayAnswer = String(e); }); true");
    std::optional<nlohmann::json> answer;
    wait_until([&] { return (answer = page_.evaluate("window.trayAnswer")) && answer->is_string(); });
    return answer && *answer == "done";
  }

  const int port_ = free_loopback_port();
  PageInspector page_{port_};
};

// The signed-out menu's texts as the tray shows them, with the recent
// projects given: the arguments of an update that keeps those texts.
nlohmann::json signed_out_tray(const std::vector<MenuEntry>& shown, const nlohmann::json& projects) {
  return {{"projects", projects},
          {"running", nullptr},
          {"labels",
           {{"recent_header", shown.at(0).label},
            {"no_recent", shown.at(1).label},
            {"show", shown.at(3).label},
            {"quit", shown.at(4).label}}}};
}

// An update of the menu while the panel shows it, as each opening of the
// popover makes: what the panel read before still picks, and every item
// that stays keeps its id.
struct MenuUpdate {
  const char* name;
  nlohmann::json before;  // the recent projects before the update
  nlohmann::json after;   // and with it
};
void PrintTo(const MenuUpdate& update, std::ostream* out) { *out << update.name; }

class TrayMenuUpdate : public InspectedApplication, public ::testing::WithParamInterface<MenuUpdate> {
 protected:
  // The texts of the menu with `projects`, in order; a separator as "".
  static std::vector<std::string> texts_with(const std::vector<MenuEntry>& shown, const nlohmann::json& projects) {
    std::vector<std::string> texts{shown.at(0).label};
    for (const auto& project : projects) texts.push_back("\u25B6 " + project["name"].get<std::string>());
    if (projects.empty()) texts.push_back(shown.at(1).label);
    texts.insert(texts.end(), {"", shown.at(3).label, shown.at(4).label});  // the separator, show and quit
    return texts;
  }
};

std::vector<std::string> texts_of(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> texts;
  for (const MenuEntry& entry : entries) texts.push_back(entry.label);
  return texts;
}

TEST_P(TrayMenuUpdate, APickWithTheIdsReadBeforeTheUpdateStillActs) {
  ASSERT_TRUE(wait_until([&] { return !watcher_.items.empty(); })) << "the tray item never registered";
  ASSERT_TRUE(page_.connect()) << "the page never loaded";
  // The sign-in screen: the page has sent its menu texts.
  open_popover();
  wait_for_sign_in_screen();
  const auto signed_out = menu();
  ASSERT_EQ(signed_out.size(), 5u);
  ASSERT_TRUE(update_tray_from_page(signed_out_tray(signed_out, GetParam().before)));

  guint32 revision_before = 0;
  const auto before = menu(&revision_before);
  ASSERT_TRUE(update_tray_from_page(signed_out_tray(signed_out, GetParam().after)));
  guint32 revision_after = 0;
  const auto after = menu(&revision_after);
  EXPECT_EQ(texts_of(after), texts_with(signed_out, GetParam().after));
  if (GetParam().before == GetParam().after) {
    EXPECT_EQ(revision_after, revision_before) << "the layout changed";
  }
  for (const MenuEntry& stayed : after) {
    for (const MenuEntry& shown : before) {
      if (shown.label == stayed.label) {
        EXPECT_EQ(stayed.id, shown.id) << "\"" << stayed.label << "\"";
      }
    }
  }

  bool refused = false;
  if (GVariant* r = call("/MenuBar", "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", before.back().id, "clicked", g_variant_new_int32(0), 0u), &refused))
    g_variant_unref(r);
  EXPECT_FALSE(refused) << "the pick of quit from the menu read before the update was refused";
  ASSERT_TRUE(wait_until([&] { return exited(); })) << "quit did not end the process";
  EXPECT_EQ(app_->exit_status(), 0);
}

const nlohmann::json project_one = {{"id", "p-1"}, {"name", "Project One"}};
const nlohmann::json project_two = {{"id", "p-2"}, {"name", "Project Two"}};

INSTANTIATE_TEST_SUITE_P(
    Updates, TrayMenuUpdate,
    ::testing::Values(MenuUpdate{"NothingChanged", nlohmann::json::array(), nlohmann::json::array()},
                      MenuUpdate{"ARecentProjectCame", nlohmann::json::array(), nlohmann::json::array({project_one})},
                      MenuUpdate{"TheRecentProjectsSwapped", nlohmann::json::array({project_one, project_two}),
                                 nlohmann::json::array({project_two, project_one})}),
    [](const auto& info) { return std::string(info.param.name); });

// The desktop's light or dark look, and the colour that the page's
// background gives the popover in that look where nothing else is drawn.
struct Look {
  const char* name;
  std::vector<std::string> environment;
  Colour background;
};
void PrintTo(const Look& look, std::ostream* out) { *out << look.name; }

class PopoverLook : public Application, public ::testing::WithParamInterface<Look> {
 protected:
  std::vector<std::string> extra_environment() const override { return GetParam().environment; }
};

TEST_P(PopoverLook, ThePopoverShowsThePagesBackgroundInItsLook) {
  ASSERT_TRUE(wait_until([&] { return !watcher_.items.empty(); }));
  open_popover();
  wait_for_sign_in_screen();
  // Left of the content, half-way down: the page's background alone.
  Colour seen;
  EXPECT_TRUE(wait_until([&] {
    seen = display_.screen_pixel(6, popover()->height / 2);
    return close_to(seen, GetParam().background);
  })) << "the popover shows " << seen << " instead of " << GetParam().background;
}

INSTANTIATE_TEST_SUITE_P(Looks, PopoverLook,
                         ::testing::Values(Look{"light", {}, {250, 250, 252}},
                                           Look{"dark", {"GTK_THEME=Adwaita:dark"}, {40, 40, 44}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the executable to its end with `changes` made to the test's
// environment ("NAME=" alone removes NAME); gives its exit status (-1 when it
// ended by a signal or did not end in time) and what it wrote to standard
// error.
std::pair<int, std::string> run_to_exit(const std::vector<std::string>& changes) {
  wait_until_no_instance_runs();
  Child app({ZUNA_TIMER_EXECUTABLE}, environment_with(changes));
  const bool ended = wait_until([&] { return app.exited(); }, 30000);
  return {ended ? app.exit_status() : -1, app.output()};
}

// Whatever the application's watcher calls this process has sent before now
// has been handled.
void drain_bus(GDBusConnection* bus) {
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST_F(Application, ASecondStartShowsTheFirstsPopoverAndEndsWithoutAnIconOrStoredData) {
  ASSERT_TRUE(wait_until([&] { return !watcher_.items.empty(); })) << "the tray item never registered";
  ASSERT_TRUE(wait_until([&] { return popover().has_value(); }));
  ASSERT_FALSE(popover_shown());

  // The second start gets data directories of its own: whatever it stored
  // would show up there.
  const auto scratch = std::filesystem::temp_directory_path() / ("zuna-second-start-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch / "data");
  std::filesystem::create_directories(scratch / "cache");
  Child second({ZUNA_TIMER_EXECUTABLE},
               environment_with({"XDG_DATA_HOME=" + (scratch / "data").string(),
                                 "XDG_CACHE_HOME=" + (scratch / "cache").string()}));
  EXPECT_TRUE(wait_until([&] { return second.exited(); }, 30000)) << "the second start did not end";
  EXPECT_EQ(second.exit_status(), 0) << second.output();
  EXPECT_TRUE(wait_until([&] { return popover_shown(); })) << "the first did not show its popover";

  drain_bus(bus_);
  EXPECT_EQ(watcher_.items.size(), 1u) << "a second tray item registered";
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "data"));
  EXPECT_TRUE(std::filesystem::is_empty(scratch / "cache"));
  EXPECT_FALSE(exited()) << "the first instance ended";
  std::filesystem::remove_all(scratch);
}

class SecondStartTiming;

// A second start at a moment when the first instance cannot simply take it
// over: what the first is made to do before it, and how the second ends (not
// at all when it is to be the one instance afterwards; otherwise the first
// is).
struct Timing {
  const char* name;
  std::function<void(SecondStartTiming&)> bring_first;
  std::optional<int> second_exit_status;
  const char* second_says;  // on standard error
  std::function<void(SecondStartTiming&)> release_first;
};

void PrintTo(const Timing& timing, std::ostream* out) { *out << timing.name; }

class SecondStartTiming : public Application, public ::testing::WithParamInterface<Timing> {
 public:
  using Desktop::app_;
  using Desktop::bus_;
  using Desktop::click_last_menu_item;
  using Desktop::exited;

  void start_second() {
    second_ = std::make_unique<Child>(std::vector<std::string>{ZUNA_TIMER_EXECUTABLE}, environment_with({}));
  }
  // The process that holds the application's name on the session bus: the
  // one instance, as the desktop sees it (besides the tray's items).
  std::optional<pid_t> name_holder() { return process_on_bus(bus_, "app.zunaworks.timer"); }
  bool menu_exported() {
    bool refused = false;
    if (GVariant* layout = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &refused))
      g_variant_unref(layout);
    return !refused;
  }
  bool first_tray_item_gone() { return !process_on_bus(bus_, watcher_.items.at(0)); }

  std::unique_ptr<Child> second_;
  std::optional<timer::testing::StoppedProcesses> first_engine_;
};

const Timing timings[] = {
    // Busy for a moment (a keyring prompt holds its main loop, or the
    // machine is loaded): the second start waits for its answer and hands
    // over.
    {"FirstHeldUpForAMoment",
     [](SecondStartTiming& test) {
       kill(test.app_->pid(), SIGSTOP);
       test.start_second();
       ASSERT_TRUE(wait_until([&] { return on_the_bus(test.bus_, test.second_->pid()); }));
       kill(test.app_->pid(), SIGCONT);
     },
     0, "", [](SecondStartTiming&) {}},
    // Not answering at all: the second start must not become an instance
    // beside it, on the same storage and keyring.
    {"FirstNotAnswering",
     [](SecondStartTiming& test) {
       kill(test.app_->pid(), SIGSTOP);
       test.start_second();
     },
     101, "holds app.zunaworks.timer on the session bus but does not answer",
     [](SecondStartTiming& test) { kill(test.app_->pid(), SIGCONT); }},
    // Quit, and still waiting for its web engine to end: a start then must
    // not hand over to the instance that is going, which would leave none.
    {"FirstQuittingWhileItsWebEngineEnds",
     [](SecondStartTiming& test) {
       ASSERT_TRUE(wait_until([&] { return test.menu_exported(); })) << "the tray menu was never exported";
       const auto engine = timer::testing::web_engine_processes_of(test.app_->pid());
       ASSERT_FALSE(engine.empty());
       test.first_engine_.emplace(engine);
       test.click_last_menu_item();
       ASSERT_TRUE(wait_until([&] { return test.first_tray_item_gone(); })) << "the quit did not begin";
       ASSERT_FALSE(test.exited()) << "the first ended without waiting for its web engine";
       test.start_second();
     },
     std::nullopt, "",
     [](SecondStartTiming& test) {
       test.first_engine_->resume();
       EXPECT_TRUE(wait_until([&] { return test.exited(); })) << "the first did not end";
       EXPECT_EQ(test.app_->exit_status(), 0);
     }},
};

TEST_P(SecondStartTiming, LeavesExactlyOneInstance) {
  const Timing& timing = GetParam();
  ASSERT_TRUE(wait_until([&] { return !watcher_.items.empty(); })) << "the tray item never registered";
  ASSERT_TRUE(wait_until([&] { return popover().has_value(); })) << "the popover window was never made";
  const pid_t first = app_->pid();

  timing.bring_first(*this);
  if (HasFatalFailure()) return;
  const pid_t second = second_->pid();
  if (!timing.second_exit_status) {
    ASSERT_TRUE(wait_until([&] { return watcher_.items.size() == 2 || second_->exited(); }, 60000))
        << "the second start registered no tray item";
    EXPECT_FALSE(second_->exited()) << "the second start ended with " << second_->exit_status() << ":\n"
                                    << second_->output();
  } else {
    // Waiting for an answer takes as long as the bus lets a call wait.
    ASSERT_TRUE(wait_until([&] { return second_->exited(); }, 60000)) << "the second start did not end";
    EXPECT_EQ(second_->exit_status(), timing.second_exit_status) << second_->output();
  }
  EXPECT_NE(second_->output().find(timing.second_says), std::string::npos) << second_->output();
  timing.release_first(*this);

  const pid_t instance = timing.second_exit_status ? first : second;
  EXPECT_EQ(name_holder(), instance);
  drain_bus(bus_);
  EXPECT_EQ(watcher_.processes_with_items(), std::vector<pid_t>{instance});
  if (instance == first) {
    EXPECT_FALSE(exited()) << "the first instance ended";
    EXPECT_EQ(tooltip_title(), "Zuna Timer") << "the first instance does not answer its tray host";
  }
}

INSTANTIATE_TEST_SUITE_P(Timings, SecondStartTiming, ::testing::ValuesIn(timings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Application, TheRunScriptSaysWhereTheIconIsOnceTheTrayHostListsIt) {
  Child announcer({ZUNA_SCRIPTS_DIR "/announce-tray-icon", std::to_string(app_->pid())}, environment_with({}));
  ASSERT_TRUE(wait_until([&] { return announcer.exited(); }, 30000)) << announcer.output();
  EXPECT_EQ(announcer.exit_status(), 0);
  EXPECT_FALSE(watcher_.items.empty());
  const std::string said = announcer.output();
  EXPECT_EQ(occurrences(said, "\n"), 1u) << said;
  EXPECT_NE(said.find("Zuna Timer is in the tray"), std::string::npos) << said;
  EXPECT_NE(said.find("demo@zuna.test / demo-password"), std::string::npos) << said;
}

TEST_F(Desktop, WithoutATrayHostTheIconSaysOnceThatItWaitsAndRegistersWhenOneStarts) {
  const std::string waiting = "The tray icon is waiting for a tray host: no StatusNotifierWatcher on the session bus";
  start_application();
  ASSERT_TRUE(wait_until([&] { return app_->output().find(waiting) != std::string::npos; }))
      << "nothing said that the icon waits for a tray host";

  start_watcher();
  ASSERT_TRUE(wait_until([&] { return !watcher_.items.empty(); })) << "the tray item never registered";
  EXPECT_EQ(tooltip_title(), "Zuna Timer");
  drain_bus(bus_);
  EXPECT_EQ(occurrences(app_->output(), waiting), 1u);
}

// A headless Wayland compositor of the test's own, with its socket in the
// session's runtime directory.
class Compositor {
 public:
  Compositor() : socket_("zuna-test-wayland-" + std::to_string(getpid())) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime) return;
    socket_path_ = std::filesystem::path(runtime) / socket_;
    weston_ = std::make_unique<Child>(
        std::vector<std::string>{"/usr/bin/weston", "--backend=headless-backend.so", "--socket=" + socket_,
                                 "--idle-time=0", "--no-config"},
        environment_with({"DISPLAY=", "WAYLAND_DISPLAY="}));
  }
  bool ready() {
    return weston_ && wait_until([&] { return std::filesystem::exists(socket_path_) || weston_->exited(); }) &&
           !weston_->exited();
  }
  const std::string& socket() const { return socket_; }
  std::string log() const { return weston_ ? weston_->output() : "no XDG_RUNTIME_DIR"; }

 private:
  std::string socket_;
  std::filesystem::path socket_path_;
  std::unique_ptr<Child> weston_;
};

// GTK would take the Wayland display when it may: there the popover could
// not be placed under the icon, kept above or kept out of the task bar.
TEST_F(Desktop, InsideAWaylandSessionTheApplicationUsesTheXDisplayOrEndsWith101WithoutOne) {
  Compositor compositor;
  ASSERT_TRUE(compositor.ready()) << "weston did not start: " << compositor.log();
  start_watcher();

  struct Case {
    const char* session;
    bool with_x_display;
  };
  for (const Case& c : {Case{"Wayland with an X display", true}, Case{"Wayland alone", false}}) {
    SCOPED_TRACE(c.session);
    if (c.with_x_display) {
      watcher_.items.clear();
      start_application({"WAYLAND_DISPLAY=" + compositor.socket()});
      ASSERT_TRUE(wait_until([&] { return !watcher_.items.empty(); })) << "the tray item never registered";
      EXPECT_TRUE(wait_until([&] { return popover().has_value(); })) << "no window on the X display";
      app_.reset();
    } else {
      const auto [status, err] = run_to_exit({"WAYLAND_DISPLAY=" + compositor.socket(), "DISPLAY="});
      EXPECT_EQ(status, 101);
      EXPECT_NE(err.find("error while running the zuna shell application: cannot open the display"),
                std::string::npos)
          << err;
    }
  }
}

TEST(StartupFailure, WithoutADisplayTheApplicationCannotBeBuiltAndEndsWith101) {
  const auto [status, err] = run_to_exit({"DISPLAY=", "WAYLAND_DISPLAY="});
  EXPECT_EQ(status, 101);
  EXPECT_NE(err.find("error while running the zuna shell application: cannot open the display"), std::string::npos)
      << err;
}

TEST(StartupFailure, ATrayIconThatCannotBeMadeFailsTheSetup) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under scripts/with-test-services)";
  const auto [status, err] = run_to_exit({"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zuna-test-bus"});
  EXPECT_NE(status, 0);
  EXPECT_NE(err.find("Failed to setup app: no session bus for the tray icon"), std::string::npos) << err;
}

// The tests' programs come and go on one display. One that connects just as
// the last other client has left must be let in all the same.
TEST(TestDisplay, LetsAConnectionInRightAfterTheLastOneLeft) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under scripts/with-test-services)";
  int refused = 0;
  for (int i = 0; i < 100; ++i) {
    if (::Display* display = XOpenDisplay(nullptr))
      XCloseDisplay(display);
    else
      ++refused;
  }
  EXPECT_EQ(refused, 0) << "of 100 connections";
}

}  // namespace
