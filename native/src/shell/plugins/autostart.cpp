/*
 * Lets the page turn starting at login on and off by writing or removing a desktop entry in the
 * user's autostart folder. During initialize the plugin fills in any folder, executable and name
 * it was not given and builds the entry text once. It then registers enable, disable and
 * is_enabled operations that all act on that one file.
 */
#include <cstdlib>
#include <fstream>

#include "shell/plugins/install_layout.hpp"
#include "shell/plugins/plugins.hpp"

namespace shell {
namespace fs = std::filesystem;
namespace {

fs::path default_autostart_dir() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME counts only when it is set, non-empty and absolute. Otherwise $HOME/.config is
  // used, and without HOME the path is relative.
  if (config && *config && fs::path(config).is_absolute()) return fs::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "") / ".config" / "autostart";
}

// Exec= takes a quoted argument in which ", `, $ and \ are escaped with a
// backslash; the value as a whole then escapes each backslash once more, and
// "%" is doubled so that it is no field code.
std::string exec_value(const fs::path& executable) {
  std::string quoted = "\"";
  for (const char c : executable.string()) {
    if (c == '\\') {
      // A backslash is escaped once for the quoted argument and that pair again for the value, so
      // one backslash becomes four.
      quoted += "\\\\\\\\";
      continue;
    }
    // These characters get one backslash for the quoted argument, and that backslash is doubled at
    // the value level, so a$b is written a\\$b.
    if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
    if (c == '%') quoted += '%';
    // Line breaks are dropped because they would end the Exec= line.
    if (c == '\n' || c == '\r') continue;
    quoted += c;
  }
  return quoted + "\"";
}

std::string single_line(std::string text) {
  // Line breaks are removed so that the name cannot start another key of the entry.
  std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
  return text;
}

Result<Unit, std::string> write_entry(const fs::path& file, const std::string& content) {
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) return Err{"cannot create the autostart folder: " + error.message()};
  // The entry is written to a side file and renamed over the old one, so a reader sees either the
  // old entry or the whole new one.
  const fs::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << content;
    // The flush result reflects the whole stream state, so a file that could not be opened is
    // reported here too.
    if (!out.flush()) return Err{std::string("cannot write the autostart entry")};
  }
  fs::rename(temporary, file, error);
  if (error) return Err{"cannot write the autostart entry: " + error.message()};
  return Unit{};
}

}  // namespace

std::string autostart_entry(const std::string& app_name, const fs::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" + single_line(app_name) + "\n"
         "Comment=" + single_line(app_name) + " startup script\n"
         "Exec=" + exec_value(executable) + "\n"
         "StartupNotify=false\n"
         "Terminal=false\n";
}

Plugin autostart_plugin(std::shared_ptr<Bridge> bridge, AutostartOptions options) {
  return Plugin{"autostart", nlohmann::json::object(), [bridge, options](App& app) mutable -> Outcome<Unit> {
                  if (options.autostart_dir.empty()) options.autostart_dir = default_autostart_dir();
                  if (options.executable.empty()) options.executable = current_executable();
                  options.executable = launch_command(options.executable, app.context().config.identifier);
                  if (options.app_name.empty()) options.app_name = app.context().config.product_name;
                  const fs::path file = options.autostart_dir / (options.app_name + ".desktop");
                  const std::string entry = autostart_entry(options.app_name, options.executable);
                  bridge->add_operation("plugin:autostart|enable", [file, entry](OperationCall& call) {
                    auto written = write_entry(file, entry);
                    call.reply(written ? reply_null() : reply_error(written.error()));
                  });
                  bridge->add_operation("plugin:autostart|disable", [file](OperationCall& call) {
                    std::error_code error;
                    // Removing a file that does not exist is no error, so disabling twice replies
                    // null both times.
                    fs::remove(file, error);
                    call.reply(error ? reply_error("cannot remove the autostart entry: " + error.message())
                                     : reply_null());
                  });
                  bridge->add_operation("plugin:autostart|is_enabled", [file](OperationCall& call) {
                    std::error_code error;
                    // Any failure to inspect the file reports false rather than an error.
                    call.reply(reply_value(fs::is_regular_file(file, error)));
                  });
                  return Unit{};
                }};
}

}  // namespace shell
