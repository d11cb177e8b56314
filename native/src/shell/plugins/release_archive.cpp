#include "shell/plugins/release_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "shell/plugins/install_layout.hpp"
#include "shell/text.hpp"

namespace shell {
namespace fs = std::filesystem;
namespace {

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

Result<Unit, std::string> archive_failure(archive* a, const char* what) {
  const char* reason = archive_error_string(a);
  return Err{std::string(what) + ": " + (reason ? reason : "unknown error")};
}

// The path of an entry inside the release folder ("" for the folder
// itself), or none when it lies elsewhere or climbs with "..".
std::optional<fs::path> inside_release(const char* name) {
  if (name == nullptr) return std::nullopt;
  std::string_view path(name);
  if (path.ends_with('/')) path.remove_suffix(1);
  const auto parts = split(path, '/');
  if (parts.front() != release_folder) return std::nullopt;
  fs::path inside;
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].empty() || parts[i] == "." || parts[i] == "..") return std::nullopt;
    inside /= parts[i];
  }
  return inside;
}

// The release's links by their path inside it, with their targets.
using Links = std::map<fs::path, std::string>;

// Whether the target of `link` leads out of the release folder, resolved as
// the system resolves it: from the link's folder, through the release's
// links on the way, each from its own folder. A chain of links that loops
// leads nowhere and counts as out.
bool leads_out(const Links& links, const fs::path& link) {
  constexpr int kMostLinksFollowed = 40;  // the system's limit
  std::deque<std::string> rest;
  for (const auto& part : link.parent_path()) rest.push_back(part.string());
  rest.push_back(link.filename().string());
  std::vector<std::string> at;  // the folders passed, from the release folder down
  for (int followed = 0; !rest.empty();) {
    const std::string part = std::move(rest.front());
    rest.pop_front();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (at.empty()) return true;
      at.pop_back();
      continue;
    }
    at.push_back(part);
    fs::path path;
    for (const auto& folder : at) path /= folder;
    const auto found = links.find(path);
    if (found == links.end()) continue;
    const std::string& target = found->second;
    if (++followed > kMostLinksFollowed || target.empty() || target.starts_with('/')) return true;
    at.pop_back();
    const auto parts = split(target, '/');
    rest.insert(rest.begin(), parts.begin(), parts.end());
  }
  return false;
}

bool is_allowed_type(archive_entry* entry) {
  const auto type = archive_entry_filetype(entry);
  return type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
}

// Rebases `entry` onto `into` and notes it in `links` when it is one; an
// error when it may not be unpacked.
Result<Unit, std::string> place(archive_entry* entry, const fs::path& inside, const fs::path& into, Links& links) {
  // A release has no use for hard links, which could name a file anywhere.
  if (archive_entry_hardlink(entry) || !is_allowed_type(entry))
    return Err{"the update holds " + inside.string() + ", which is no file, folder or symbolic link"};
  if (const char* target = archive_entry_symlink(entry)) links[inside] = target;
  else links.erase(inside);
  archive_entry_set_pathname(entry, (into / inside).c_str());
  archive_entry_set_perm(entry, archive_entry_perm(entry) & (S_IRWXU | S_IRWXG | S_IRWXO));
  return Unit{};
}

Result<Unit, std::string> copy_data(archive* in, archive* out) {
  const void* buffer = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int r = archive_read_data_block(in, &buffer, &size, &offset);
    if (r == ARCHIVE_EOF) return Unit{};
    if (r != ARCHIVE_OK) return archive_failure(in, "cannot read the archive");
    if (archive_write_data_block(out, buffer, size, offset) != ARCHIVE_OK)
      return archive_failure(out, "cannot write the update");
  }
}

}  // namespace

Result<Unit, std::string> unpack_release(const std::string& data, const fs::path& into) {
  std::unique_ptr<archive, ReaderDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriterDeleter> out(archive_write_disk_new());
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Entries are rebased onto `into`, so only relative paths inside the
  // release folder get this far; these keep links from being followed.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
  if (archive_read_open_memory(in.get(), data.data(), data.size()) != ARCHIVE_OK)
    return archive_failure(in.get(), "cannot open the archive");
  archive_entry* entry = nullptr;
  std::size_t entries = 0;
  Links links;
  for (;; ++entries) {
    const int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return archive_failure(in.get(), "cannot read the archive");
    if (archive_filter_code(in.get(), 0) != ARCHIVE_FILTER_GZIP)
      return Err{std::string("the update is not a gzip-compressed tar")};
    auto inside = inside_release(archive_entry_pathname(entry));
    // A file named like the folder would unpack beside it.
    if (inside && inside->empty() && archive_entry_filetype(entry) != AE_IFDIR) inside.reset();
    if (!inside)
      return Err{"the update holds a path outside its folder " + std::string(release_folder) + ": " +
                 (archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "")};
    if (inside->empty()) continue;  // the release folder itself: `into`
    if (auto placed = place(entry, *inside, into, links); !placed) return placed;
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return archive_failure(out.get(), "cannot unpack the update");
    if (auto copied = copy_data(in.get(), out.get()); !copied) return copied;
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return archive_failure(out.get(), "cannot unpack the update");
  }
  if (entries == 0) return Err{std::string("the update archive is empty")};
  // A link may lead through links that come after it in the archive. None
  // is followed while unpacking, nor written through.
  for (const auto& link : links)
    if (leads_out(links, link.first))
      return Err{"the update holds a link that leads out of its folder: " + link.first.string()};
  return Unit{};
}

}  // namespace shell
