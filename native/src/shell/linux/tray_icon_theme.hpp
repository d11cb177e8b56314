#pragma once

#include <string>

namespace shell::linux_desktop {

// An icon theme folder of this process for a StatusNotifierItem's
// IconThemePath: <runtime dir>/zuna-timer-icons-<pid>-<n>/hicolor/scalable/
// apps/<name>.svg, made on the first write, removed with this object.
class TrayIconTheme {
 public:
  explicit TrayIconTheme(std::string icon_name);
  ~TrayIconTheme();
  TrayIconTheme(const TrayIconTheme&) = delete;
  TrayIconTheme& operator=(const TrayIconTheme&) = delete;

  // Writes the icon (replacing it whole, so that hosts see a new file);
  // false when the folder cannot be written.
  bool write(const std::string& svg);
  // The theme folder, empty until an icon has been written.
  const std::string& path() const { return written_ ? root_ : empty_; }
  const std::string& icon_name() const { return icon_name_; }

 private:
  std::string icon_name_;
  std::string root_;
  std::string apps_;
  std::string empty_;
  bool written_ = false;
};

}  // namespace shell::linux_desktop
