#include "shell/linux/tray_icon_theme.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

#include "shell/text.hpp"

namespace shell::linux_desktop {
namespace {

constexpr std::string_view folder_prefix = "zuna-timer-icons-";
// Names already taken (by folders that could not be removed) are skipped,
// a few of them at most.
constexpr int folder_attempts = 100;

// Only folders named exactly as this class names them are ours.
bool is_icon_folder_name(std::string_view name) {
  if (!name.starts_with(folder_prefix)) return false;
  name.remove_prefix(folder_prefix.size());
  const auto dash = name.find('-');
  return dash != std::string_view::npos && all_digits(name.substr(0, dash)) && all_digits(name.substr(dash + 1));
}

// A folder inside `parent`, never through a link.
int open_folder(int parent, const char* name) {
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Empties the folder open as `folder`, depth first. A link is removed
// itself, never what it points to.
void remove_contents(int folder) {
  // The listing takes a descriptor of its own over; `folder`'s lock stays.
  DIR* listing = fdopendir(fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!listing) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    if (fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(info.st_mode)) {
      unlinkat(folder, entry->d_name, 0);
      continue;
    }
    const int child = open_folder(folder, entry->d_name);
    if (child < 0) continue;
    remove_contents(child);
    close(child);
    unlinkat(folder, entry->d_name, AT_REMOVEDIR);
  }
  closedir(listing);
}

// Removes the icon folders in `runtime_dir` whose lock no process holds:
// those of processes that have ended without removing theirs. Whether the
// process id in a name runs again says nothing, as ids are reused.
void remove_abandoned_folders(const std::string& runtime_dir) {
  const int parent = open(runtime_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  if (DIR* listing = fdopendir(fcntl(parent, F_DUPFD_CLOEXEC, 0))) {
    while (const dirent* entry = readdir(listing)) {
      if (!is_icon_folder_name(entry->d_name)) continue;
      const int folder = open_folder(parent, entry->d_name);
      if (folder < 0) continue;
      struct stat info;
      if (fstat(folder, &info) == 0 && info.st_uid == geteuid() && flock(folder, LOCK_EX | LOCK_NB) == 0) {
        remove_contents(folder);
        unlinkat(parent, entry->d_name, AT_REMOVEDIR);
      }
      close(folder);
    }
    closedir(listing);
  }
  close(parent);
}

// Whether the folder open as `folder` is still the one at `path`: another
// process's clean-up may have taken it for abandoned between its making and
// its locking, and removed it.
bool still_at(int folder, const std::string& path) {
  struct stat held;
  struct stat named;
  return fstat(folder, &held) == 0 && held.st_nlink > 0 && lstat(path.c_str(), &named) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

std::string joined(const std::string& folder, const std::string& name) {
  gchar* path = g_build_filename(folder.c_str(), name.c_str(), nullptr);
  std::string result = path;
  g_free(path);
  return result;
}

}  // namespace

TrayIconTheme::TrayIconTheme() = default;

TrayIconTheme::~TrayIconTheme() {
  if (lock_ < 0) return;
  remove_contents(lock_);
  rmdir(root_.c_str());
  close(lock_);
}

bool TrayIconTheme::make_folder() {
  const std::string runtime_dir = g_get_user_runtime_dir();
  remove_abandoned_folders(runtime_dir);
  static std::atomic<int> counter{0};
  for (int attempt = 0; attempt < folder_attempts; ++attempt) {
    const std::string root = joined(runtime_dir, std::string(folder_prefix) + std::to_string(getpid()) + "-" +
                                                     std::to_string(++counter));
    if (mkdir(root.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    const int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    if (flock(folder, LOCK_EX) == 0 && still_at(folder, root)) {
      lock_ = folder;
      root_ = root;
      return true;
    }
    close(folder);
  }
  return false;
}

bool TrayIconTheme::write(const std::string& name, const std::string& svg) {
  if (lock_ < 0 && !make_folder()) return false;
  gchar* apps = g_build_filename(root_.c_str(), "hicolor", "scalable", "apps", nullptr);
  const std::string file = joined(apps, name + ".svg");
  const bool folder_made = g_mkdir_with_parents(apps, 0700) == 0;
  g_free(apps);
  // g_file_set_contents writes a new file and renames it into place.
  const bool saved =
      folder_made && g_file_set_contents(file.c_str(), svg.data(), static_cast<gssize>(svg.size()), nullptr);
  written_ = written_ || saved;
  return saved;
}

}  // namespace shell::linux_desktop
