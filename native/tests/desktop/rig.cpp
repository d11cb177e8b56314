/*
 * Helpers for X11 desktop tests: reading the rig's settings from environment variables, polling
 * with wait_until, grabbing and comparing screen pixels, finding client windows by process and
 * title, faking input through XTest, collecting startup-notification messages, reaching a tray
 * item's exported menu over D-Bus, switching light and dark looks, and starting the application as
 * a child process. Desktop holds two connections: display_ for windows and properties, and screen_
 * for pixels and fake input. The two are one connection unless the desktop is nested. Most waits
 * poll a predicate every 5 ms until it holds or time runs out. Drawing counts as finished once
 * successive grabs agree.
 */
#include "rig.hpp"

#include "lib/status_notifier_watcher.hpp"
#include "support/environment.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <utility>

namespace zuna::rig {
namespace {

// A window property as a list of 32-bit items (CARDINAL, WINDOW, ATOM).
std::vector<unsigned long> property_items(::Display* display, ::Window window, const char* name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  const Atom property = XInternAtom(display, name, False);
  // Asks for up to 1024 items of the given type without deleting the property; a missing property,
  // another type or a format other than 32 leaves the list empty.
  if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual, &format, &count, &remaining,
                         &data) == Success &&
      data && format == 32) {
    // With format 32 Xlib hands each item back as an unsigned long, so count items can be copied
    // straight out.
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    items.assign(values, values + count);
  }
  // Freed whenever Xlib allocated it, even when the format check rejected the data.
  if (data) XFree(data);
  return items;
}

std::vector<::Window> children_of(::Display* display, ::Window window) {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  std::vector<::Window> result;
  // A failed query or a window without children both give an empty list.
  if (XQueryTree(display, window, &root, &parent, &children, &count) && children) {
    result.assign(children, children + count);
    XFree(children);
  }
  return result;
}

::Window parent_of(::Display* display, ::Window window) {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  // Zero on failure, which ends the parent walk in has_input_focus.
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
  if (children) XFree(children);
  return parent;
}

std::string window_title(::Display* display, ::Window window) {
  char* name = nullptr;
  std::string title;
  // Empty when the window has no WM_NAME.
  if (XFetchName(display, window, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

double linear_channel(std::uint8_t value) {
  const double c = value / 255.0;
  // sRGB to linear light: value 10 gives c ≈ 0.039, below the knee, so about 0.0030; value 255
  // gives exactly 1.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::optional<std::string> rig_name() {
  const char* name = std::getenv("ZUNA_DESKTOP_RIG");
  // Unset and empty are alike: no rig name.
  if (!name || !*name) return std::nullopt;
  return std::string(name);
}

bool rig_is_dark() {
  const char* look = std::getenv("ZUNA_DESKTOP_LOOK");
  return look && std::string(look) == "dark";
}

int rig_scale() {
  const char* scale = std::getenv("ZUNA_DESKTOP_SCALE");
  // Only the exact text "2" gives 2; any other value, "1.5" included, gives 1.
  return scale && std::string(scale) == "2" ? 2 : 1;
}

bool rig_has_large_text() {
  const char* text = std::getenv("ZUNA_DESKTOP_TEXT");
  return text && std::string(text) == "large";
}

std::string rig_panel() {
  const char* panel = std::getenv("ZUNA_DESKTOP_PANEL");
  // The default applies when the variable is unset or empty.
  return panel && *panel ? panel : "xfce4-panel";
}

std::string panel_output() {
  const char* path = std::getenv("ZUNA_DESKTOP_PANEL_LOG");
  // Empty when no log is named; a file that cannot be opened reads as empty too.
  if (!path) return "";
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The predicate is called at least once, and before each look at the clock, so one that already
// holds returns true even with no time left; between calls the thread sleeps 5 ms.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool Rect::contains(const Rect& other) const {
  // Edges count as inside, so a rectangle contains itself.
  return other.x >= x && other.y >= y && other.right() <= right() && other.bottom() <= bottom();
}

Rect Rect::intersection(const Rect& other) const {
  const int left = std::max(x, other.x);
  const int top = std::max(y, other.y);
  const int w = std::min(right(), other.right()) - left;
  const int h = std::min(bottom(), other.bottom()) - top;
  // Example: {0,0,10,10} with {5,5,10,10} gives {5,5,5,5}; rectangles that only touch or lie apart
  // give a default Rect.
  if (w <= 0 || h <= 0) return Rect{};
  return Rect{left, top, w, h};
}

double relative_luminance(Rgb colour) {
  // Weights of the linear channels: white gives 1, black 0.
  return 0.2126 * linear_channel(colour.r) + 0.7152 * linear_channel(colour.g) + 0.0722 * linear_channel(colour.b);
}

double contrast_ratio(Rgb a, Rgb b) {
  const double la = relative_luminance(a);
  const double lb = relative_luminance(b);
  // From 1 for equal colours to 21 for black on white ((1 + 0.05) / (0 + 0.05)); the order of a
  // and b does not matter.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Pixels crop(const Pixels& pixels, const Rect& area) {
  Pixels part{area, {}};
  part.rgb.reserve(static_cast<std::size_t>(area.width) * area.height);
  // Row by row, matching the order grab uses; every point of area is read through pixels.at.
  for (int y = area.y; y < area.bottom(); ++y)
    for (int x = area.x; x < area.right(); ++x) part.rgb.push_back(pixels.at(x, y));
  return part;
}

Rect changed_area(const Pixels& before, const Pixels& after) {
  // The box starts inside out, so the first differing pixel sets all four edges; one changed pixel
  // at (3,4) gives {3,4,1,1}.
  int left = after.area.right();
  int top = after.area.bottom();
  int right = after.area.x;
  int bottom = after.area.y;
  for (int y = after.area.y; y < after.area.bottom(); ++y) {
    for (int x = after.area.x; x < after.area.right(); ++x) {
      if (before.at(x, y) == after.at(x, y)) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x + 1);
      bottom = std::max(bottom, y + 1);
    }
  }
  // No difference leaves right at or before left: a default Rect.
  if (right <= left) return Rect{};
  return Rect{left, top, right - left, bottom - top};
}

namespace {
std::map<std::uint32_t, int> colour_counts(const Pixels& pixels) {
  std::map<std::uint32_t, int> counts;
  // Each colour packed into 24 bits as a map key: (255,0,1) becomes 0xFF0001.
  for (const Rgb& c : pixels.rgb) ++counts[(std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b];
  return counts;
}
}  // namespace

std::size_t distinct_colours(const Pixels& pixels) { return colour_counts(pixels).size(); }

Rgb most_frequent(const Pixels& pixels) {
  const auto counts = colour_counts(pixels);
  // On a tie max_element keeps the first, which in map order is the lowest packed colour.
  const auto top = std::max_element(counts.begin(), counts.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
  // No pixels at all: a default colour.
  if (top == counts.end()) return Rgb{};
  return Rgb{static_cast<std::uint8_t>(top->first >> 16), static_cast<std::uint8_t>(top->first >> 8),
             static_cast<std::uint8_t>(top->first)};
}

std::optional<Rect> wait_for_drawing(const Desktop& desktop, const Pixels& before, std::chrono::milliseconds timeout,
                                     std::chrono::steady_clock::time_point* first_seen) {
  Pixels previous = before;
  auto previous_time = std::chrono::steady_clock::now();
  std::optional<Rect> changed;
  wait_until(
      [&] {
        Pixels now = desktop.grab(before.area);
        const auto now_time = std::chrono::steady_clock::now();
        // Settled means changed from before and equal to the grab just before it; since previous
        // starts as before, at least two grabs are needed.
        const bool settled = now != before && now == previous;
        if (settled) {
          changed = changed_area(before, now);
          // The time of the earlier of the two matching grabs: when the final picture was first
          // seen.
          if (first_seen) *first_seen = previous_time;
        }
        previous = std::move(now);
        previous_time = now_time;
        return settled;
      },
      timeout);
  // Empty when the picture never settled in time.
  return changed;
}

std::optional<Rect> wait_for_settled_drawing(const Desktop& desktop, const Pixels& before) {
  // After the first settled change, later drawing must also stop: two grabs 250 ms apart must
  // match, for up to 30 seconds.
  if (!wait_for_drawing(desktop, before)) return std::nullopt;
  Pixels previous = desktop.grab(before.area);
  const bool settled = wait_until(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        Pixels now = desktop.grab(before.area);
        const bool same = now == previous;
        previous = std::move(now);
        return same;
      },
      std::chrono::seconds(30));
  if (!settled) return std::nullopt;
  // The change is measured against the picture before, not against the first settled one.
  return changed_area(before, previous);
}

bool wait_for_content(const Desktop& desktop, pid_t pid, const std::string& title,
                      std::chrono::steady_clock::time_point* first_seen) {
  // A plain fill has a few colours at most; text and controls have many.
  constexpr std::size_t drawn_colours = 16;
  std::optional<Pixels> previous;
  auto previous_time = std::chrono::steady_clock::now();
  return wait_until([&] {
    auto window = desktop.find_window(pid, title);
    // The window is looked up again on every poll, so a window that appears, moves or is unmapped
    // is followed.
    if (!window || !window->viewable) return false;
    // Clipped to the screen so no part off it is asked of the X server.
    Pixels now = desktop.grab(window->geometry.intersection(desktop.screen()));
    const auto now_time = std::chrono::steady_clock::now();
    // Drawn needs more than 16 colours and a grab unchanged since the previous poll.
    const bool drawn = distinct_colours(now) > drawn_colours && previous && now == *previous;
    if (drawn && first_seen) *first_seen = previous_time;
    previous = std::move(now);
    previous_time = now_time;
    return drawn;
  });
}

// A nested desktop (GNOME Shell in Xvfb) shows its output in a window of an
// outer display, at the same place as on its own screen, and takes the
// user's devices there: that display, or else the desktop's own.
::Display* open_screen_display(::Display* own) {
  const char* outer = std::getenv("ZUNA_DESKTOP_SCREEN_DISPLAY");
  // Without a desktop display or an outer display's name, the one connection serves both purposes.
  if (!own || !outer || !*outer) return own;
  return XOpenDisplay(outer);
}

Desktop::Desktop() : display_(XOpenDisplay(nullptr)), screen_(open_screen_display(display_)) {
  // Windows of other programs may vanish between listing and asking; such
  // errors mean "not ours", not the end of the test.
  XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
}

Desktop::~Desktop() {
  // The pixel connection is closed only when it is separate, so one shared connection is not
  // closed twice.
  if (screen_ && screen_ != display_) XCloseDisplay(screen_);
  if (!display_) return;
  // The helper window is destroyed on display_ before that connection closes.
  if (other_) XDestroyWindow(display_, other_);
  XCloseDisplay(display_);
}

Rect Desktop::screen() const {
  const int number = DefaultScreen(display_);
  return Rect{0, 0, DisplayWidth(display_, number), DisplayHeight(display_, number)};
}

Rect Desktop::work_area() const {
  const auto area = property_items(display_, DefaultRootWindow(display_), "_NET_WORKAREA", XA_CARDINAL);
  // _NET_WORKAREA lists x, y, width and height per desktop; the first four items are used, and
  // fewer than four give the whole screen.
  if (area.size() < 4) return screen();
  return Rect{static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
              static_cast<int>(area[3])};
}

// The strip from the top of the screen down to the work area's top; with no panel along the top
// its height is zero.
Rect Desktop::panel() const { return Rect{0, 0, screen().width, work_area().y}; }

Pixels Desktop::grab(const Rect& area) const {
  Pixels pixels{area, {}};
  // Read from the root of screen_, which for a nested desktop is the outer display at the same
  // coordinates.
  XImage* image = XGetImage(screen_, DefaultRootWindow(screen_), area.x, area.y, static_cast<unsigned>(area.width),
                            static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
  // On failure the area is kept but no pixels are filled in.
  if (!image) return pixels;
  pixels.rgb.reserve(static_cast<std::size_t>(area.width) * area.height);
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // Each channel is masked and shifted down by 16, 8 and 0 bits into one byte.
      pixels.rgb.push_back(Rgb{static_cast<std::uint8_t>((p & image->red_mask) >> 16),
                               static_cast<std::uint8_t>((p & image->green_mask) >> 8),
                               static_cast<std::uint8_t>(p & image->blue_mask)});
    }
  }
  XDestroyImage(image);
  return pixels;
}

void Desktop::move_pointer(int x, int y) const {
  // Screen -1 means the current screen; the sync makes the server take the motion before the call
  // returns.
  XTestFakeMotionEvent(screen_, -1, x, y, CurrentTime);
  XSync(screen_, False);
}

void Desktop::click(int x, int y, unsigned button) const {
  move_pointer(x, y);
  // Press and release at once, with no pause, at the pointer's new place.
  XTestFakeButtonEvent(screen_, button, True, CurrentTime);
  XTestFakeButtonEvent(screen_, button, False, CurrentTime);
  XSync(screen_, False);
}

void Desktop::double_click(int x, int y) const {
  // Two full clicks back to back with nothing between them.
  click(x, y);
  click(x, y);
}

void Desktop::press_key(const std::string& keysym) const {
  // The key is pressed and released alone, with no modifier held.
  const KeyCode code = XKeysymToKeycode(screen_, XStringToKeysym(keysym.c_str()));
  XTestFakeKeyEvent(screen_, code, True, CurrentTime);
  XTestFakeKeyEvent(screen_, code, False, CurrentTime);
  XSync(screen_, False);
}

std::optional<ClientWindow> Desktop::find_window(pid_t pid, const std::string& title) const {
  // The sync lets windows from requests already sent show up in the tree.
  XSync(display_, False);
  return search(DefaultRootWindow(display_), pid, title);
}

std::optional<ClientWindow> Desktop::search(unsigned long window, pid_t pid, const std::string& title) const {
  // Depth first: each child is checked before its descendants, and the first window with exactly
  // one _NET_WM_PID item equal to pid and the exact title wins.
  for (::Window child : children_of(display_, window)) {
    const auto owner = property_items(display_, child, "_NET_WM_PID", XA_CARDINAL);
    if (owner.size() == 1 && static_cast<pid_t>(owner[0]) == pid && window_title(display_, child) == title) {
      ClientWindow found;
      found.id = child;
      XWindowAttributes attributes;
      // A match whose attributes cannot be read ends the search with nothing.
      if (!XGetWindowAttributes(display_, child, &attributes)) return std::nullopt;
      ::Window unused = 0;
      // Translated to root coordinates because a reparenting window manager puts the client inside
      // a frame; width and height are the client's own, without the frame.
      XTranslateCoordinates(display_, child, DefaultRootWindow(display_), 0, 0, &found.geometry.x, &found.geometry.y,
                            &unused);
      found.geometry.width = attributes.width;
      found.geometry.height = attributes.height;
      found.viewable = attributes.map_state == IsViewable;
      // Only these three _NET_WM_STATE atoms are looked for; others are ignored.
      for (unsigned long atom : property_items(display_, child, "_NET_WM_STATE", XA_ATOM)) {
        char* name = XGetAtomName(display_, atom);
        if (!name) continue;
        const std::string state = name;
        XFree(name);
        found.above |= state == "_NET_WM_STATE_ABOVE";
        found.skip_taskbar |= state == "_NET_WM_STATE_SKIP_TASKBAR";
        found.skip_pager |= state == "_NET_WM_STATE_SKIP_PAGER";
      }
      return found;
    }
    if (auto deeper = search(child, pid, title)) return deeper;
  }
  return std::nullopt;
}

unsigned long Desktop::active_window() const {
  const auto active = property_items(display_, DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
  // Zero when the window manager sets no active window.
  return active.empty() ? 0 : active[0];
}

bool Desktop::has_input_focus(unsigned long window) const {
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  // Walks up from the focus window, so focus on any descendant of window counts; the walk stops at
  // None, PointerRoot or the root.
  for (::Window w = focus; w != 0 && w != PointerRoot && w != DefaultRootWindow(display_);
       w = parent_of(display_, w)) {
    if (w == window) return true;
  }
  return false;
}

std::vector<Rect> Desktop::popups() const {
  XSync(display_, False);
  std::vector<Rect> found;
  for (::Window child : children_of(display_, DefaultRootWindow(display_))) {
    XWindowAttributes a;
    // Only direct children of the root that bypass the window manager, are viewable and are larger
    // than 1 by 1; their position is already relative to the root.
    if (XGetWindowAttributes(display_, child, &a) && a.override_redirect && a.map_state == IsViewable &&
        a.width > 1 && a.height > 1)
      found.push_back(Rect{a.x, a.y, a.width, a.height});
  }
  return found;
}

unsigned long Desktop::show_other_window(const Rect& area) {
  // Created once and then reused: later calls only map and raise it, and their area is not
  // applied.
  if (!other_) {
    other_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), area.x, area.y,
                                 static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), 0, 0,
                                 0x808080);
    XStoreName(display_, other_, "another application");
    XWMHints hints{};
    // The input hint lets the window manager give this window the keyboard focus.
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display_, other_, &hints);
    XSizeHints size{};
    // User-specified position and size, so the window manager places it at area.
    size.flags = USPosition | USSize;
    size.x = area.x;
    size.y = area.y;
    size.width = area.width;
    size.height = area.height;
    XSetWMNormalHints(display_, other_, &size);
    // Key presses are selected so that type_in_other_window can see them arrive.
    XSelectInput(display_, other_, KeyPressMask);
  }
  XMapRaised(display_, other_);
  XSync(display_, False);
  // Waits for the window to become viewable, but returns it whether or not it did.
  wait_until([&] {
    XWindowAttributes a;
    return XGetWindowAttributes(display_, other_, &a) && a.map_state == IsViewable;
  });
  return other_;
}

bool Desktop::type_in_other_window(const std::string& keysym) const {
  const auto got_key = [&] {
    XSync(display_, False);
    XEvent event;
    // Only KeyPress events for this window are taken from the queue; other events stay.
    return other_ && XCheckTypedWindowEvent(display_, other_, KeyPress, &event);
  };
  // A nested compositor gives a newly shown X11 window the keys once it has
  // drawn it: the user types again until the window has the key.
  return wait_until([&] {
    // Each round presses the key once and gives it up to a second to arrive before pressing again.
    press_key(keysym);
    return wait_until(got_key, std::chrono::seconds(1));
  });
}

StartupMessages::StartupMessages(const Desktop& desktop)
    : display_(XOpenDisplay(DisplayString(desktop.display()))) {
  // Senders address the root with the property-change mask.
  if (display_) {
    XSelectInput(display_, DefaultRootWindow(display_), PropertyChangeMask);
    // The sync puts the selection into effect before anything is sent to the root.
    XSync(display_, False);
  }
}

StartupMessages::~StartupMessages() {
  if (display_) XCloseDisplay(display_);
}

void StartupMessages::mark() {
  if (!display_) return;
  const Atom mark = XInternAtom(display_, "ZUNA_TEST_STARTUP_MARK", False);
  const unsigned char value = 1;
  // Changing a root property makes the server send PropertyNotify, which arrives in order among
  // the startup messages, so received() can place mark_text exactly where mark was called.
  XChangeProperty(display_, DefaultRootWindow(display_), mark, XA_CARDINAL, 8, PropModeReplace, &value, 1);
  XFlush(display_);
}

const std::vector<std::string>& StartupMessages::received() {
  if (!display_) return complete_;
  const Atom begin = XInternAtom(display_, "_NET_STARTUP_INFO_BEGIN", False);
  const Atom more = XInternAtom(display_, "_NET_STARTUP_INFO", False);
  // A message comes in pieces of 20 bytes, the first of type BEGIN; a zero
  // byte ends it.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == PropertyNotify &&
        event.xproperty.atom == XInternAtom(display_, "ZUNA_TEST_STARTUP_MARK", False)) {
      complete_.push_back(mark_text);
      continue;
    }
    if (event.type != ClientMessage || event.xclient.format != 8) continue;
    // A BEGIN piece drops any unfinished message.
    if (event.xclient.message_type == begin) partial_.clear();
    else if (event.xclient.message_type != more) continue;
    const char* piece = event.xclient.data.b;
    const std::size_t length = strnlen(piece, sizeof event.xclient.data.b);
    partial_.append(piece, length);
    // A piece shorter than 20 bytes ends the message: 45 bytes come as 20, 20 and 5; a message of
    // exactly 40 bytes needs a further, empty piece.
    if (length < sizeof event.xclient.data.b) complete_.push_back(std::exchange(partial_, {}));
  }
  return complete_;
}

std::string startup_id_of(const std::string& message) {
  const auto key = message.find(" ID=");
  if (key == std::string::npos) return "";
  std::string id;
  bool quoted = false;
  // Quotes are dropped, a backslash keeps the next character, an unquoted space ends the value:
  // ID="a b\"c" NAME=x gives a b"c.
  for (std::size_t i = key + 4; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\\' && i + 1 < message.size()) {
      id += message[++i];
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ' ' && !quoted) {
      break;
    } else {
      id += c;
    }
  }
  return id;
}

namespace {

// A D-Bus call on the session bus; the reply, or nullptr on any error.
GVariant* call(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
               const char* method, GVariant* parameters, const GVariantType* reply_type) {
  // Five-second timeout; the error is discarded, so any failure is simply nullptr.
  return g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), interface, method, parameters, reply_type,
                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

GVariant* property(GDBusConnection* bus, const std::string& name, const std::string& path, const char* interface,
                   const char* property_name) {
  GVariant* reply = call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", interface, property_name), G_VARIANT_TYPE("(v)"));
  // The Properties reply wraps the value in a variant; the unwrapped value is returned and must be
  // unref'd by the caller.
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// The bus name of the registered item of process `pid`.
std::optional<std::string> item_of(GDBusConnection* bus, pid_t pid) {
  GVariant* items = property(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                             "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems");
  if (!items) return std::nullopt;
  std::optional<std::string> found;
  // An item counts as the process's when its text contains "-<pid>-"; with several matches the
  // last one wins.
  const std::string mark = "-" + std::to_string(pid) + "-";
  GVariantIter iter;
  g_variant_iter_init(&iter, items);
  const gchar* item = nullptr;
  while (g_variant_iter_next(&iter, "&s", &item))
    if (std::string(item).find(mark) != std::string::npos) found = std::string(item).substr(0, std::string(item).find('/'));
  g_variant_unref(items);
  return found;
}

// Calls `use` with the session bus, the bus name and menu path of the item
// of process `pid`, and the menu's layout to `depth` (-1: all of it), as
// GetLayout answers: its revision and its root item; not when any of them
// cannot be had.
void with_menu_layout(pid_t pid, int depth,
                      const std::function<void(GDBusConnection*, const std::string&, const std::string&, GVariant*)>& use) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Each failing step stops quietly, and use is then never called.
  if (!bus) return;
  if (auto item = item_of(bus, pid)) {
    if (GVariant* menu = property(bus, *item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu")) {
      const std::string path = g_variant_get_string(menu, nullptr);
      GVariant* layout = call(bus, *item, path, "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii@as)", 0, depth, g_variant_new_strv(nullptr, 0)), nullptr);
      if (layout) {
        use(bus, *item, path, layout);
        g_variant_unref(layout);
      }
      g_variant_unref(menu);
    }
  }
  g_object_unref(bus);
}

}  // namespace

std::vector<pid_t> processes_with_registered_items() {
  std::vector<pid_t> processes;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return processes;
  if (GVariant* items = property(bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                 "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems")) {
    GVariantIter iter;
    g_variant_iter_init(&iter, items);
    const gchar* item = nullptr;
    while (g_variant_iter_next(&iter, "&s", &item)) {
      const std::string service = std::string(item).substr(0, std::string(item).find('/'));
      // Items whose bus name maps to no process are left out.
      if (const auto pid = timer::testing::process_on_bus(bus, service)) processes.push_back(*pid);
    }
    g_variant_unref(items);
  }
  g_object_unref(bus);
  return processes;
}

std::optional<pid_t> holder_of(const std::string& bus_name) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return std::nullopt;
  const auto pid = timer::testing::process_on_bus(bus, bus_name);
  g_object_unref(bus);
  return pid;
}

std::optional<unsigned> exported_menu_revision(pid_t pid) {
  std::optional<unsigned> revision;
  with_menu_layout(pid, 0, [&](GDBusConnection*, const std::string&, const std::string&, GVariant* layout) {
    guint32 number = 0;
    // The revision is the first child of the GetLayout reply.
    g_variant_get_child(layout, 0, "u", &number);
    revision = number;
  });
  return revision;
}

bool pick_exported_menu_item(pid_t pid, std::size_t before_last) {
  bool picked = false;
  with_menu_layout(pid, -1, [&](GDBusConnection* bus, const std::string& item, const std::string& path,
                                GVariant* layout) {
    GVariant* root = g_variant_get_child_value(layout, 1);
    // The reply's second child is the root item (id, properties, children); its third child is the
    // array of top-level items.
    GVariant* children = g_variant_get_child_value(root, 2);
    const gsize count = g_variant_n_children(children);
    // before_last counts from the end: with five items, 0 picks index 4 and 1 picks index 3; a
    // count past the end picks nothing.
    if (before_last < count) {
      GVariant* child = nullptr;
      g_variant_get_child(children, count - 1 - before_last, "v", &child);
      gint32 id = 0;
      g_variant_get_child(child, 0, "i", &id);
      g_variant_unref(child);
      // A "clicked" event with int32 0 as data and timestamp 0.
      GVariant* reply = call(bus, item, path, "com.canonical.dbusmenu", "Event",
                             g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
      // True only when the menu's owner answered the call.
      picked = reply != nullptr;
      if (reply) g_variant_unref(reply);
    }
    g_variant_unref(children);
    g_variant_unref(root);
  });
  return picked;
}

bool set_desktop_dark(bool dark) {
  const char* settings = std::getenv("ZUNA_DESKTOP_XSETTINGS");
  const char* daemon = std::getenv("ZUNA_DESKTOP_XSETTINGSD_PID");
  if (!settings || !daemon) return false;
  // The theme's line changes; the rig's other settings (its scale, its
  // font resolution) stay.
  std::string others;
  {
    // Read in a block of its own so the file is closed before it is truncated.
    std::ifstream old(settings);
    for (std::string line; std::getline(old, line);)
      if (line.rfind("Net/ThemeName ", 0) != 0) others += line + "\n";
  }
  std::ofstream file(settings, std::ios::trunc);
  file << "Net/ThemeName \"" << (dark ? "Adwaita-dark" : "Adwaita") << "\"\n" << others;
  file.close();
  // The daemon reads its settings again on SIGHUP.
  return file && kill(static_cast<pid_t>(std::atol(daemon)), SIGHUP) == 0;
}

bool set_panel_dark_mode(bool dark) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  // Sets the panel's property through Xfconf's D-Bus interface; true only when a reply came.
  GVariant* reply = call(bus, "org.xfce.Xfconf", "/org/xfce/Xfconf", "org.xfce.Xfconf", "SetProperty",
                         g_variant_new("(ssv)", "xfce4-panel", "/panels/dark-mode", g_variant_new_boolean(dark)),
                         nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

double icon_contrast(const Pixels& icon, Rgb background) {
  std::vector<double> ratios;
  for (const Rgb& pixel : icon.rgb)
    if (pixel != background) ratios.push_back(contrast_ratio(pixel, background));
  if (ratios.empty()) return 1.0;
  std::sort(ratios.rbegin(), ratios.rend());
  // Sorted from highest down and read 5% in, so a few extreme strays do not count: with 100 pixels
  // the sixth highest ratio.
  return ratios[ratios.size() / 20];
}

double mark_contrast(const Pixels& icon, Rgb background) {
  const auto is_background = [&](int x, int y) {
    // Points outside the icon count as background, so a drawn pixel on the icon's border is at the
    // edge.
    return !icon.area.contains(Rect{x, y, 1, 1}) || icon.at(x, y) == background;
  };
  struct Drawn {
    Rgb colour;
    bool at_edge;  // next to the background
  };
  std::vector<Drawn> drawn;
  for (int y = icon.area.y; y < icon.area.bottom(); ++y)
    for (int x = icon.area.x; x < icon.area.right(); ++x)
      if (!is_background(x, y))
        drawn.push_back({icon.at(x, y), is_background(x - 1, y) || is_background(x + 1, y) ||
                                            is_background(x, y - 1) || is_background(x, y + 1)});
  if (drawn.empty()) return 1.0;
  std::sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) {
    return relative_luminance(a.colour) < relative_luminance(b.colour);
  });
  // The two ends, each past its twentieth of strays: the mark's colour and
  // the halo's.
  const Rgb ends[] = {drawn[drawn.size() / 20].colour, drawn[drawn.size() - 1 - drawn.size() / 20].colour};
  // The halo rings the mark: the end whose pixels (those closer to it than
  // 1.5:1) meet the background less is the mark's.
  double edge_share[2] = {};
  for (int end = 0; end < 2; ++end) {
    int near = 0;
    int at_edge = 0;
    for (const Drawn& pixel : drawn) {
      if (contrast_ratio(pixel.colour, ends[end]) >= 1.5) continue;
      ++near;
      at_edge += pixel.at_edge;
    }
    // The share of an end's near pixels that touch the background; an end with no near pixels gets
    // 1.0.
    edge_share[end] = near ? double(at_edge) / near : 1.0;
  }
  // The end whose pixels touch the background less is the mark; on a tie the darker end is taken.
  return contrast_ratio(ends[edge_share[1] < edge_share[0] ? 1 : 0], background);
}

Rect around_icon(const Desktop& desktop, const Rect& icon) {
  const Rect panel = desktop.panel();
  // Four pixels either side of the icon, the panel's full height, clipped to the panel.
  return Rect{icon.x - 4, panel.y, icon.width + 8, panel.height}.intersection(panel);
}

std::optional<Rgb> wait_for_panel_look(const Desktop& desktop, const Rect& around, bool dark) {
  Rgb background;
  const bool switched = wait_until([&] {
    background = most_frequent(desktop.grab(desktop.panel()));
    // The panel's most frequent colour must be dark or light as asked (luminance below 0.5 counts
    // as dark), and the strip around the icon must show that colour most.
    return (relative_luminance(background) < 0.5) == dark && most_frequent(desktop.grab(around)) == background;
  });
  if (!switched) return std::nullopt;
  return background;
}

bool wait_for_readable_icon(const Desktop& desktop, const Rect& around, Rgb background,
                            std::chrono::milliseconds timeout, double* ratio) {
  Pixels previous = desktop.grab(around);
  return wait_until(
      [&] {
        Pixels now = desktop.grab(around);
        const double contrast = icon_contrast(now, background);
        if (ratio) *ratio = contrast;
        const bool still = now == previous;
        previous = std::move(now);
        // The icon must be still across two grabs and reach a contrast of 3:1.
        return still && contrast >= 3.0;
      },
      timeout);
}

Launched::Launched(const std::string& executable, const std::vector<std::string>& changes) {
  // The environment is built before fork, so the child only has to call execve.
  std::vector<std::string> entries = timer::testing::environment_with(changes);
  std::vector<char*> env;
  for (auto& e : entries) env.push_back(e.data());
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
  // The start time is taken before fork, just ahead of the new process.
  started_ = std::chrono::steady_clock::now();
  pid_ = fork();
  if (pid_ == 0) {
    // The application must not outlive a test that dies.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execve(executable.c_str(), argv, env.data());
    // 127 is the exit status when execve fails.
    _exit(127);
  }
}

Launched::~Launched() {
  // Only a child that has not been reaped is killed and waited for; a failed fork left pid_ at or
  // below zero.
  if (pid_ > 0 && !exit_status()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<int> Launched::exit_status() {
  // The status is kept once reaped, because a reaped pid cannot be waited for again.
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  // WNOHANG never blocks: while the child runs nothing is returned; a child ended by a signal
  // gives -1.
  if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return status_;
}

}  // namespace zuna::rig
