#pragma once

#include <string>

namespace shell::linux_desktop {

// An exclusive lock on a file in the folder of the web engine's storage, held
// from before this process's web engine opens the storage until it goes,
// after that engine has ended. An instance that quits gives up the session's
// name before its engine has written the page's last changes; the next
// instance waits here for them, rather than read the storage before they
// land and then have its own changes lost among them.
class StorageLock {
 public:
  // Takes the lock in `folder`, made if missing. While another process holds
  // it, says so on standard error and waits: that process is ending, and
  // ends within its wait for its web engine.
  explicit StorageLock(const std::string& folder);
  ~StorageLock();
  StorageLock(const StorageLock&) = delete;
  StorageLock& operator=(const StorageLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace shell::linux_desktop
