#pragma once

#include <memory>
#include <string>

#include "shell/error.hpp"

namespace shell::linux_desktop {

// The page's storage in the folder of the web engine, kept by one instance
// at a time, also across sessions of the user (each session bus has a
// single instance of its own). Two locks in that folder: "web-storage.lock",
// held from before this process's web engine opens the storage until this
// process goes, after that engine has ended; and "instance.lock", held with
// it until this instance's end begins. An instance that quits gives up the
// session's name before its engine has written the page's last changes; the
// next instance waits for them, rather than read the storage before they
// land and then have its own changes lost among them.
class StorageLock {
 public:
  // Takes both locks in `folder`, made if missing. While an instance that
  // is ending holds them, says so on standard error and waits: it ends
  // within its wait for its web engine. Fails, naming the process, while an
  // instance holds them that is not ending.
  static Outcome<std::unique_ptr<StorageLock>> take(const std::string& folder);
  ~StorageLock();
  StorageLock(const StorageLock&) = delete;
  StorageLock& operator=(const StorageLock&) = delete;

  // This instance's end begins: a start from now on waits for it.
  void end_begins();

 private:
  StorageLock(int storage_fd, int instance_fd) : storage_fd_(storage_fd), instance_fd_(instance_fd) {}

  int storage_fd_;
  int instance_fd_;
};

}  // namespace shell::linux_desktop
