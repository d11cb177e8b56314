#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "shell/app.hpp"
#include "shell/geometry.hpp"
#include "shell/window.hpp"

namespace timer {

// The time of the latest automatic hide of the popover, in milliseconds since
// the Unix epoch; 0 until the first one. Written by `autohide_on_blur`, read
// by `toggle_popover`, both on the main thread only.
extern std::int64_t LAST_AUTOHIDE_MS;

// A click sooner than this after an automatic hide is ignored: the click on
// the tray icon that took the focus away must not reopen the popover.
inline constexpr std::int64_t reopen_guard_ms = 300;
inline constexpr double popover_width = 360.0;
inline constexpr double popover_corner_radius = 13.0;

using Clock = std::function<std::int64_t()>;

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
std::int64_t now_ms();

// The work area that the popover is kept inside: the first monitor whose
// frame holds the click, else the current monitor, else the primary one.
// None when the monitor list cannot be had or no monitor is known.
std::optional<shell::Rect> work_area_for_click(double x, double y,
                                               const std::optional<std::vector<shell::Monitor>>& monitors,
                                               const std::optional<shell::Monitor>& current,
                                               const std::optional<shell::Monitor>& primary);

// The popover's top-left corner for a click at (x, y): centred under the
// click, 8 pixels below it, kept 12 pixels inside the work area's left, right
// and bottom edges and never above its top. Unclamped without a work area.
shell::Position place_popover(double x, double y, shell::Size window, const std::optional<shell::Rect>& work_area);

// The window of the web view "main", when it exists.
shell::Window* get_main_window(shell::App& app);

// The tray icon's click handler: a released left button toggles the popover.
void on_tray_click(shell::App& app, const shell::TrayEvent& event, const Clock& clock = now_ms);

// Hides a shown popover; shows a hidden one under the click, unless an
// automatic hide happened less than `reopen_guard_ms` ago.
void toggle_popover(shell::App& app, double x, double y, const Clock& clock = now_ms);

// Shows the popover where it was and focuses it: the tray menu's "show", and
// a second start of the application.
void show_popover(shell::App& app);

// The popover's focus handler: a loss of focus hides it and notes the time.
void autohide_on_blur(shell::Window& window, shell::WindowEvent event, const Clock& clock = now_ms);

// Gives the main window its translucent background and its focus handler;
// does nothing without a main window.
void prepare_popover(shell::App& app);

// Bodies of the commands of the same names; their outcome is ignored.
// The popover's height and width are the page's CSS pixels as the web view
// draws them.
void set_popover_height(shell::Window& window, double height);
void hide_window(shell::Window& window);

}  // namespace timer
