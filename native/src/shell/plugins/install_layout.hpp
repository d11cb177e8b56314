#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace shell {

// The install layout: the application lives in a folder of its own that
// holds the executable and this marker file, whose text is the application's
// identifier. The marker is what makes a folder the application's to
// replace; a build folder or a shared folder such as a "bin" never has it.
inline constexpr std::string_view install_marker = ".zuna-timer-install";

// Whether `folder` carries the install marker of `identifier`.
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
