#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/plugins/install_layout.hpp"
#include "shell/result.hpp"

namespace shell {

// The file system calls by which an update changes the install folder; a
// test puts in one of its own to watch their order or to make one fail.
// Each answers as its system call does: false, with errno set, when it
// fails.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Writes what the file or folder at `path` holds to the disk (fsync).
  virtual bool sync(const std::filesystem::path& path);
  virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to);
  // Swaps what is at `a` and what is at `b` in one step.
  virtual bool exchange(const std::filesystem::path& a, const std::filesystem::path& b);
  virtual bool make_folder(const std::filesystem::path& folder, mode_t mode);
  virtual bool remove_folder(const std::filesystem::path& folder);
  // chmod, which the creation of a folder passes through the umask.
  virtual bool set_mode(const std::filesystem::path& path, mode_t mode);
};

// The system's own.
FileSystem& system_file_system();

// How every refusal ends: the install is as it was.
inline constexpr std::string_view nothing_changed = "; nothing was changed";

// The refusal for `why`, ending so.
Err<std::string> refused(const std::string& why);

// How the refusal to update a package manager's install begins; the page
// tells the user to update with the package manager.
inline constexpr std::string_view package_install_refusal = "installed by a package manager";

// Where dpkg keeps the list of the files of each package it installed
// ("<package>.list", one absolute path a line).
inline constexpr std::string_view dpkg_file_lists = "/var/lib/dpkg/info";

// The record of `install_dir` when the updater may update it: an install
// folder of `identifier` that no package manager installed (neither by its
// marker nor in the file lists in `package_lists`) and that this user may
// write in, folders of its files included; or a folder that does not exist
// yet (an empty record) in one that this user may write in. Otherwise an
// error that ends in "nothing was changed".
Result<InstallRecord, std::string> updatable_install(const std::filesystem::path& install_dir,
                                                     std::string_view identifier,
                                                     const std::filesystem::path& package_lists);

// Puts the files of a release archive (a gzip-compressed tar of the release
// folder) in place of the installed ones: the files the install recorded and
// the release does not hold are removed, with the folders the install made
// that this empties, and nothing else in or beside the folder is touched.
// The release is unpacked and checked in a staging folder inside the install
// folder first (and the staging folders that killed updates left are
// removed); a file of the release where the install put none refuses the
// update. Each file is then replaced by an atomic exchange while the record
// lists the files of both versions, so that at any moment every file is
// whole and known; a failure puts every file and folder back, and the error
// ends in "nothing was changed". Should a file not go back, the record lists
// what of both versions is there, for the next update to finish. Each file
// and record is on the disk before its rename, and each folder that changed
// after the last: a power cut leaves the former or the new version, never an
// empty file.
Result<Unit, std::string> install_release(const std::string& archive, const std::filesystem::path& install_dir,
                                          std::string_view identifier, FileSystem& files = system_file_system(),
                                          const std::filesystem::path& package_lists = dpkg_file_lists);

}  // namespace shell
