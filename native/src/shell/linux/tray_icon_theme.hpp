#pragma once

#include <string>
#include <vector>

namespace shell::linux_desktop {

// An icon theme folder of this process for a StatusNotifierItem's
// IconThemePath: <runtime dir>/zuna-timer-icons-<pid>-<n>/hicolor/scalable/
// apps/<name>.svg, made on the first write, removed with this object.
class TrayIconTheme {
 public:
  TrayIconTheme();
  ~TrayIconTheme();
  TrayIconTheme(const TrayIconTheme&) = delete;
  TrayIconTheme& operator=(const TrayIconTheme&) = delete;

  // Writes the icon `name` (replacing it whole, so that hosts see a new
  // file); false when the folder cannot be written.
  bool write(const std::string& name, const std::string& svg);
  // The theme folder, empty until an icon has been written.
  const std::string& path() const { return written_.empty() ? empty_ : root_; }

 private:
  std::string icon_file(const std::string& name) const;

  std::string root_;
  std::string apps_;
  std::string empty_;
  std::vector<std::string> written_;
};

}  // namespace shell::linux_desktop
