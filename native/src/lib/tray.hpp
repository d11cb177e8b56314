#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/json/record.hpp"
#include "shell/image.hpp"
#include "shell/menu.hpp"

namespace timer {

inline constexpr const char* tray_id = "zuna-timer-tray";
inline constexpr const char* tray_action_event = "tray-action";

// A recent project, as the page sends it for the menu.
struct TrayProject {
  std::string id;
  std::string name;
  friend bool operator==(const TrayProject&, const TrayProject&) = default;
};

// The entry that runs or is paused.
struct RunningInfo {
  std::string project_id;
  std::string project_name;
  bool paused = false;
  // The stopwatch belongs to an earlier day: it can be stopped, not resumed.
  bool stale = false;
  friend bool operator==(const RunningInfo&, const RunningInfo&) = default;
};

// The six menu texts in the page's language; the defaults are Dutch.
struct TrayLabels {
  std::string stop = "Stop & registreer";
  std::string resume = "Hervat";
  std::string recent_header = "Recente projecten";
  std::string no_recent = "\u2014 nog geen \u2014";
  std::string show = "Toon Zuna Timer";
  std::string quit = "Afsluiten";
  friend bool operator==(const TrayLabels&, const TrayLabels&) = default;
};

// What a menu pick asks of the page: "stop", "resume", or "start" with the
// project's id.
struct TrayAction {
  std::string action;
  std::optional<std::string> project_id;
};

// How the records cross to and from the page: `update_tray` reads the first
// three from its arguments (an object by key or an array by position), and
// "tray-action" carries the last.
constexpr auto describe(std::type_identity<TrayProject>) {
  using namespace shell::json;
  return record<TrayProject>("TrayProject", required("id", &TrayProject::id), required("name", &TrayProject::name));
}

constexpr auto describe(std::type_identity<RunningInfo>) {
  using namespace shell::json;
  return record<RunningInfo>("RunningInfo", required("project_id", &RunningInfo::project_id),
                             required("project_name", &RunningInfo::project_name),
                             defaulted("paused", &RunningInfo::paused), defaulted("stale", &RunningInfo::stale));
}

constexpr auto describe(std::type_identity<TrayLabels>) {
  using namespace shell::json;
  return record<TrayLabels>("TrayLabels", defaulted("stop", &TrayLabels::stop),
                            defaulted("resume", &TrayLabels::resume),
                            defaulted("recent_header", &TrayLabels::recent_header),
                            defaulted("no_recent", &TrayLabels::no_recent), defaulted("show", &TrayLabels::show),
                            defaulted("quit", &TrayLabels::quit));
}

constexpr auto describe(std::type_identity<TrayAction>) {
  using namespace shell::json;
  return record<TrayAction>("TrayAction", required("action", &TrayAction::action),
                            optional("project_id", &TrayAction::project_id));
}

// The menu for the page's latest state: the running entry with stop (and
// resume for a paused entry of today), or else the recent projects; then
// "show" and "quit".
shell::Menu build_tray_menu(const std::vector<TrayProject>& recent, const std::optional<RunningInfo>& running,
                            const TrayLabels& labels);

// "Zuna Timer", and with a running entry its glyph and project name.
std::string tray_tooltip(const std::optional<RunningInfo>& running);

// The 44 x 44 tray image: three wind strokes, black on transparent.
shell::Image tray_image();
// The tray image's mark as an SVG document, on the same 44-unit grid, its
// shapes filled with currentColor.
std::string tray_image_svg();
// The same mark at 32 x 32, the default icon of the application's windows.
shell::Image window_icon();
// The mark at any size: the application's icons are made from it.
shell::Image wind_mark(std::uint32_t size);

// Replaces the tray's menu and tooltip; an absent tray icon is no error.
shell::Outcome<shell::Unit> update_tray(shell::App& app, const std::vector<TrayProject>& projects,
                                        const std::optional<RunningInfo>& running,
                                        const std::optional<TrayLabels>& labels);

// Makes the tray icon with the default menu; part of the setup step.
shell::Outcome<shell::Unit> create_tray(shell::App& app);

void on_tray_menu_event(shell::App& app, const std::string& item_id);
void handle_tray_menu_event(shell::App& app, const std::string& item_id);
void emit_tray_action(shell::App& app, const TrayAction& action);

}  // namespace timer
