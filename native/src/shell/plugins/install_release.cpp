#include "shell/plugins/install_release.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

#include "shell/plugins/release_archive.hpp"
#include "shell/text.hpp"

namespace shell {
namespace fs = std::filesystem;
namespace {

std::string system_error(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// The type of what is at `path`, links not followed; "none" when it cannot
// be told.
fs::file_type type_at(const fs::path& path) {
  std::error_code error;
  const auto type = fs::symlink_status(path, error).type();
  return error && type != fs::file_type::not_found ? fs::file_type::none : type;
}

// Whether anything is at `path`, a link that leads nowhere too.
bool present(const fs::path& path) { return type_at(path) != fs::file_type::not_found; }

bool is_within(const fs::path& path, const fs::path& folder) {
  const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

Result<Unit, std::string> sync(FileSystem& files, const fs::path& path) {
  if (!files.sync(path)) return Err{system_error("cannot write to the disk:", path)};
  return Unit{};
}

// The steps taken on the install folder, each undone in reverse order when
// a later one fails.
class Changes {
 public:
  explicit Changes(FileSystem& files) : files_(files) {}
  // The steps to undo hold on to this.
  Changes(const Changes&) = delete;
  Changes& operator=(const Changes&) = delete;

  Result<Unit, std::string> exchange(const fs::path& a, const fs::path& b) {
    touch({a, b});
    if (!files_.exchange(a, b)) return Err{system_error("cannot exchange", b)};
    undo_.push_back([this, a, b] { return files_.exchange(a, b); });
    return Unit{};
  }
  Result<Unit, std::string> move(const fs::path& from, const fs::path& to) {
    touch({from, to});
    if (!files_.rename(from, to)) return Err{system_error("cannot move", from)};
    undo_.push_back([this, from, to] { return files_.rename(to, from); });
    return Unit{};
  }
  Result<Unit, std::string> make_folder(const fs::path& folder) {
    touch({folder});
    if (!files_.make_folder(folder, 0755)) return Err{system_error("cannot create", folder)};
    undo_.push_back([this, folder] { return files_.remove_folder(folder); });
    return Unit{};
  }
  Result<Unit, std::string> remove_empty_folder(const fs::path& folder) {
    touch({folder});
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !files_.remove_folder(folder))
      return Err{system_error("cannot remove", folder)};
    const mode_t mode = status.st_mode & 07777;
    // Made anew with the mode it had, not what the umask leaves of it.
    undo_.push_back([this, folder, mode] { return files_.make_folder(folder, mode) && files_.set_mode(folder, mode); });
    return Unit{};
  }
  // True when every step was undone.
  bool undo() {
    bool all = true;
    for (auto step = undo_.rbegin(); step != undo_.rend(); ++step) all = (*step)() && all;
    undo_.clear();
    return all;
  }
  // Syncs the folders whose entries the steps changed, but those in
  // `scratch`, so that the renames are on the disk.
  Result<Unit, std::string> sync_folders(const fs::path& scratch) {
    for (const auto& folder : touched_)
      if (!is_within(folder, scratch) && type_at(folder) == fs::file_type::directory)
        if (auto synced = sync(files_, folder); !synced) return synced;
    return Unit{};
  }

 private:
  void touch(std::initializer_list<fs::path> paths) {
    for (const auto& path : paths) touched_.insert(path.parent_path());
  }

  FileSystem& files_;
  std::vector<std::function<bool()>> undo_;
  std::set<fs::path> touched_;
};

// The folders on the way to `file` in `root` that do not exist yet.
std::vector<fs::path> missing_folders(const fs::path& root, const fs::path& file) {
  std::vector<fs::path> missing;
  fs::path folder;
  for (const auto& part : file.parent_path())
    if (folder /= part; !present(root / folder)) missing.push_back(folder);
  return missing;
}

// Folders of the install's that held `file` and are empty without it go
// too; a user's folder stays, even one that a release once filled.
Result<Unit, std::string> remove_emptied_folders(Changes& changes, const fs::path& root, const fs::path& file,
                                                 const std::set<fs::path>& ours) {
  for (fs::path folder = file.parent_path(); ours.contains(folder); folder = folder.parent_path()) {
    std::error_code error;
    if (!fs::is_empty(root / folder, error) || error) return Unit{};
    if (auto removed = changes.remove_empty_folder(root / folder); !removed) return removed;
  }
  return Unit{};
}

// Whether `file` of the release may go to the install folder: every folder
// on its way is a folder (no link, which could lead anywhere), and what is
// there now is a file or link that the install put there.
Result<Unit, std::string> may_replace(const fs::path& root, const fs::path& file, bool installed) {
  fs::path at = root;
  for (const auto& part : file.parent_path()) {
    at /= part;
    const auto type = type_at(at);
    if (type == fs::file_type::not_found) return Unit{};
    if (type != fs::file_type::directory)
      return Err{at.string() + " is in the way: the update needs a folder there, and it is none"};
  }
  at = root / file;
  const auto type = type_at(at);
  if (type == fs::file_type::not_found) return Unit{};
  if (type == fs::file_type::directory || type == fs::file_type::none)
    return Err{at.string() + " is no file of the install's: the updater cannot tell whose it is"};
  if (!installed)
    return Err{at.string() + " was not put there by the install, and the update would replace it"};
  return Unit{};
}

Result<Unit, std::string> check_paths(const fs::path& root, const InstallRecord& installed,
                                      const InstallRecord& release) {
  for (const auto& file : release.files)
    if (auto ok = may_replace(root, file, installed.files.contains(file)); !ok) return ok;
  for (const auto& file : installed.files)
    if (auto ok = may_replace(root, file, true); !ok) return ok;
  return Unit{};
}

// The unpacked release holds exactly the files that its record lists.
Result<Unit, std::string> check_staged(const fs::path& staged, const InstallRecord& release) {
  std::set<fs::path> held;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(staged, error), end; !error && entry != end; entry.increment(error))
    if (type_at(entry->path()) != fs::file_type::directory) held.insert(entry->path().lexically_relative(staged));
  if (error) return Err{"cannot read the unpacked update: " + error.message()};
  held.erase(fs::path(install_marker));
  for (const auto& file : held)
    if (!release.files.contains(file))
      return Err{"the update holds " + file.string() + ", which its " + std::string(install_marker) + " does not list"};
  for (const auto& file : release.files)
    if (!held.contains(file))
      return Err{"the update lacks " + file.string() + ", which its " + std::string(install_marker) + " lists"};
  return Unit{};
}

Result<Unit, std::string> write_text(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) return Err{"cannot write " + file.string()};
  return Unit{};
}

constexpr std::string_view kStagingPrefix = ".zuna-timer-update-";
constexpr std::string_view kStamp = "stamp";
// What a staging folder holds: its stamp and the paths of Staging.
constexpr std::array<std::string_view, 5> kStagingEntries = {kStamp, "release", "former", "record", "result"};

std::string stamp_text(std::string_view identifier) {
  return "staging folder of an update of " + std::string(identifier) + "\n";
}

struct Staging {
  fs::path folder;   // holds the rest
  fs::path release;  // the unpacked release
  fs::path former;   // the installed files that the release drops
  fs::path record;   // the record of both versions, while files move
  fs::path result;   // the record of the new version
};

// Every file of the unpacked release is on the disk before a rename puts it
// in place: the rename may reach the disk before the data otherwise, and a
// power cut leave an empty file. A link lives in its folder, synced instead.
Result<Unit, std::string> sync_staged(FileSystem& files, const fs::path& staged) {
  std::set<fs::path> folders_of_links;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(staged, error), end; !error && entry != end; entry.increment(error)) {
    const auto type = type_at(entry->path());
    if (type == fs::file_type::symlink) folders_of_links.insert(entry->path().parent_path());
    if (type != fs::file_type::regular) continue;
    if (auto synced = sync(files, entry->path()); !synced) return synced;
  }
  if (error) return Err{"cannot read the unpacked update: " + error.message()};
  for (const auto& folder : folders_of_links)
    if (auto synced = sync(files, folder); !synced) return synced;
  return Unit{};
}

// A record on the disk at `file`, to be renamed into place.
Result<Unit, std::string> write_record(FileSystem& files, const fs::path& file, const InstallRecord& record,
                                       std::string_view identifier) {
  if (auto written = write_text(file, install_record_text(record, identifier)); !written) return written;
  return sync(files, file);
}

// The record while files move: the files of both versions and every folder
// that the install made or is to make, so that an end half-way leaves
// nothing of ours unknown.
InstallRecord record_of_both(const fs::path& root, const InstallRecord& installed, const InstallRecord& release) {
  InstallRecord both{installed.files, std::nullopt, installed.folders};
  both.files.insert(release.files.begin(), release.files.end());
  for (const auto& file : release.files)
    std::ranges::copy(missing_folders(root, file), std::inserter(both.folders, both.folders.end()));
  return both;
}

// The files and folders of `listed` that are in `root`.
InstallRecord found_in(const fs::path& root, const InstallRecord& listed) {
  InstallRecord found{{}, listed.package, {}};
  std::ranges::copy_if(listed.files, std::inserter(found.files, found.files.end()),
                       [&](const fs::path& file) { return present(root / file); });
  std::ranges::copy_if(listed.folders, std::inserter(found.folders, found.folders.end()),
                       [&](const fs::path& folder) { return type_at(root / folder) == fs::file_type::directory; });
  return found;
}

// Puts the staged release in place while the marker lists `both`, or says
// why not; the caller undoes the changes made so far.
Result<Unit, std::string> put_in_place(Changes& changes, const fs::path& root, const Staging& staging,
                                       const InstallRecord& release, const InstallRecord& both,
                                       std::string_view identifier, FileSystem& files) {
  for (const auto& file : release.files) {
    for (const auto& folder : missing_folders(root, file))
      if (auto made = changes.make_folder(root / folder); !made) return made;
    const fs::path from = staging.release / file;
    const fs::path to = root / file;
    if (auto put = present(to) ? changes.exchange(from, to) : changes.move(from, to); !put) return put;
  }
  for (const auto& file : both.files) {
    if (release.files.contains(file) || !present(root / file)) continue;
    std::error_code error;
    fs::create_directories((staging.former / file).parent_path(), error);
    if (error) return Err{"cannot keep " + file.string() + " aside: " + error.message()};
    if (auto moved = changes.move(root / file, staging.former / file); !moved) return moved;
    if (auto removed = remove_emptied_folders(changes, root, file, both.folders); !removed) return removed;
  }
  const InstallRecord result = found_in(root, {release.files, std::nullopt, both.folders});
  if (auto written = write_record(files, staging.result, result, identifier); !written) return written;
  if (auto listed = changes.exchange(staging.result, root / install_marker); !listed) return listed;
  return changes.sync_folders(staging.folder);
}

// After an undo that failed part-way: the marker lists what of both
// versions is in the folder, so that the next update finishes the update.
// Should that fail too, the record of both versions stays, which lists more
// than is there but nothing less.
void record_what_is_there(FileSystem& files, const fs::path& root, const Staging& staging, const InstallRecord& both,
                          std::string_view identifier) {
  if (!write_record(files, staging.record, found_in(root, both), identifier)) return;
  if (files.rename(staging.record, root / install_marker)) (void)files.sync(root);
}

// The staging folder of an update: a folder of its own in the install
// folder, with a stamp that says whose it is, which the update holds locked
// while it runs. The update removes it when it ends; one that was killed
// leaves it, for the next update to remove (remove_abandoned_staging).
class StagingFolder {
 public:
  StagingFolder(const fs::path& root, std::string_view identifier) {
    std::string pattern = (root / (std::string(kStagingPrefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      error_ = system_error("cannot create a staging folder in", root);
      return;
    }
    folder_ = pattern;
    stamp_ = ::open((folder_ / kStamp).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    const std::string text = stamp_text(identifier);
    if (stamp_ < 0 || ::flock(stamp_, LOCK_EX) != 0 ||
        ::write(stamp_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      error_ = system_error("cannot mark the staging folder", folder_);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder() {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
    if (stamp_ >= 0) ::close(stamp_);  // only once it is gone: no other update takes it for abandoned
  }

  const std::optional<std::string>& error() const { return error_; }
  Staging staging() const {
    return {folder_, folder_ / "release", folder_ / "former", folder_ / "record", folder_ / "result"};
  }

 private:
  fs::path folder_;
  int stamp_ = -1;
  std::optional<std::string> error_;
};

// Whether `folder` is the staging folder of an update of `identifier` that
// ended before it could remove it: named so, a folder of this user's that
// holds only what an update puts there, with the stamp of `identifier` that
// no running update holds locked.
bool is_abandoned_staging(const fs::path& folder, std::string_view identifier) {
  const std::string name = folder.filename().string();
  struct stat status {};
  if (!name.starts_with(kStagingPrefix) || name.size() != kStagingPrefix.size() + 6 ||
      ::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
    return false;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    if (std::ranges::find(kStagingEntries, entry->path().filename().string()) == kStagingEntries.end()) return false;
  if (error) return false;
  const int stamp = ::open((folder / kStamp).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (stamp < 0) return false;
  const std::string expected = stamp_text(identifier);
  std::string text(expected.size() + 1, '\0');
  const auto read = ::read(stamp, text.data(), text.size());
  const bool abandoned = ::fstat(stamp, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
                         read == static_cast<ssize_t>(expected.size()) && text.starts_with(expected) &&
                         ::flock(stamp, LOCK_EX | LOCK_NB) == 0;
  ::close(stamp);
  return abandoned;
}

// Removes the staging folders that killed updates left in `root`.
void remove_abandoned_staging(const fs::path& root, std::string_view identifier) {
  std::vector<fs::path> abandoned;
  std::error_code error;
  for (fs::directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error))
    if (is_abandoned_staging(entry->path(), identifier)) abandoned.push_back(entry->path());
  for (const auto& folder : abandoned) fs::remove_all(folder, error);
}

Result<Unit, std::string> update_from(const std::string& archive, const fs::path& root, const Staging& staging,
                                      const InstallRecord& installed, std::string_view identifier, FileSystem& files) {
  std::error_code error;
  fs::create_directory(staging.release, error);
  if (!error) fs::create_directory(staging.former, error);
  if (error) return refused("cannot create the staging folder: " + error.message());
  if (auto unpacked = unpack_release(archive, staging.release); !unpacked) return refused(unpacked.error());
  const auto release = read_install_record(staging.release, identifier);
  if (!release) return refused("the update is no release of " + std::string(identifier) + " (" + release.error() + ")");
  if (release.value().package) return refused("the update is a package, no release");
  if (auto staged = check_staged(staging.release, release.value()); !staged) return refused(staged.error());
  if (auto free = check_paths(root, installed, release.value()); !free) return refused(free.error());
  if (auto synced = sync_staged(files, staging.release); !synced) return refused(synced.error());

  const InstallRecord both = record_of_both(root, installed, release.value());
  if (auto written = write_record(files, staging.record, both, identifier); !written) return refused(written.error());
  const fs::path marker = root / install_marker;
  // The marker goes back only once every file is back.
  Changes listing(files);
  if (auto listed = present(marker) ? listing.exchange(staging.record, marker) : listing.move(staging.record, marker);
      !listed)
    return refused(listed.error());
  Changes changes(files);
  auto done = put_in_place(changes, root, staging, release.value(), both, identifier, files);
  if (done) return done;
  const bool undone = changes.undo() && listing.undo();
  // The disk's copy may lag behind; the folder itself is right.
  (void)changes.sync_folders(staging.folder);
  (void)listing.sync_folders(staging.folder);
  if (undone) return refused(done.error());
  record_what_is_there(files, root, staging, both, identifier);
  return Err{done.error() + "; some files could not be put back, and " + marker.string() +
             " lists the files of both versions that are there, so that the next update can finish it"};
}

// The package whose file list in `package_lists` names `install_dir` or
// anything in it: a package manager installed it, however the package was
// made. A list names the folders of its files too, maybe by another way to
// them (/lib for /usr/lib).
std::optional<std::string> package_listing(const fs::path& package_lists, const fs::path& install_dir) {
  std::error_code error;
  std::set<std::string> names{install_dir.string()};
  if (const auto canonical = fs::weakly_canonical(install_dir, error); !error) names.insert(canonical.string());
  const std::string folder_name = "/" + install_dir.filename().string();
  const auto names_ours = [&](std::string_view line) {
    std::error_code unknown;
    return std::ranges::any_of(names,
                               [&](const std::string& name) {
                                 return line.starts_with(name) &&
                                        (line.size() == name.size() || line[name.size()] == '/');
                               }) ||
           (line.ends_with(folder_name) && fs::equivalent(line, install_dir, unknown));
  };
  for (fs::directory_iterator entry(package_lists, error), end; !error && entry != end; entry.increment(error)) {
    if (entry->path().extension() != ".list") continue;
    std::ifstream list(entry->path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(list), {}};
    if (std::ranges::any_of(split(text, '\n'), names_ours)) return entry->path().stem().string();
  }
  return std::nullopt;
}

// Refuses when this user may not write in one of `folders`: the update
// would fail there after the whole download.
Result<Unit, std::string> may_write_in(const std::set<fs::path>& folders) {
  for (const auto& folder : folders)
    if (::access(folder.c_str(), W_OK) != 0)
      return Err{"this user may not write in " + folder.string() + " (" + std::strerror(errno) + ")"};
  return Unit{};
}

}  // namespace

bool FileSystem::sync(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

bool FileSystem::rename(const fs::path& from, const fs::path& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool FileSystem::exchange(const fs::path& a, const fs::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool FileSystem::make_folder(const fs::path& folder, mode_t mode) { return ::mkdir(folder.c_str(), mode) == 0; }

bool FileSystem::remove_folder(const fs::path& folder) { return ::rmdir(folder.c_str()) == 0; }

bool FileSystem::set_mode(const fs::path& path, mode_t mode) { return ::chmod(path.c_str(), mode) == 0; }

FileSystem& system_file_system() {
  static FileSystem system;
  return system;
}

Err<std::string> refused(const std::string& why) { return Err{why + std::string(nothing_changed)}; }

Result<InstallRecord, std::string> updatable_install(const fs::path& install_dir, std::string_view identifier,
                                                     const fs::path& package_lists) {
  if (install_dir.empty())
    return refused("the program does not run from an install folder (none holds it with " +
                   std::string(install_marker) + ")");
  if (!present(install_dir)) {
    if (auto writable = may_write_in({install_dir.parent_path()}); !writable) return refused(writable.error());
    return InstallRecord{};
  }
  auto record = read_install_record(install_dir, identifier);
  if (!record)
    return refused(install_dir.string() + " is not an install folder of " + std::string(identifier) + " (" +
                   record.error() + ")");
  const auto package = record.value().package ? record.value().package : package_listing(package_lists, install_dir);
  if (package)
    return refused(std::string(package_install_refusal) + " (the package " + *package + "), which alone updates " +
                   install_dir.string());
  std::set<fs::path> folders{install_dir};
  for (const auto& file : record.value().files)
    if (type_at((install_dir / file).parent_path()) == fs::file_type::directory)
      folders.insert((install_dir / file).parent_path());
  if (auto writable = may_write_in(folders); !writable) return refused(writable.error());
  return record;
}

Result<Unit, std::string> install_release(const std::string& archive, const fs::path& install_dir,
                                          std::string_view identifier, FileSystem& files,
                                          const fs::path& package_lists) {
  auto installed = updatable_install(install_dir, identifier, package_lists);
  if (!installed) return Err{std::move(installed).error()};
  remove_abandoned_staging(install_dir, identifier);
  Changes first_install(files);
  if (!present(install_dir))
    if (auto made = first_install.make_folder(install_dir); !made) return refused(made.error());
  auto done = [&]() -> Result<Unit, std::string> {
    const StagingFolder staging(install_dir, identifier);
    if (staging.error()) return refused(*staging.error());
    return update_from(archive, install_dir, staging.staging(), installed.value(), identifier, files);
  }();
  if (!done) first_install.undo();
  return done;
}

}  // namespace shell
