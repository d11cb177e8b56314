#include "shell/linux/tray_icon_theme.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace shell::linux_desktop {

TrayIconTheme::TrayIconTheme() {
  static std::atomic<int> counter{0};
  const std::string folder = "zuna-timer-icons-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  gchar* root = g_build_filename(g_get_user_runtime_dir(), folder.c_str(), nullptr);
  root_ = root;
  g_free(root);
  gchar* apps = g_build_filename(root_.c_str(), "hicolor", "scalable", "apps", nullptr);
  apps_ = apps;
  g_free(apps);
}

TrayIconTheme::~TrayIconTheme() {
  if (written_.empty()) return;
  for (const std::string& name : written_) g_unlink(icon_file(name).c_str());
  // From the deepest folder up to the theme's root.
  std::string folder = apps_;
  while (folder.size() >= root_.size()) {
    g_rmdir(folder.c_str());
    folder = folder.substr(0, folder.rfind('/'));
  }
}

std::string TrayIconTheme::icon_file(const std::string& name) const {
  gchar* file = g_build_filename(apps_.c_str(), (name + ".svg").c_str(), nullptr);
  std::string path = file;
  g_free(file);
  return path;
}

bool TrayIconTheme::write(const std::string& name, const std::string& svg) {
  if (g_mkdir_with_parents(apps_.c_str(), 0700) != 0) return false;
  // g_file_set_contents writes a new file and renames it into place.
  const bool saved = g_file_set_contents(icon_file(name).c_str(), svg.data(), static_cast<gssize>(svg.size()), nullptr);
  if (saved && std::find(written_.begin(), written_.end(), name) == written_.end()) written_.push_back(name);
  return saved;
}

}  // namespace shell::linux_desktop
