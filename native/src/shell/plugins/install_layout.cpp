#include "shell/plugins/install_layout.hpp"

#include <fstream>
#include <iterator>
#include <string>

namespace shell {
namespace fs = std::filesystem;

bool is_install_folder(const fs::path& folder, std::string_view identifier) {
  std::ifstream in(folder / install_marker, std::ios::binary);
  if (!in) return false;
  std::string text{std::istreambuf_iterator<char>(in), {}};
  // Written by tools that end the line or not.
  if (text.ends_with('\n')) text.pop_back();
  return !identifier.empty() && text == identifier;
}

std::optional<fs::path> install_folder_of(const fs::path& executable, std::string_view identifier) {
  if (executable.empty()) return std::nullopt;
  fs::path folder = executable.parent_path();
  if (!is_install_folder(folder, identifier)) return std::nullopt;
  return folder;
}

// <prefix>/lib/<folder>/<executable> is launched by <prefix>/bin/<executable>.
fs::path launch_command(const fs::path& executable, std::string_view identifier) {
  const auto folder = install_folder_of(executable, identifier);
  if (!folder) return executable;
  const fs::path launcher = folder->parent_path().parent_path() / "bin" / executable.filename();
  std::error_code error;
  if (!fs::equivalent(launcher, executable, error) || error) return executable;
  return launcher;
}

}  // namespace shell
