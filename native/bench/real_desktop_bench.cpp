// What a user waits for on a real desktop (scripts/bench-real-desktop runs this
// under scripts/with-real-desktop): from starting the executable until its
// icon is drawn in the panel's status tray, and from a real click on the
// icon until the popover is mapped and until its page is first seen drawn,
// on the first open and on a later one; from a live switch of the panel's
// look until the icon stands out on it; and the icon's contrast on the panel. Drawing is seen by grabbing the
// screen in a loop and "mapped" by polling the window's map state, so the
// figures are upper bounds by one poll (a grab of the popover, a few ms).
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "rig.hpp"

namespace {

using namespace zuna::rig;
using Clock = std::chrono::steady_clock;

constexpr const char* popover_title = "Zuna Timer";
// More colours than a plain fill: text and controls are drawn.
constexpr std::size_t page_colours = 16;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct OpenTimes {
  double mapped_ms = 0;
  double drawn_ms = 0;
};

// Clicks the icon and times the popover's showing.
std::optional<OpenTimes> open_popover(Desktop& desktop, pid_t pid, const Rect& icon) {
  const auto window = desktop.find_window(pid, popover_title);
  if (!window) return std::nullopt;
  const auto clicked = Clock::now();
  desktop.click(icon.center_x(), icon.center_y());
  Clock::time_point mapped;
  const bool shown = wait_until(
      [&] {
        XWindowAttributes a;
        if (!XGetWindowAttributes(desktop.display(), window->id, &a) || a.map_state != IsViewable) return false;
        mapped = Clock::now();
        return true;
      },
      std::chrono::seconds(20));
  // The first grab with the page in it; a blinking caret would keep a
  // "holds still" test waiting for its next phase.
  Clock::time_point drawn;
  const bool drawn_once = shown && wait_until(
                                       [&] {
                                         // Where the window manager has put it by now.
                                         const auto placed = desktop.find_window(pid, popover_title);
                                         if (!placed) return false;
                                         const Rect area = placed->geometry.intersection(desktop.screen());
                                         if (distinct_colours(desktop.grab(area)) <= page_colours) return false;
                                         drawn = Clock::now();
                                         return true;
                                       },
                                       std::chrono::seconds(20));
  if (!drawn_once) return std::nullopt;
  return OpenTimes{ms(mapped - clicked), ms(drawn - clicked)};
}

void hide_popover(Desktop& desktop, pid_t pid, const Rect& icon) {
  desktop.click(icon.center_x(), icon.center_y());
  wait_until([&] {
    auto window = desktop.find_window(pid, popover_title);
    return window && !window->viewable;
  });
}

void ExecToIconAndClickToPopover(benchmark::State& state) {
  if (!rig_name()) return state.SkipWithError("needs a real desktop (run scripts/bench-real-desktop)");
  Desktop desktop;
  const Rect work = desktop.work_area();
  double icon_ms = 0, first_mapped = 0, first_drawn = 0, later_mapped = 0, later_drawn = 0;
  for (auto _ : state) {
    desktop.move_pointer(work.center_x(), work.bottom() - 1);
    const Pixels panel = desktop.grab(desktop.panel());
    auto app = std::make_unique<Launched>(ZUNA_TIMER_EXECUTABLE, std::vector<std::string>{"NO_AT_BRIDGE=1"});
    Clock::time_point seen;
    const auto icon = wait_for_drawing(desktop, panel, std::chrono::seconds(20), &seen);
    if (!icon) return state.SkipWithError("the icon never appeared");
    state.SetIterationTime(std::chrono::duration<double>(seen - app->started()).count());
    icon_ms += ms(seen - app->started());
    wait_until([&] { return desktop.find_window(app->pid(), popover_title).has_value(); });
    // A user's first click comes a while after the icon appears; with no
    // pause it times the page's loading too.
    std::this_thread::sleep_until(seen + std::chrono::milliseconds(state.range(0)));
    const auto first = open_popover(desktop, app->pid(), *icon);
    hide_popover(desktop, app->pid(), *icon);
    // As a user comes back to it: the application ignores a click that
    // comes right after the popover lost the focus (that click hid it).
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto later = open_popover(desktop, app->pid(), *icon);
    if (!first) return state.SkipWithError("the popover was not shown on the first click");
    if (!later) return state.SkipWithError("the popover was not shown on a later click");
    first_mapped += first->mapped_ms;
    first_drawn += first->drawn_ms;
    later_mapped += later->mapped_ms;
    later_drawn += later->drawn_ms;
    app.reset();
    desktop.move_pointer(work.center_x(), work.bottom() - 1);
    wait_until([&] { return desktop.grab(*icon) == crop(panel, *icon); });
  }
  const auto average = [&](double total) { return benchmark::Counter(total, benchmark::Counter::kAvgIterations); };
  state.counters["exec_to_icon_ms"] = average(icon_ms);
  state.counters["first_click_to_mapped_ms"] = average(first_mapped);
  state.counters["first_click_to_drawn_ms"] = average(first_drawn);
  state.counters["later_click_to_mapped_ms"] = average(later_mapped);
  state.counters["later_click_to_drawn_ms"] = average(later_drawn);
}
BENCHMARK(ExecToIconAndClickToPopover)
    ->ArgName("first_click_after_icon_ms")
    ->Arg(0)
    ->Arg(1000)
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Starts the application and waits for its icon in the panel; gives where
// it is drawn and, in `panel`, the panel as it was before.
std::optional<Rect> start_with_icon(Desktop& desktop, std::unique_ptr<Launched>& app, Pixels& panel) {
  const Rect work = desktop.work_area();
  desktop.move_pointer(work.center_x(), work.bottom() - 1);
  panel = desktop.grab(desktop.panel());
  app = std::make_unique<Launched>(ZUNA_TIMER_EXECUTABLE, std::vector<std::string>{"NO_AT_BRIDGE=1"});
  return wait_for_drawing(desktop, panel);
}

// Ends the application and waits until the panel has dropped its icon.
void stop(Desktop& desktop, std::unique_ptr<Launched>& app, const Pixels& panel, const Rect& icon) {
  app.reset();
  wait_until([&] { return desktop.grab(icon) == crop(panel, icon); });
}

// The icon's contrast on the rig's panel, read from the screen as the
// desktop tests read it.
void IconContrastOnThePanel(benchmark::State& state) {
  if (!rig_name()) return state.SkipWithError("needs a real desktop (run scripts/bench-real-desktop)");
  Desktop desktop;
  double contrast = 0;
  for (auto _ : state) {
    std::unique_ptr<Launched> app;
    Pixels panel;
    const auto icon = start_with_icon(desktop, app, panel);
    if (!icon) return state.SkipWithError("the icon never appeared");
    contrast += icon_contrast(desktop.grab(*icon), most_frequent(crop(panel, *icon)));
    stop(desktop, app, panel, *icon);
  }
  state.counters["contrast_to_1"] = benchmark::Counter(contrast, benchmark::Counter::kAvgIterations);
}
BENCHMARK(IconContrastOnThePanel)->Iterations(3)->Unit(benchmark::kMillisecond);

// A live switch of xfce4-panel's look to dark and back to light while the
// application runs (of the desktop's GTK theme, or of the panel's own dark
// mode): from the switch until the panel shows its new look, and until the
// icon stands out 3:1 on it, drawn and holding still (upper bounds by a
// poll of a few ms). The iteration's time is that of both switches.
void LiveLookSwitchToReadableIcon(benchmark::State& state) {
  if (!rig_name()) return state.SkipWithError("needs a real desktop (run scripts/bench-real-desktop)");
  if (rig_panel() != "xfce4-panel" || rig_is_dark())
    return state.SkipWithError("switches xfce4-panel's look from light (scripts/bench-real-desktop)");
  const auto set_dark = state.range(0) == 0 ? set_desktop_dark : set_panel_dark_mode;
  Desktop desktop;
  std::unique_ptr<Launched> app;
  Pixels panel;
  const auto icon = start_with_icon(desktop, app, panel);
  if (!icon) return state.SkipWithError("the icon never appeared");
  wait_until([&] { return desktop.find_window(app->pid(), popover_title).has_value(); });
  const Rect around = around_icon(desktop, *icon);
  double to_panel = 0, to_icon = 0;
  for (auto _ : state) {
    double iteration = 0;
    for (const bool dark : {true, false}) {
      const auto switched = Clock::now();
      if (!set_dark(dark)) return state.SkipWithError("the rig offers no such switch");
      const auto background = wait_for_panel_look(desktop, around, dark);
      const auto panel_switched = Clock::now();
      if (!background) return state.SkipWithError("the panel did not switch");
      if (!wait_for_readable_icon(desktop, around, *background, std::chrono::seconds(20)))
        return state.SkipWithError("the icon did not stand out on the switched panel");
      const auto readable = Clock::now();
      to_panel += ms(panel_switched - switched);
      to_icon += ms(readable - switched);
      iteration += ms(readable - switched);
    }
    state.SetIterationTime(iteration / 1000);
  }
  stop(desktop, app, panel, *icon);
  // Two switches in each iteration.
  const auto per_switch = [&](double total) {
    return benchmark::Counter(total / 2, benchmark::Counter::kAvgIterations);
  };
  state.counters["switch_to_panel_ms"] = per_switch(to_panel);
  state.counters["switch_to_readable_icon_ms"] = per_switch(to_icon);
  state.counters["panel_to_readable_icon_ms"] = per_switch(to_icon - to_panel);
}
BENCHMARK(LiveLookSwitchToReadableIcon)
    ->ArgName("panel_dark_mode")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
