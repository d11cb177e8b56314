#include "shell/linux/storage_lock.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace shell::linux_desktop {

StorageLock::StorageLock(const std::string& folder) {
  g_mkdir_with_parents(folder.c_str(), 0700);
  fd_ = open((folder + "/web-storage.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A folder that cannot hold this file cannot hold the page's storage
  // either: the web engine reports that.
  if (fd_ < 0) return;
  if (flock(fd_, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
  std::fprintf(stderr, "Waiting for the instance that is ending to finish writing the page's storage.\n");
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

StorageLock::~StorageLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace shell::linux_desktop
