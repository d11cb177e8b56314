// The application on a desktop, measured beside Debian's Chromium showing the
// same page: memory of each process tree, start-up to a registered tray item
// beside a minimal tray program, click to popover shown and drawn, idle
// processor use signed out and hidden, and memory growth with a running
// stopwatch. This process plays the tray host (the StatusNotifierWatcher) and
// the user (X input through XTEST). Run it through scripts/bench-desktop,
// which builds everything, starts the local service and a page server, and
// gives it a private display, session bus and keyring.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "process_tree.hpp"
#include "status_notifier_watcher.hpp"
#include "support/x_keyboard.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// NaN marks a measurement that failed or timed out; median skips it and Figures::add prints it as
// "failed".
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Uses the steady clock, so a change of the wall clock during a run does not shift any figure.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The /proc readings are in KiB; for example, 1536 KiB gives 1.5 MiB.
double mib(long kib) { return kib / 1024.0; }

// Takes the vector by value because it filters and sorts its own copy.
double median(std::vector<double> values) {
  // Dropping NaN first means one timed-out run does not spoil the median of the others; if every
  // run failed, the result is NaN.
  std::erase_if(values, [](double v) { return std::isnan(v); });
  if (values.empty()) return nan;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  // An even count averages the two middle values: {3, 1, 4, 2} sorts to {1, 2, 3, 4}, mid is 2,
  // and the result is (2 + 3) / 2 = 2.5.
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// parse has no key for email or password, so the defaults here are always what start_stopwatch
// types into the popover.
struct Options {
  std::string app;
  std::string tray_item;
  std::string page_url;
  std::string log = "/dev/null";
  std::string email = "demo@zuna.test";
  std::string password = "demo-password";
  int runs = 7;
  int idle_seconds = 60;
  int growth_seconds = 300;
};

// Every argument must have the form --key=value. A bare flag, a missing '=' or an unknown key
// returns nullopt, which main turns into the usage text.
std::optional<Options> parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    if (!arg.starts_with("--") || eq == std::string::npos) return std::nullopt;
    // For "--runs=3", eq is 6, so substr(2, 4) gives the key "runs" and substr(7) gives the value
    // "3".
    const std::string key = arg.substr(2, eq - 2);
    const std::string value = arg.substr(eq + 1);
    // std::stoi throws on a value that is not a number, rather than returning nullopt.
    if (key == "app") options.app = value;
    else if (key == "tray-item") options.tray_item = value;
    else if (key == "page-url") options.page_url = value;
    else if (key == "log") options.log = value;
    else if (key == "runs") options.runs = std::stoi(value);
    else if (key == "idle-seconds") options.idle_seconds = std::stoi(value);
    else if (key == "growth-seconds") options.growth_seconds = std::stoi(value);
    else return std::nullopt;
  }
  // The three paths have no default, so each of them is required.
  if (options.app.empty() || options.tray_item.empty() || options.page_url.empty()) return std::nullopt;
  return options;
}

// ---- Child processes: each in a group of its own, so that stopping it stops
// the helper processes it started too.

pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The child leads a new process group whose id equals its pid, so kill(-pid) in stop reaches
    // it and every helper it starts.
    setpgid(0, 0);
    // The kernel kills the child if this benchmark dies, so no measured program outlives an
    // aborted run.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The log is opened for appending, so all runs accumulate in one file. If it cannot be opened,
    // the child keeps this process's output.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out >= 0) {
      dup2(out, STDOUT_FILENO);
      dup2(out, STDERR_FILENO);
    }
    std::vector<char*> args;
    // execv needs a null-terminated array of char*. The strings stay alive because argv outlives
    // the call, and argv[0] must be a path because execv does not search PATH.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // This is reached only when execv fails. _exit skips the atexit handlers and the stdio buffers
    // that fork copied from the parent.
    _exit(127);
  }
  // The parent sets the group too, so the group exists whichever process runs first, before stop
  // can send kill(-pid).
  setpgid(pid, pid);
  return pid;
}

void stop(pid_t pid) {
  // SIGTERM goes to the whole group first. waitpid is then polled every 5 ms, and SIGKILL follows
  // after 10 s if the leader has not exited.
  kill(-pid, SIGTERM);
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (Clock::now() > end) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(-pid, SIGKILL);  // helpers that outlived their parent
}

// Waits until the tree has used less than 10 ms of processor time in one
// second: the page has loaded and settled. False after `timeout_s`.
bool wait_quiet(pid_t root, int timeout_s = 30) {
  // A tree that never settles returns false after timeout_s, and callers only report that case.
  const auto end = Clock::now() + std::chrono::seconds(timeout_s);
  const auto run_seconds = [root] {
    double total = 0;
    // Sums processor time over every process that bench::tree_cpu_use finds under root at the
    // moment of the call.
    for (const auto& [pid, use] : bench::tree_cpu_use(root)) total += use.run_seconds();
    return total;
  };
  double before = run_seconds();
  while (Clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double now = run_seconds();
    // For example, totals of 12.345 s and then 12.351 s a second later differ by 6 ms, which is
    // under 10 ms, so the tree counts as quiet.
    if (now - before < 0.010) return true;
    before = now;
  }
  return false;
}

// ---- The session bus: this process is the tray host.

class TrayHost {
 public:
  // Gets the session bus synchronously, starts the watcher on it, and runs the main context for up
  // to 10 s until the watcher reports owned. The constructor returns even if that never happens.
  TrayHost() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    watcher_.start(bus_);
    iterate_until([this] { return watcher_.owned; }, 10000);
  }
  ~TrayHost() {
    // The watcher is stopped before the bus reference that it was started on is released.
    watcher_.stop();
    g_object_unref(bus_);
  }

  // Clears earlier registrations, so the next wait_for_item waits for a new process's item instead
  // of returning at once for a stopped one.
  void forget_items() { watcher_.items.clear(); }

  // Runs the main context until an item has registered; false on time-out.
  bool wait_for_item(int timeout_ms = 30000) {
    return iterate_until([this] { return !watcher_.items.empty(); }, timeout_ms);
  }

  // A left click on the item, as a tray host reports it.
  void activate() { call("Activate", g_variant_new("(ii)", 960, 12)); }

  std::string tooltip_title() {
    // Properties.Get replies with (v); the variant holds a struct whose third child is read as the
    // title. An empty string comes back when no item is registered or the call fails.
    GVariant* reply = call("org.freedesktop.DBus.Properties.Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"));
    if (!reply) return "";
    GVariant* boxed = nullptr;
    g_variant_get(reply, "(v)", &boxed);
    const gchar* title = nullptr;
    // "&s" borrows the string from boxed, so it is copied into text before boxed is unreferenced.
    g_variant_get_child(boxed, 2, "&s", &title);
    std::string text = title ? title : "";
    g_variant_unref(boxed);
    g_variant_unref(reply);
    return text;
  }

 private:
  static bool iterate_until(const std::function<bool()>& done, int timeout_ms) {
    bool timed_out = false;
    // The comma operator sets the flag and then returns G_SOURCE_REMOVE, so the source removes
    // itself after firing once. Because the timer fires, the blocking iteration below cannot wait
    // forever.
    const guint timer = g_timeout_add(
        timeout_ms, [](gpointer flag) { return *static_cast<bool*>(flag) = true, G_SOURCE_REMOVE; }, &timed_out);
    while (!done() && !timed_out) g_main_context_iteration(nullptr, TRUE);
    // The timer is removed only when it has not fired. This keeps it from later writing into
    // timed_out after this stack frame is gone.
    if (!timed_out) g_source_remove(timer);
    // done is checked again, so a condition met on the last iteration counts as success even when
    // the time-out fired in the same pass.
    return done();
  }

  GVariant* call(const std::string& method, GVariant* parameters) {
    if (watcher_.items.empty()) return nullptr;
    // A name such as "org.freedesktop.DBus.Properties.Get" is split into interface and method: the
    // interface is 31 characters, and +1 skips the dot, leaving "Get". Other names go to the
    // StatusNotifierItem interface.
    const bool property = method.starts_with("org.freedesktop.DBus.Properties.");
    const std::string interface = property ? "org.freedesktop.DBus.Properties" : "org.kde.StatusNotifierItem";
    const std::string name = property ? method.substr(interface.size() + 1) : method;
    // Always addresses the first registered item at /StatusNotifierItem, with a 5 s limit. The
    // reply is the caller's to unref.
    return g_dbus_connection_call_sync(bus_, watcher_.items.front().c_str(), "/StatusNotifierItem", interface.c_str(),
                                       name.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                       nullptr);
  }

  GDBusConnection* bus_;
  timer::testing::Watcher watcher_;
};

// ---- The display: window maps, pixel reads and synthetic input.

int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Channels are scaled to 0–255 by read_pixels, whatever the visual's depth.
struct Rgb {
  int r, g, b;
};

class Screen {
 public:
  Screen() : display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    // X errors are ignored process-wide, so a query on a window that has vanished fails quietly
    // instead of ending the program.
    XSetErrorHandler(ignore_x_error);
    root_ = DefaultRootWindow(display_);
    wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
    // SubstructureNotify on the root delivers MapNotify and UnmapNotify for top-level windows,
    // which wait_for_map reads.
    XSelectInput(display_, root_, SubstructureNotifyMask);
  }
  ~Screen() {
    if (display_) XCloseDisplay(display_);
  }
  bool open() const { return display_ != nullptr; }

  // Drops the events seen so far: what follows is caused by the next action.
  void forget_events() {
    // XSync first, so events caused by requests already sent are queued and then discarded with
    // the rest.
    XSync(display_, False);
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  // The next top-level window of `pid` that is mapped (or unmapped).
  Window wait_for_map(pid_t pid, int timeout_ms, bool mapped = true) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const int wanted = mapped ? MapNotify : UnmapNotify;
    while (Clock::now() < end) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        // The window is read through the union member that matches the wanted type. Events of any
        // other type are then rejected by the type test.
        const Window window = mapped ? event.xmap.window : event.xunmap.window;
        // Only windows wider than 50 pixels count, so small windows of the same process are
        // skipped. A window without _NET_WM_PID has pid 0 and never matches.
        if (event.type == wanted && pid_of(window) == pid && width_of(window) > 50) return window;
      }
      // Waits at most 10 ms for input, so the deadline is checked even when no events arrive.
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, 10);
    }
    return 0;
  }

  // Reads the window's pixels as fast as the server answers until the page
  // is drawn: at least 16 colours inside a margin that skips the rounded
  // corners. A plain sheet or an empty window has one or two.
  double wait_for_content(Window window, Clock::time_point since, int timeout_ms = 5000) {
    // Reads the window repeatedly with no sleep. The time returned counts from since, such as the
    // click, not from the map.
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end)
      if (distinct_colours(window) >= 16) return ms_since(since);
    return nan;
  }

  int distinct_colours(Window window) {
    std::set<unsigned long> colours;
    // A margin of 16 leaves a 16-pixel border out on every side. Colours are compared as raw pixel
    // values.
    read_pixels(window, [&](int, int, unsigned long pixel, Rgb) { colours.insert(pixel); }, 16);
    return static_cast<int>(colours.size());
  }

  // The middle of the largest band of the page's accent colour: its
  // primary button.
  std::optional<std::pair<int, int>> accent_button(Window window) {
    std::vector<std::vector<int>> row_xs;
    // Rows are grown on demand, so row_xs[y] lists, in x order, the pixels in row y that lie
    // within 15 of the target on each channel.
    read_pixels(window, [&](int x, int y, unsigned long, Rgb c) {
      if (static_cast<int>(row_xs.size()) <= y) row_xs.resize(y + 1);
      if (std::abs(c.r - 10) < 16 && std::abs(c.g - 132) < 16 && std::abs(c.b - 255) < 16) row_xs[y].push_back(x);
    });
    int best_top = -1, best_rows = 0;
    // The loop runs one row past the end, so a band that reaches the bottom row is still closed
    // and measured.
    for (int y = 0, top = -1; y <= static_cast<int>(row_xs.size()); ++y) {
      // A row belongs to a band only when it has at least 150 matching pixels.
      const bool full = y < static_cast<int>(row_xs.size()) && row_xs[y].size() >= 150;
      if (full && top < 0) top = y;
      if (!full && top >= 0) {
        // For example, full rows 200 to 239 close at y = 240 as a 40-row band, which replaces the
        // best band if that one was shorter.
        if (y - top > best_rows) best_top = top, best_rows = y - top;
        top = -1;
      }
    }
    // A band under 10 rows is not taken for a button, and nullopt is returned.
    if (best_rows < 10) return std::nullopt;
    const auto& middle = row_xs[best_top + best_rows / 2];
    // In the 40-row example, the middle row is 220, and x is halfway between that row's first and
    // last matching pixels. Both values are window coordinates.
    return std::pair{(middle.front() + middle.back()) / 2, best_top + best_rows / 2};
  }

  int height_of(Window window) {
    XWindowAttributes attributes{};
    // Returns 0 when the window can no longer be queried.
    return XGetWindowAttributes(display_, window, &attributes) ? attributes.height : 0;
  }

  void click(Window window, int x, int y) {
    int screen_x = 0, screen_y = 0;
    Window child = 0;
    // Converts window coordinates to root coordinates, because XTEST moves the pointer in screen
    // space.
    XTranslateCoordinates(display_, window, root_, x, y, &screen_x, &screen_y, &child);
    XTestFakeMotionEvent(display_, -1, screen_x, screen_y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    // Press and release of button 1 are flushed and processed by the server before click returns.
    XSync(display_, False);
  }

  // Key presses and typing go through the shared testing_support helpers on the same display
  // connection.
  void key(KeySym symbol) { testing_support::press_key(display_, symbol); }
  void type(const std::string& text) { testing_support::type_text(display_, text); }

 private:
  long pid_of(Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    // Asks for one 32-bit CARDINAL. Xlib hands format-32 data back as an array of long, hence the
    // long read.
    if (XGetWindowProperty(display_, window, wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1 && format == 32)
      pid = *reinterpret_cast<long*>(data);
    // Xlib can allocate data even when the checks fail, so it is freed in every case.
    if (data) XFree(data);
    return pid;
  }

  int width_of(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) ? attributes.width : 0;
  }

  void read_pixels(Window window, const std::function<void(int, int, unsigned long, Rgb)>& visit, int margin = 0) {
    XWindowAttributes attributes{};
    // Windows that are not viewable are skipped, because XGetImage on them would fail.
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) return;
    XImage* image = XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return;
    // Isolates the mask's bits, shifts them down and scales them to 0–255. With a 5-bit mask
    // 0xF800 and field value 31, the result is 31 * 255 / 31 = 255.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
      return static_cast<int>((pixel & mask) >> std::countr_zero(mask)) * 255 /
             static_cast<int>(mask >> std::countr_zero(mask));
    };
    // The margin trims each of the four edges, so a window no larger than twice the margin is
    // visited at no pixel.
    for (int y = margin; y < image->height - margin; ++y)
      for (int x = margin; x < image->width - margin; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        visit(x, y, pixel,
              Rgb{channel(pixel, image->red_mask), channel(pixel, image->green_mask), channel(pixel, image->blue_mask)});
      }
    XDestroyImage(image);
  }

  // Owned by Screen and closed in its destructor; it is null when the display could not be opened.
  Display* display_;
  Window root_ = 0;
  Atom wm_pid_ = 0;
};

// ---- The measurements.

struct Open {
  // Both times stay NaN when the popover never maps, and window then stays 0.
  double mapped_ms = nan;
  double drawn_ms = nan;
  Window window = 0;
};

Open open_popover(TrayHost& tray, Screen& screen, pid_t app) {
  // Events already queued are dropped before the click, so wait_for_map sees only the map that
  // this Activate causes.
  screen.forget_events();
  const auto clicked = Clock::now();
  tray.activate();
  Open open;
  open.window = screen.wait_for_map(app, 5000);
  if (!open.window) return open;
  open.mapped_ms = ms_since(clicked);
  // drawn_ms also counts from the click, so it includes the mapping time.
  open.drawn_ms = screen.wait_for_content(open.window, clicked);
  return open;
}

bool close_popover(TrayHost& tray, Screen& screen, pid_t app) {
  screen.forget_events();
  // The same Activate call closes an open popover. The result is true once its UnmapNotify arrives
  // within 5 s.
  tray.activate();
  return screen.wait_for_map(app, 5000, false) != 0;
}

struct TreeMemory {
  long pss_kib = 0;
  long private_kib = 0;  // Private_Clean + Private_Dirty: pages no other process maps
};

// Prints the memory of each process of the tree, the median of five readings
// a second apart (garbage collection moves it), and returns the totals.
TreeMemory print_tree_memory(const char* title, pid_t root) {
  // Keyed by pid. A process that appears in only some rounds has fewer readings, and its median
  // uses those it has.
  std::map<pid_t, std::pair<std::vector<double>, std::vector<double>>> readings;  // PSS, private
  for (int i = 0; i < 5; ++i) {
    // Sleeps between rounds only, so five readings span about four seconds.
    if (i) std::this_thread::sleep_for(std::chrono::seconds(1));
    for (pid_t pid : bench::process_tree(root)) {
      const std::string smaps = "/proc/" + std::to_string(pid) + "/smaps_rollup";
      readings[pid].first.push_back(bench::kib_field(smaps, "Pss"));
      readings[pid].second.push_back(bench::kib_field(smaps, "Private_Clean") + bench::kib_field(smaps, "Private_Dirty"));
    }
  }
  TreeMemory total;
  std::printf("  %s\n    %-8s %-28s %12s %12s\n", title, "pid", "process", "PSS MiB", "private MiB");
  for (const auto& [pid, values] : readings) {
    // The tree total is the sum of per-process medians, rounded to whole KiB.
    const TreeMemory one{std::lround(median(values.first)), std::lround(median(values.second))};
    total.pss_kib += one.pss_kib;
    total.private_kib += one.private_kib;
    std::printf("    %-8d %-28s %12.1f %12.1f\n", pid, bench::command_name(pid).c_str(), mib(one.pss_kib),
                mib(one.private_kib));
  }
  std::printf("    %-37s %12.1f %12.1f\n", "total", mib(total.pss_kib), mib(total.private_kib));
  return total;
}

struct Figures {
  std::vector<std::pair<std::string, std::string>> rows;
  // Formats into 64 bytes. A NaN value is shown as "failed" in place of its formatted text.
  void add(const std::string& what, const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    // Rows keep the order in which they were added, and print shows them in that order.
    rows.emplace_back(what, std::isnan(value) ? "failed" : text);
  }
  void print() const {
    std::printf("\n== summary\n");
    for (const auto& [what, value] : rows) std::printf("  %-68s %10s\n", what.c_str(), value.c_str());
  }
};

void measure_startup(TrayHost& tray, const Options& options, Figures& figures) {
  std::printf("\n== exec -> tray item registered with the watcher (%d runs each, alternating)\n", options.runs);
  std::vector<double> app_ms, minimal_ms;
  // Each run forgets old items, starts the program, times the span from just before fork to
  // registration (or records NaN after 30 s), and then stops it.
  const auto time_one = [&](const std::string& program, std::vector<double>& into) {
    tray.forget_items();
    const auto started = Clock::now();
    const pid_t pid = spawn({program}, options.log);
    into.push_back(tray.wait_for_item() ? ms_since(started) : nan);
    stop(pid);
  };
  for (int i = 0; i < options.runs; ++i) {
    // Minimal and full runs alternate, so a slow drift in the machine's state weighs on both
    // series alike.
    time_one(options.tray_item, minimal_ms);
    time_one(options.app, app_ms);
    std::printf("  run %d: minimal tray item %7.1f ms, application %7.1f ms\n", i + 1, minimal_ms.back(),
                app_ms.back());
  }
  const double app = median(app_ms), minimal = median(minimal_ms);
  figures.add("exec -> registered, application (median)", "%.1f ms", app);
  figures.add("exec -> registered, minimal tray item (median)", "%.1f ms", minimal);
  // The ratio is NaN when either median is NaN.
  figures.add("  ratio application / minimal", "%.2fx", app / minimal);
}

void measure_opens(TrayHost& tray, Screen& screen, pid_t app, const Options& options, Figures& figures) {
  std::printf("\n== click (Activate) -> popover mapped (MapNotify) -> page drawn (pixel reads)\n");
  // The first open is reported on its own and kept out of the medians of later opens.
  const Open first = open_popover(tray, screen, app);
  std::printf("  first open:  mapped %6.1f ms, drawn %6.1f ms\n", first.mapped_ms, first.drawn_ms);
  std::vector<double> mapped, drawn_after_map;
  for (int i = 0; i < options.runs; ++i) {
    close_popover(tray, screen, app);
    // Waits up to 5 s for the tree to settle after closing, so each later open starts from rest.
    wait_quiet(app, 5);
    const Open later = open_popover(tray, screen, app);
    mapped.push_back(later.mapped_ms);
    // Subtracting gives mapped-to-drawn. It is NaN if either step failed.
    drawn_after_map.push_back(later.drawn_ms - later.mapped_ms);
    std::printf("  later open:  mapped %6.1f ms, drawn %6.1f ms\n", later.mapped_ms, later.drawn_ms);
  }
  figures.add("first open: click -> mapped", "%.1f ms", first.mapped_ms);
  figures.add("first open: click -> page drawn", "%.1f ms", first.drawn_ms);
  figures.add("later opens: click -> mapped (median)", "%.1f ms", median(mapped));
  figures.add("later opens: mapped -> page drawn (median)", "%.1f ms", median(drawn_after_map));
}

// Chromium's app window on the same page: its tree's memory, or none.
std::optional<TreeMemory> measure_chromium(Screen& screen, const Options& options) {
  std::printf("\n== Debian's Chromium, app window on %s\n"
              "  the same web build that the application embeds and serves under its own scheme, served here over\n"
              "  HTTP on loopback; own profile, 360 x 480\n",
              options.page_url.c_str());
  // The profile lives under HOME, or /tmp when HOME is unset.
  const std::string profile = std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp") + "/bench-chromium";
  std::vector<std::string> argv{"/usr/bin/chromium",
                                "--app=" + options.page_url,
                                "--user-data-dir=" + profile,
                                "--window-size=360,480",
                                "--no-first-run",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--disable-quic"};
  // Adds --no-sandbox only when running as root.
  if (geteuid() == 0) {
    argv.push_back("--no-sandbox");
    std::printf("  running as root: Chromium started with --no-sandbox (it refuses to start otherwise)\n");
  }
  screen.forget_events();
  const auto started = Clock::now();
  const pid_t pid = spawn(argv, options.log);
  // Allows 30 s for the window to map, because the whole browser starts from exec.
  const Window window = screen.wait_for_map(pid, 30000);
  const double drawn = window ? screen.wait_for_content(window, started, 30000) : nan;
  std::printf("  exec -> window drawn %.0f ms; settled: %s\n", drawn, wait_quiet(pid) ? "yes" : "no (30 s)");
  const TreeMemory memory = print_tree_memory("window shown, page loaded:", pid);
  stop(pid);
  // Memory is measured even when no window mapped, but is returned only when one did.
  return window ? std::optional(memory) : std::nullopt;
}

struct TreeUse {
  // 100 means one full core, so a tree using two cores reads 200.
  double stat_percent = 0;  // of one core
  double run_percent = 0;
  double switches_per_second = 0;
};

// Prints the processor use of each process of the tree between two readings.
TreeUse print_cpu_use(const std::map<pid_t, bench::CpuUse>& before, const std::map<pid_t, bench::CpuUse>& after,
                      double seconds) {
  TreeUse total;
  std::printf("    %-8s %-28s %12s %12s %12s\n", "pid", "process", "% (stat)", "% (run)", "switches/s");
  // Iterates the processes alive at the end. One absent from before is compared with a zero
  // CpuUse, so all its time counts; one that ended in between is left out.
  for (const auto& [pid, end] : after) {
    const auto found = before.find(pid);
    const bench::CpuUse used = end.since(found == before.end() ? bench::CpuUse{} : found->second);
    // For example, 0.6 s of utime+stime over a 60 s window gives 100 * 0.6 / 60 = 1 %.
    const TreeUse one{100 * used.stat_seconds / seconds, 100 * used.run_seconds() / seconds,
                      used.context_switches() / seconds};
    total.stat_percent += one.stat_percent;
    total.run_percent += one.run_percent;
    total.switches_per_second += one.switches_per_second;
    std::printf("    %-8d %-28s %12.3f %12.3f %12.1f\n", pid, bench::command_name(pid).c_str(), one.stat_percent,
                one.run_percent, one.switches_per_second);
  }
  std::printf("    %-37s %12.3f %12.3f %12.1f\n", "total", total.stat_percent, total.run_percent,
              total.switches_per_second);
  std::printf("  %% (stat): utime+stime from /proc/PID/stat (10 ms ticks, all threads); %% (run): time on a\n"
              "  processor from /proc/PID/task/*/schedstat (ns); switches/s: context switches, about the wake-ups\n"
              "  (run and switches count the threads alive at the end only).\n");
  return total;
}

void measure_idle(pid_t app, const Options& options, Figures& figures) {
  std::printf("\n== idle, signed out, popover hidden: %d s\n", options.idle_seconds);
  // Waits for the tree to settle first, so the window measures rest rather than the end of earlier
  // work.
  wait_quiet(app);
  const auto before = bench::tree_cpu_use(app);
  std::this_thread::sleep_for(std::chrono::seconds(options.idle_seconds));
  const TreeUse idle = print_cpu_use(before, bench::tree_cpu_use(app), options.idle_seconds);
  figures.add("idle CPU, signed out, hidden (utime+stime, % of a core)", "%.3f %%", idle.stat_percent);
  figures.add("idle CPU, signed out, hidden (schedstat, % of a core)", "%.3f %%", idle.run_percent);
  figures.add("idle wake-ups of the tree (context switches per s)", "%.1f", idle.switches_per_second);
}

// Least-squares slope, covariance over variance. For x {0, 1, 2} and y {1, 3, 5}: means 1 and 3,
// covariance 4, variance 2, slope 2.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
  const double mx = std::accumulate(x.begin(), x.end(), 0.0) / x.size();
  const double my = std::accumulate(y.begin(), y.end(), 0.0) / y.size();
  double covariance = 0, variance = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    covariance += (x[i] - mx) * (y[i] - my);
    variance += (x[i] - mx) * (x[i] - mx);
  }
  return covariance / variance;
}

struct Growth {
  double fit;    // MiB per hour over every sample
  double floor;  // MiB per hour over the lowest sample of each fifth
};

Growth growth_of(const std::vector<double>& hours, const std::vector<double>& mib) {
  std::vector<double> floor_hours, floor_mib;
  // The samples are split into five equal parts, with the remainder going to the last. With 61
  // samples, each part is 12, and the fifth covers samples 48 to 60.
  const std::size_t parts = 5, each = hours.size() / parts;
  for (std::size_t part = 0; part < parts; ++part) {
    const auto first = mib.begin() + part * each;
    const auto lowest = std::min_element(first, part + 1 == parts ? mib.end() : first + each);
    // The time of each part's lowest sample is taken by its index, so the floor fit pairs each
    // minimum with when it happened.
    floor_hours.push_back(hours[lowest - mib.begin()]);
    floor_mib.push_back(*lowest);
  }
  return {slope(hours, mib), slope(floor_hours, floor_mib)};
}

// Signs in through the popover and starts the stopwatch with its button, as
// a user would; true once the tray's tooltip tells that it runs.
bool start_stopwatch(TrayHost& tray, Screen& screen, pid_t app, const Options& options) {
  // The tooltip while signed out is the reference; any later change is taken as the stopwatch
  // running.
  const std::string signed_out_tooltip = tray.tooltip_title();
  const Open open = open_popover(tray, screen, app);
  if (!open.window) return false;
  // A change of the popover's height after Return marks the signed-in page, so the button is
  // searched for only after that.
  const int signed_out_height = screen.height_of(open.window);
  screen.key(XK_Tab);  // to the e-mail field, the first control
  screen.type(options.email);
  screen.key(XK_Tab);
  screen.type(options.password);
  screen.key(XK_Return);
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    const auto button = screen.height_of(open.window) != signed_out_height ? screen.accent_button(open.window)
                                                                            : std::nullopt;
    if (button) {
      screen.click(open.window, button->first, button->second);
      const auto clicked = Clock::now();
      // Polls the tooltip for 3 s after each click. If it has not changed, the loop goes on and
      // may click again until the 20 s deadline.
      while (ms_since(clicked) < 3000)
        if (tray.tooltip_title() != signed_out_tooltip) return close_popover(tray, screen, app);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

void measure_growth(TrayHost& tray, Screen& screen, pid_t app, const Options& options, Figures& figures) {
  std::printf("\n== memory with a running stopwatch, popover hidden: %d s\n", options.growth_seconds);
  if (!start_stopwatch(tray, screen, app, options)) {
    std::printf("  could not sign in and start the stopwatch through the popover\n");
    figures.add("PSS growth with a running stopwatch (MiB per hour)", "%.2f", nan);
    return;
  }
  std::printf("  signed in as %s, stopwatch running (tray tooltip: %s)\n", options.email.c_str(),
              tray.tooltip_title().c_str());
  wait_quiet(app);
  // One sample every 5 s plus one at the start, and never fewer than 11: 300 s gives 61 samples.
  const int samples = std::max(11, options.growth_seconds / 5 + 1);
  std::vector<double> hours;
  std::map<std::string, std::vector<double>> series;  // MiB by kind of process, and the total
  const auto started = Clock::now();
  const auto cpu_before = bench::tree_cpu_use(app);
  for (int i = 0; i < samples; ++i) {
    // Each sample is scheduled from the start time, so sleep overhead does not accumulate. Sample
    // i falls at growth_seconds * i / (samples - 1), which is every 5 s for 300 s.
    if (i) std::this_thread::sleep_until(started + std::chrono::milliseconds(options.growth_seconds * 1000L * i / (samples - 1)));
    // 3.6e6 ms make an hour, so the slopes come out in MiB per hour.
    hours.push_back(ms_since(started) / 3.6e6);
    // Every known series first gets a zero for this sample, which the processes found below then
    // add to.
    for (auto& [kind, values] : series) values.push_back(0);
    for (pid_t pid : bench::process_tree(app)) {
      // The root is named "host", and other processes by command name, so processes sharing a name
      // are summed into one series.
      const std::string kind = pid == app ? "host" : bench::command_name(pid);
      const std::string smaps = "/proc/" + std::to_string(pid) + "/smaps_rollup";
      for (const std::string metric : {"Pss", "Private_Dirty"}) {
        // Each reading is added both to its own kind's series and to the total for the same
        // metric.
        for (const std::string& name : {kind + " " + metric, "total " + metric}) {
          auto& values = series[name];
          // A series first seen partway through is padded with zeros for the earlier samples, so
          // every series lines up with hours.
          values.resize(hours.size(), 0);
          values.back() += mib(bench::kib_field(smaps, metric));
        }
      }
    }
  }

  std::printf("  processor use over the run:\n");
  const TreeUse running = print_cpu_use(cpu_before, bench::tree_cpu_use(app), options.growth_seconds);
  figures.add("CPU, stopwatch running, hidden (schedstat, % of a core)", "%.3f %%", running.run_percent);
  std::printf("  memory:\n");
  std::printf("  sampled every %.0f s; slopes scaled to an hour. fit: least squares over all samples; floor:\n"
              "  over the smallest sample of each fifth of the run, which garbage collection does not move.\n"
              "  Private_Dirty is the process's own written memory: other processes that map the same\n"
              "  libraries (other WebKit programs on the machine) move PSS, not it.\n",
              options.growth_seconds / (samples - 1.0));
  std::printf("    %-30s %8s %8s %8s %8s %10s %10s\n", "process, measure (MiB)", "first", "last", "min", "max", "fit /h",
              "floor /h");
  // std::map iterates the series in alphabetical order of name.
  for (const auto& [kind, values] : series) {
    const Growth growth = growth_of(hours, values);
    std::printf("    %-30s %8.1f %8.1f %8.1f %8.1f %10.2f %10.2f\n", kind.c_str(), values.front(), values.back(),
                *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
                growth.fit, growth.floor);
    if (kind == "total Pss") figures.add("growth, stopwatch running: " + kind + " (MiB/h, fit)", "%.2f", growth.fit);
    // The summary keeps the fit only for the total PSS, and the floor for the total PSS and every
    // Private_Dirty series.
    if (kind == "total Pss" || kind.ends_with("Private_Dirty"))
      figures.add("growth, stopwatch running: " + kind + " (MiB/h, floor)", "%.2f", growth.floor);
  }
}

int run(const Options& options) {
  // Refuses to run outside the environment that scripts/bench-desktop prepares.
  if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::fprintf(stderr, "needs a display and a session bus: run it through scripts/bench-desktop\n");
    return 2;
  }
  Screen screen;
  // The comma operator prints the message and then returns 2.
  if (!screen.open()) return std::fprintf(stderr, "cannot open the display\n"), 2;
  TrayHost tray;
  Figures figures;
  // Startup is timed first, with short-lived processes, before the application that stays up for
  // the remaining steps.
  measure_startup(tray, options, figures);

  std::printf("\n== the application, kept running for the remaining steps\n");
  // Drops the registrations left by the startup runs, so wait_for_item waits for this process.
  tray.forget_items();
  const pid_t app = spawn({options.app}, options.log);
  if (!tray.wait_for_item()) return std::fprintf(stderr, "the application's tray item never registered\n"), 1;
  const auto started = Clock::now();
  const bool quiet = wait_quiet(app);
  std::printf("  page loaded in the hidden window and settled %.1f s after registering%s\n", ms_since(started) / 1000,
              quiet ? "" : " (still busy after 30 s)");
  measure_opens(tray, screen, app, options, figures);

  std::printf("\n== memory (Pss and Private_* of /proc/PID/smaps_rollup over the process and its descendants,\n"
              "   median of 5 readings; private memory leaves out pages shared with any other process, the\n"
              "   copy-on-write pages that Chromium's forked processes share among themselves too;\n"
              "   PSS shares the pages of common libraries out among all processes that map them, on this machine\n"
              "   too: other WebKit programs running beside move it)\n");
  wait_quiet(app);
  // measure_opens ends with the popover open, so this reading is taken with it shown.
  const TreeMemory ours = print_tree_memory("application (popover shown, page loaded):", app);
  close_popover(tray, screen, app);
  const auto chromium = measure_chromium(screen, options);
  // The ratio is NaN when the denominator is 0.
  const auto ratio = [](long a, long b) { return b ? double(a) / b : nan; };
  figures.add("PSS application tree (popover shown)", "%.1f MiB", mib(ours.pss_kib));
  figures.add("PSS Chromium app window tree", "%.1f MiB", chromium ? mib(chromium->pss_kib) : nan);
  figures.add("  ratio application / Chromium", "%.2fx", chromium ? ratio(ours.pss_kib, chromium->pss_kib) : nan);
  figures.add("private memory application tree", "%.1f MiB", mib(ours.private_kib));
  figures.add("private memory Chromium tree", "%.1f MiB", chromium ? mib(chromium->private_kib) : nan);
  figures.add("  ratio application / Chromium", "%.2fx",
              chromium ? ratio(ours.private_kib, chromium->private_kib) : nan);

  // Idle is measured before growth, because start_stopwatch signs in and the idle step wants the
  // signed-out state.
  measure_idle(app, options, figures);
  measure_growth(tray, screen, app, options, figures);
  stop(app);
  figures.print();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // progress shows when written to a file
  // Any parse failure prints the usage text and exits with status 2.
  const auto options = parse(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: zuna_desktop_bench --app=PATH --tray-item=PATH --page-url=URL [--runs=N]\n"
                 "       [--idle-seconds=S] [--growth-seconds=S] [--log=FILE]\n");
    return 2;
  }
  return run(*options);
}
