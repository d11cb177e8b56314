/*
 * Shows, hides and places the popover window in answer to tray clicks and focus changes.
 * on_tray_click lets only a released left button through to toggle_popover, which hides a visible
 * window, or else picks a work area for the click and clamps the window into it before showing and
 * focusing it. prepare_popover installs autohide_on_blur, which hides on focus loss and records
 * the time in LAST_AUTOHIDE_MS; toggle_popover reads that time to ignore the click that caused the
 * blur. Every window call's outcome is discarded, so a failing step never stops the ones after it.
 */
#include "lib/popover.hpp"

#include <chrono>
#include <cmath>
#include <limits>

namespace timer {

std::int64_t LAST_AUTOHIDE_MS = 0;

namespace {

constexpr double gap_below_click = 8.0;
constexpr double edge_margin = 12.0;
// Keeps the requested height positive, so a page reporting 0 or a negative height still gets a
// window 1 CSS pixel tall.
constexpr double minimum_height = 1.0;

// Half-open bounds: a click exactly on the border between two side-by-side monitors belongs to the
// right or lower one; with a 1920-wide monitor at x 0, x = 1920 is not in it.
bool frame_holds(const shell::Monitor& m, double x, double y) {
  const double mx = m.frame.position.x;
  const double my = m.frame.position.y;
  return mx <= x && x < mx + m.frame.size.width && my <= y && y < my + m.frame.size.height;
}

// Physical pixels as a signed 32-bit coordinate: NaN is 0, the rest is
// limited to the type's range and truncated toward zero.
std::int32_t to_coordinate(double v) {
  // For example 3e10 becomes 2147483647, -5.7 becomes -5, and NaN becomes 0.
  if (std::isnan(v)) return 0;
  constexpr double low = std::numeric_limits<std::int32_t>::min();
  constexpr double high = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(std::fmax(std::fmin(v, high), low)));
}

template <typename T>
std::optional<T> value_or_none(shell::Outcome<T> outcome) {
  if (!outcome) return std::nullopt;
  return std::move(outcome).value();
}

std::optional<shell::Monitor> monitor_or_none(shell::Outcome<std::optional<shell::Monitor>> outcome) {
  // A failed query and an absent monitor both become none.
  return outcome ? outcome.value() : std::nullopt;
}

}  // namespace

std::int64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : ms;
}

std::optional<shell::Rect> work_area_for_click(double x, double y,
                                               const std::optional<std::vector<shell::Monitor>>& monitors,
                                               const std::optional<shell::Monitor>& current,
                                               const std::optional<shell::Monitor>& primary) {
  // Without the monitor list the current and primary monitors are not consulted, even when they
  // are known.
  if (!monitors) return std::nullopt;
  for (const shell::Monitor& m : *monitors)
    if (frame_holds(m, x, y)) return m.work_area;
  if (current) return current->work_area;
  if (primary) return primary->work_area;
  return std::nullopt;
}

// Example: click (1000, 0), window 360 × 480, work area at (0, 30) sized 1920 × 1050: px = 820
// stays inside [12, 1548]; py = 8 is raised to the area's top, 30. A click at x = 1900 gives px =
// 1720, clamped to 1548.
shell::Position place_popover(double x, double y, shell::Size window, const std::optional<shell::Rect>& work_area) {
  const double w = window.width;
  const double h = window.height;
  double px = x - 0.5 * w;
  double py = y + gap_below_click;
  if (work_area) {
    const double ax = work_area->position.x;
    const double ay = work_area->position.y;
    const double aw = work_area->size.width;
    const double ah = work_area->size.height;
    // The minimum first: a window larger than the area keeps its left and
    // top edges inside. fmin/fmax take the other operand when one is NaN.
    px = std::fmax(std::fmin(px, ax + aw - w - edge_margin), ax + edge_margin);
    py = std::fmax(std::fmin(py, ay + ah - h - edge_margin), ay);
  }
  return shell::Position{to_coordinate(px), to_coordinate(py)};
}

shell::Window* get_main_window(shell::App& app) {
  shell::Window* window = app.window("main");
  // A window named "main" whose web view has another label is treated as absent.
  if (!window || window->webview().label() != "main") return nullptr;
  return window;
}

void on_tray_click(shell::App& app, const shell::TrayEvent& event, const Clock& clock) {
  // Presses, other buttons and other event kinds are ignored, so one click toggles only once.
  if (event.kind == shell::TrayEvent::Kind::click && event.button == shell::MouseButton::left &&
      event.state == shell::ButtonState::up) {
    toggle_popover(app, event.x, event.y, clock);
  }
}

void toggle_popover(shell::App& app, double x, double y, const Clock& clock) {
  shell::Window* window = get_main_window(app);
  if (!window) return;
  const auto visible = window->is_visible();
  // A failed visibility query counts as hidden, so the click goes on to show the window.
  if (visible && visible.value()) {
    (void)window->hide();
    return;
  }
  // Example: an automatic hide at t = 1000 ignores a click at 1250 and accepts one at 1300; with
  // LAST_AUTOHIDE_MS still 0, the difference is huge and the first click always passes.
  if (clock() - LAST_AUTOHIDE_MS < reopen_guard_ms) return;
  // When the size cannot be read, the window is shown where it last was.
  if (const auto size = window->outer_size()) {
    const auto work_area = work_area_for_click(x, y, value_or_none(window->available_monitors()),
                                               monitor_or_none(window->current_monitor()),
                                               monitor_or_none(window->primary_monitor()));
    (void)window->set_position(place_popover(x, y, size.value(), work_area));
  }
  (void)window->show();
  (void)window->set_focus();
}

void autohide_on_blur(shell::Window& window, shell::WindowEvent event, const Clock& clock) {
  if (event != shell::WindowEvent::blurred) return;
  (void)window.hide();
  // Stamped after the hide, using the injected clock so that tests can fix the time.
  LAST_AUTOHIDE_MS = clock();
}

void show_popover(shell::App& app) {
  shell::Window* window = get_main_window(app);
  if (!window) return;
  (void)window->show();
  (void)window->set_focus();
}

void prepare_popover(shell::App& app) {
  shell::Window* window = get_main_window(app);
  if (!window) return;
  // Without a compositor the background cannot be translucent; the popover
  // works all the same.
  (void)window->apply_popover_background(popover_corner_radius);
  // The handler keeps a raw pointer to the window and uses the default clock now_ms.
  window->on_event([window](shell::WindowEvent event) { autohide_on_blur(*window, event); });
}

void set_popover_height(shell::Window& window, double height) {
  // The page measures in CSS pixels; the engine may draw them larger.
  const double zoom = window.webview().zoom();
  (void)window.set_size(shell::LogicalSize{popover_width * zoom, std::fmax(height, minimum_height) * zoom});
}

void hide_window(shell::Window& window) { (void)window.hide(); }

}  // namespace timer
