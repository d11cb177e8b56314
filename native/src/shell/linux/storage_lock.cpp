#include "shell/linux/storage_lock.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace shell::linux_desktop {
namespace {

// How often a start that waits for an ending instance looks again: the
// wait lasts as long as that instance's web engine takes to write the
// storage, some tens of milliseconds mostly.
constexpr gulong waiting_step_us = 20000;

int open_lock(const std::string& path) { return open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); }

// The instance lock is a record lock, which the kernel tells the holder of
// (a lock of the whole file, from byte 0 to the end and beyond).
struct flock whole_file(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// The process that holds the instance lock, if one does (0 when it runs in
// another process namespace).
std::optional<pid_t> instance_holder(int instance_fd) {
  struct flock lock = whole_file(F_WRLCK);
  if (instance_fd < 0 || fcntl(instance_fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return std::nullopt;
  return lock.l_pid;
}

std::string running_instance(pid_t pid, const std::string& folder) {
  return "another instance (" + (pid > 0 ? "process " + std::to_string(pid) : std::string("a process")) +
         ") uses the page's storage in " + folder + " and is not ending: it runs outside this session";
}

}  // namespace

Outcome<std::unique_ptr<StorageLock>> StorageLock::take(const std::string& folder) {
  g_mkdir_with_parents(folder.c_str(), 0700);
  const int storage_fd = open_lock(folder + "/web-storage.lock");
  const int instance_fd = open_lock(folder + "/instance.lock");
  // A folder that cannot hold these files cannot hold the page's storage
  // either: the web engine reports that.
  std::unique_ptr<StorageLock> lock(new StorageLock(storage_fd, instance_fd));
  if (storage_fd < 0) return lock;
  bool said_it_waits = false;
  // Looked at again and again, rather than waited for once: the instance
  // that has the storage next may be another start's, which is not ending.
  while (flock(storage_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    if (const auto holder = instance_holder(instance_fd)) return fail(running_instance(*holder, folder));
    if (!said_it_waits) {
      std::fprintf(stderr, "Waiting for the instance that is ending to finish writing the page's storage.\n");
      said_it_waits = true;
    }
    g_usleep(waiting_step_us);
  }
  // Whoever held it had given this one up before; no start takes it
  // without the storage lock.
  struct flock instance = whole_file(F_WRLCK);
  if (instance_fd >= 0) fcntl(instance_fd, F_SETLK, &instance);
  return lock;
}

StorageLock::~StorageLock() {
  if (instance_fd_ >= 0) close(instance_fd_);
  if (storage_fd_ >= 0) close(storage_fd_);
}

void StorageLock::end_begins() {
  struct flock instance = whole_file(F_UNLCK);
  if (instance_fd_ >= 0) fcntl(instance_fd_, F_SETLK, &instance);
}

}  // namespace shell::linux_desktop
