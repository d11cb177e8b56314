#pragma once

#include <string>

namespace shell::linux_desktop {

// An icon theme folder of this process for a StatusNotifierItem's
// IconThemePath: <runtime dir>/zuna-timer-icons-<pid>-<n>/hicolor/scalable/
// apps/<name>.svg, made on the first write, removed with this object.
// The process holds a lock on its folder while it runs: a process that was
// killed leaves its folder behind unlocked, and the next one to make a
// folder removes it.
class TrayIconTheme {
 public:
  TrayIconTheme();
  ~TrayIconTheme();
  TrayIconTheme(const TrayIconTheme&) = delete;
  TrayIconTheme& operator=(const TrayIconTheme&) = delete;

  // Writes the icon `name` (replacing it whole, so that hosts see a new
  // file); false when the folder cannot be made or written.
  bool write(const std::string& name, const std::string& svg);
  // The theme folder, empty until an icon has been written.
  const std::string& path() const { return written_ ? root_ : empty_; }

 private:
  bool make_folder();

  std::string root_;
  std::string empty_;
  int lock_ = -1;  // the folder, opened and locked
  bool written_ = false;
};

}  // namespace shell::linux_desktop
