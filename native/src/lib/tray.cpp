/*
 * Builds the tray icon's menu and tooltip from the running timer or the recent projects, and turns
 * menu picks into actions. create_tray makes the icon with an empty state; update_tray later
 * replaces the menu and tooltip on the tray found by tray_id. Picks of "show" and "quit" are
 * handled here, while "stop", "resume" and "start:" items are sent to the page as a tray action
 * event carrying JSON text.
 */
#include "lib/tray.hpp"

#include "lib/popover.hpp"

namespace timer {
namespace {

// Each glyph ends in a space so that it reads as a prefix, as in play_glyph followed by the
// project name.
constexpr std::string_view play_glyph = "\u25B6 ";
constexpr std::string_view pause_glyph = "\u23F8 ";
constexpr std::string_view stop_glyph = "\u25A0 ";
// Recent-project items get ids such as "start:42"; handle_tray_menu_event strips the prefix and
// sends "42" as the project.
constexpr std::string_view start_prefix = "start:";
constexpr std::string_view product_name = "Zuna Timer";

std::string with_glyph(std::string_view glyph, const std::string& text) { return std::string(glyph) + text; }

std::string_view status_glyph(const RunningInfo& running) { return running.paused ? pause_glyph : play_glyph; }

void append_running(shell::Menu& menu, const RunningInfo& running, const TrayLabels& labels) {
  // The status row is an informational item with the flag false; actionable items carry true.
  menu.append({"status", with_glyph(status_glyph(running), running.project_name), false});
  // "resume" appears only for a paused timer that is not stale; "stop" appears whenever a timer
  // runs.
  if (running.paused && !running.stale) menu.append({"resume", with_glyph(play_glyph, labels.resume), true});
  menu.append({"stop", with_glyph(stop_glyph, labels.stop), true});
}

void append_recent(shell::Menu& menu, const std::vector<TrayProject>& recent, const TrayLabels& labels) {
  menu.append({"recent_header", labels.recent_header, false});
  for (const TrayProject& project : recent)
    menu.append({std::string(start_prefix) + project.id, with_glyph(play_glyph, project.name), true});
  // An empty list still shows the header, followed by the placeholder row.
  if (recent.empty()) menu.append({"no_recent", labels.no_recent, false});
}

}  // namespace

shell::Menu build_tray_menu(const std::vector<TrayProject>& recent, const std::optional<RunningInfo>& running,
                            const TrayLabels& labels) {
  shell::Menu menu;
  // A running timer replaces the recent list entirely; the separator, "show" and "quit" follow in
  // both cases.
  if (running)
    append_running(menu, *running, labels);
  else
    append_recent(menu, recent, labels);
  menu.append(shell::menu_separator());
  menu.append({"show", labels.show, true});
  menu.append({"quit", labels.quit, true});
  return menu;
}

std::string tray_tooltip(const std::optional<RunningInfo>& running) {
  if (!running) return std::string(product_name);
  // Example: a paused project "Docs" gives the product name, " — ", the pause glyph and "Docs".
  return std::string(product_name) + " \u2014 " + std::string(status_glyph(*running)) + running->project_name;
}

shell::Outcome<shell::Unit> update_tray(shell::App& app, const std::vector<TrayProject>& projects,
                                        const std::optional<RunningInfo>& running,
                                        const std::optional<TrayLabels>& labels) {
  // Without labels a default-constructed TrayLabels is used.
  shell::Menu menu = build_tray_menu(projects, running, labels.value_or(TrayLabels{}));
  shell::Tray* tray = app.tray_by_id(tray_id);
  // A missing tray is not an error: nothing is updated and the result is success.
  if (!tray) return shell::Unit{};
  // When setting the menu fails, the tooltip is left as it was.
  if (auto set = tray->set_menu(std::move(menu)); !set) return set;
  return tray->set_tooltip(tray_tooltip(running));
}

shell::Outcome<shell::Unit> create_tray(shell::App& app) {
  shell::TrayConfig config;
  config.id = tray_id;
  // The first menu: the recent header, the placeholder, the separator, "show" and "quit".
  config.menu = build_tray_menu({}, std::nullopt, TrayLabels{});
  config.icon = tray_image();
  config.icon_as_template = true;
  config.icon_svg = tray_image_svg();
  config.tooltip = std::string(product_name);
  // A left click does not open the menu; it reaches on_event and toggles the popover.
  config.menu_on_left_click = false;
  config.on_menu_event = on_tray_menu_event;
  config.on_event = [](shell::App& a, const shell::TrayEvent& event) { on_tray_click(a, event); };
  auto tray = app.add_tray(std::move(config));
  if (!tray) return shell::Err{std::move(tray).error()};
  return shell::Unit{};
}

void on_tray_menu_event(shell::App& app, const std::string& item_id) { handle_tray_menu_event(app, item_id); }

// Ids of other items, such as "status", "recent_header" and "no_recent", fall through every branch
// and do nothing.
void handle_tray_menu_event(shell::App& app, const std::string& item_id) {
  if (item_id == "show") {
    show_popover(app);
  } else if (item_id == "quit") {
    app.exit(0);
  } else if (item_id == "stop" || item_id == "resume") {
    emit_tray_action(app, TrayAction{item_id, std::nullopt});
  } else if (item_id.starts_with(start_prefix)) {
    // Whatever follows the prefix is passed on as the project id unchanged, even when it is empty.
    emit_tray_action(app, TrayAction{"start", item_id.substr(start_prefix.size())});
  }
}

void emit_tray_action(shell::App& app, const TrayAction& action) {
  // The action is sent to listeners of tray_action_event as JSON text; only "start" carries a
  // project id.
  app.events().emit(tray_action_event, shell::json::write_text(action));
}

}  // namespace timer
