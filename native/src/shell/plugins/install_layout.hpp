#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell {

// The install layout: the application lives in a folder of its own that
// holds its files and this marker. The marker is the install's record: its
// first line is the application's identifier, then one line for each file
// that the install put in the folder ("file <path>", relative to the folder),
// one for each folder in it that the install made ("folder <path>"), and,
// when a package manager installed it, "package <name>". Only the files and
// folders it lists are the application's; a user's may sit beside them.
// Records of earlier installs list no folders: the install made none that
// it knows of.
inline constexpr std::string_view install_marker = ".zuna-timer-install";

// The one folder a release archive holds; unpacked anywhere, it is the
// install folder.
inline constexpr std::string_view release_folder = "zuna-timer";

struct InstallRecord {
  // Relative, lexically normal paths of regular files and links; never the
  // marker itself.
  std::set<std::filesystem::path> files;
  // The package whose package manager installed the folder and alone
  // updates it.
  std::optional<std::string> package;
  // Relative, lexically normal paths of the folders that the install made in
  // the folder, which alone it may remove.
  std::set<std::filesystem::path> folders = {};
};

// Reads a marker's text; an error says why it is no record of `identifier`.
Result<InstallRecord, std::string> parse_install_record(std::string_view text, std::string_view identifier);

// The marker's text for `record`.
std::string install_record_text(const InstallRecord& record, std::string_view identifier);

// Reads the marker of `folder`; an error says what is wrong with it.
Result<InstallRecord, std::string> read_install_record(const std::filesystem::path& folder,
                                                       std::string_view identifier);

// Whether `folder` carries a readable install record of `identifier`.
bool is_install_folder(const std::filesystem::path& folder, std::string_view identifier);

// The install folder that holds `executable` (the path /proc/self/exe gives,
// symbolic links resolved), or none when it was not started from one.
std::optional<std::filesystem::path> install_folder_of(const std::filesystem::path& executable,
                                                       std::string_view identifier);

// What starts the application: the launcher in the install prefix's "bin"
// when `executable` runs from an install whose launcher leads to it, or
// else the executable itself.
std::filesystem::path launch_command(const std::filesystem::path& executable, std::string_view identifier);

}  // namespace shell
