/*
 * Reads and writes the install marker's text, and finds the install folder that holds a running
 * executable. parse_install_record expects the identifier first, then file, folder and package
 * lines, and rejects the whole record on any line it does not understand. install_record_text
 * writes the same form back. read_install_record and is_install_folder read the marker of a
 * folder. install_folder_of tests the executable's own folder, and launch_command builds on it,
 * choosing the launcher in "bin" only when it is the very same file.
 */
#include "shell/plugins/install_layout.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "shell/text.hpp"

namespace shell {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kFile = "file ";
constexpr std::string_view kFolder = "folder ";
constexpr std::string_view kPackage = "package ";

// The marker's lines; its last line may end in a newline or not.
std::vector<std::string_view> lines_of(std::string_view text) {
  auto lines = split(text, '\n');
  // A text ending in "\n" leaves an empty last part, which is dropped so that both endings give
  // the same lines.
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// A path inside the folder, written the one way the record writes it: no
// leading or doubled "/", no "." or "..", and not the marker itself.
bool is_inside_path(std::string_view path) {
  // For example, "bin/app" passes, but "/bin/app", "a//b", "a/./b" and "lib/../x" fail on an
  // empty, "." or ".." part.
  if (path.empty() || path == install_marker) return false;
  return std::ranges::none_of(split(path, '/'), [](std::string_view part) {
    return part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos;
  });
}

}  // namespace

Result<InstallRecord, std::string> parse_install_record(std::string_view text, std::string_view identifier) {
  const auto lines = lines_of(text);
  if (identifier.empty() || lines.empty() || lines.front() != identifier)
    return Err{"its " + std::string(install_marker) + " does not begin with " + std::string(identifier)};
  InstallRecord record;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto line = lines[i];
    if (line.starts_with(kFile) && is_inside_path(line.substr(kFile.size()))) {
      // Duplicate file lines fold into one entry of the set.
      record.files.emplace(line.substr(kFile.size()));
    } else if (line.starts_with(kFolder) && is_inside_path(line.substr(kFolder.size()))) {
      record.folders.emplace(line.substr(kFolder.size()));
    } else if (line.starts_with(kPackage) && line.size() > kPackage.size() && !record.package) {
      record.package = std::string(line.substr(kPackage.size()));
    } else {
      return Err{"line " + std::to_string(i + 1) + " of its " + std::string(install_marker) + " is not understood"};
    }
  }
  return record;
}

std::string install_record_text(const InstallRecord& record, std::string_view identifier) {
  std::string text = std::string(identifier) + "\n";
  // The sets iterate in sorted order, so the same record always gives the same text.
  for (const auto& file : record.files) text += std::string(kFile) + file.string() + "\n";
  for (const auto& folder : record.folders) text += std::string(kFolder) + folder.string() + "\n";
  if (record.package) text += std::string(kPackage) + *record.package + "\n";
  return text;
}

Result<InstallRecord, std::string> read_install_record(const fs::path& folder, std::string_view identifier) {
  std::ifstream in(folder / install_marker, std::ios::binary);
  if (!in) return Err{"it has no " + std::string(install_marker)};
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  return parse_install_record(text, identifier);
}

bool is_install_folder(const fs::path& folder, std::string_view identifier) {
  return read_install_record(folder, identifier).ok();
}

std::optional<fs::path> install_folder_of(const fs::path& executable, std::string_view identifier) {
  if (executable.empty()) return std::nullopt;
  // Only the executable's direct parent is tested; an executable in a subfolder of an install is
  // not found.
  fs::path folder = executable.parent_path();
  if (!is_install_folder(folder, identifier)) return std::nullopt;
  return folder;
}

// <prefix>/lib/<folder>/<executable> is launched by <prefix>/bin/<executable>.
fs::path launch_command(const fs::path& executable, std::string_view identifier) {
  const auto folder = install_folder_of(executable, identifier);
  if (!folder) return executable;
  // For example, /opt/lib/zuna-timer/app gives /opt/bin/app.
  const fs::path launcher = folder->parent_path().parent_path() / "bin" / executable.filename();
  std::error_code error;
  // A missing launcher gives false or an error, so the executable itself is used. A launcher that
  // is a link resolving to the executable counts as equivalent.
  if (!fs::equivalent(launcher, executable, error) || error) return executable;
  return launcher;
}

}  // namespace shell
