#pragma once

// The real desktop of scripts/with-real-desktop seen from a test: its X
// display (windows, pixels, real pointer and key events through XTest) and
// the application's executable started on it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace zuna::rig {

// The rig's name ("xfwm4-light", "openbox-dark", ...), or nothing outside it.
std::optional<std::string> rig_name();
bool rig_is_dark();
// The rig's window scale (1, or 2 with --scale 2) and its larger text
// (--large-text), with which GTK programs draw at 144 DPI instead of 96.
int rig_scale();
bool rig_has_large_text();
// The rig's panel: "xfce4-panel", "lxqt-panel" or "gnome-shell" (its top
// bar with its AppIndicator extension).
std::string rig_panel();
// What the desktop's panel has written to its output so far.
std::string panel_output();

// Polls `done` every few milliseconds until it holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  int center_x() const { return x + width / 2; }
  int center_y() const { return y + height / 2; }
  bool empty() const { return width <= 0 || height <= 0; }
  bool contains(const Rect& other) const;
  Rect intersection(const Rect& other) const;
  bool operator==(const Rect&) const = default;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// WCAG 2 relative luminance and contrast ratio (1 to 21).
double relative_luminance(Rgb colour);
double contrast_ratio(Rgb a, Rgb b);

// A rectangle of the screen as it was drawn.
struct Pixels {
  Rect area;
  std::vector<Rgb> rgb;  // row by row
  Rgb at(int x, int y) const { return rgb[static_cast<std::size_t>((y - area.y) * area.width + (x - area.x))]; }
  bool operator==(const Pixels&) const = default;
};

// The part of `pixels` inside `area`, which lies within theirs.
Pixels crop(const Pixels& pixels, const Rect& area);
// The bounding box of the pixels that differ between two grabs of the same
// area; empty when none do.
Rect changed_area(const Pixels& before, const Pixels& after);
std::size_t distinct_colours(const Pixels& pixels);
// The most frequent colour: the background of a panel strip.
Rgb most_frequent(const Pixels& pixels);

class Desktop;

// Waits until `area` shows something other than `before` and holds still
// (two grabs in a row alike); gives the bounding box of what changed, and in
// `first_seen` when the final picture was first grabbed.
std::optional<Rect> wait_for_drawing(const Desktop& desktop, const Pixels& before,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20),
                                     std::chrono::steady_clock::time_point* first_seen = nullptr);

// As wait_for_drawing, and then until grabs a quarter of a second apart
// are alike: a host that fades a new icon in (GNOME Shell) holds each frame
// of the fade for longer than two grabs in a row.
std::optional<Rect> wait_for_settled_drawing(const Desktop& desktop, const Pixels& before);

// Waits until the window of `pid` titled `title` is shown with a page drawn
// in it: more than a plain fill, and holding still. `first_seen` as above.
bool wait_for_content(const Desktop& desktop, pid_t pid, const std::string& title,
                      std::chrono::steady_clock::time_point* first_seen = nullptr);

// A top-level window of a client, as the window manager shows it.
struct ClientWindow {
  unsigned long id = 0;
  Rect geometry;  // the client area, in root coordinates
  bool viewable = false;
  bool above = false;         // _NET_WM_STATE_ABOVE
  bool skip_taskbar = false;  // _NET_WM_STATE_SKIP_TASKBAR
  bool skip_pager = false;    // _NET_WM_STATE_SKIP_PAGER
};

class Desktop {
 public:
  Desktop();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  bool opened() const { return display_ != nullptr && screen_ != nullptr; }
  ::Display* display() const { return display_; }

  Rect screen() const;
  // _NET_WORKAREA: the screen less the panel.
  Rect work_area() const;
  // The strip of the panel at the top of the screen (above the work area).
  Rect panel() const;
  Pixels grab(const Rect& area) const;

  // Real pointer and keyboard events, as a user's devices make them.
  void move_pointer(int x, int y) const;
  void click(int x, int y, unsigned button = 1) const;
  // Two left clicks in a row, as a double click.
  void double_click(int x, int y) const;
  // `keysym` as XStringToKeysym reads it: "Escape", "Up", "Return", "a".
  void press_key(const std::string& keysym) const;

  // The top-level window of process `pid` with this title, at any depth of
  // the window tree (window managers reparent clients into frames).
  std::optional<ClientWindow> find_window(pid_t pid, const std::string& title) const;
  // _NET_ACTIVE_WINDOW, and whether the keyboard focus is in `window`.
  unsigned long active_window() const;
  bool has_input_focus(unsigned long window) const;
  // Mapped override-redirect windows: menus and other pop-ups.
  std::vector<Rect> popups() const;
  // A plain window of the test's own, mapped at `area` and given the focus
  // through the window manager, as a click on another application would.
  unsigned long show_other_window(const Rect& area);
  // Presses `keysym` for the window of show_other_window, the focused one,
  // until that window gets it; whether it did.
  bool type_in_other_window(const std::string& keysym) const;

 private:
  std::optional<ClientWindow> search(unsigned long window, pid_t pid, const std::string& title) const;
  ::Display* display_;
  // Where the screen is grabbed and the pointer and keys act: display_, or
  // the outer display of a nested desktop.
  ::Display* screen_;
  unsigned long other_ = 0;
};

// The startup-notification messages sent to the desktop's root window
// ("new: ID=...", "remove: ID=..."), as the window manager receives them,
// from the listener's start on.
class StartupMessages {
 public:
  explicit StartupMessages(const Desktop& desktop);
  ~StartupMessages();
  StartupMessages(const StartupMessages&) = delete;
  StartupMessages& operator=(const StartupMessages&) = delete;
  // Puts a mark into the stream: the X server orders it after everything
  // that any client sent before, and received() shows it as `mark_text`.
  void mark();
  static constexpr const char* mark_text = "(mark)";
  // The messages complete so far, and the marks, in the order they came.
  const std::vector<std::string>& received();

 private:
  ::Display* display_;
  std::vector<std::string> complete_;
  std::string partial_;
};
// The startup id that a message names (its ID key, unquoted).
std::string startup_id_of(const std::string& message);

// The application's menu as it exports it over D-Bus (com.canonical.dbusmenu)
// to the panel, found through the desktop's StatusNotifierWatcher.
// The layout's revision, which grows with every change; nothing while the
// item of process `pid` is not registered.
std::optional<unsigned> exported_menu_revision(pid_t pid);
// Picks the item `before_last` places before the last one of that menu, as
// the panel does when the user picks it (0 is the last item). False when the
// application refused the pick (its menu changed since it was read) or has
// no such item.
bool pick_exported_menu_item(pid_t pid, std::size_t before_last);

// The processes whose items the desktop's StatusNotifierWatcher lists now,
// and the process that holds `bus_name` on the session bus while one does:
// the instances of the application that the desktop sees.
std::vector<pid_t> processes_with_registered_items();
std::optional<pid_t> holder_of(const std::string& bus_name);

// Live switches of the desktop's look while programs run, as a user makes
// them: the GTK theme (Adwaita or its dark variant) that the rig's
// XSETTINGS daemon serves to every GTK program, and xfce4-panel's own dark
// mode (its xfconf property). False when the rig offers no such switch.
bool set_desktop_dark(bool dark);
bool set_panel_dark_mode(bool dark);

// The contrast of the icon's strongest pixels (the top twentieth of those
// that differ from the panel's `background`), as WCAG measures it.
double icon_contrast(const Pixels& icon, Rgb background);
// The contrast of the mark itself, without its halo, as WCAG measures it:
// the icon's darkest and lightest colours (past a twentieth of strays) are
// the mark's and the halo's, and the halo, which rings the mark, meets the
// panel's `background` more.
double mark_contrast(const Pixels& icon, Rgb background);
// The panel's height around `icon`: mostly the panel's background.
Rect around_icon(const Desktop& desktop, const Rect& icon);
// Waits until the panel shows a dark (or light) background, also `around`
// the icon; gives that background.
std::optional<Rgb> wait_for_panel_look(const Desktop& desktop, const Rect& around, bool dark);
// Waits up to `timeout` until the icon `around` stands out 3:1 on
// `background`, drawn and holding still; `ratio` receives the last contrast.
bool wait_for_readable_icon(const Desktop& desktop, const Rect& around, Rgb background,
                            std::chrono::milliseconds timeout, double* ratio = nullptr);

// The application's executable, started with the test's environment.
class Launched {
 public:
  // `changes` as "NAME=value", or "NAME=" to remove NAME.
  explicit Launched(const std::string& executable, const std::vector<std::string>& changes = {});
  ~Launched();
  Launched(const Launched&) = delete;
  Launched& operator=(const Launched&) = delete;
  pid_t pid() const { return pid_; }
  std::chrono::steady_clock::time_point started() const { return started_; }
  // The exit status (WEXITSTATUS), -1 for a signal, once it has ended.
  std::optional<int> exit_status();

 private:
  pid_t pid_ = -1;
  std::chrono::steady_clock::time_point started_;
  std::optional<int> status_;
};

}  // namespace zuna::rig
