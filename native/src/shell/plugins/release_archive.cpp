#include "shell/plugins/release_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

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

// A link's target must stay inside the release folder, seen from the link.
bool stays_inside(const fs::path& link, std::string_view target) {
  if (target.empty() || target.starts_with('/')) return false;
  long depth = static_cast<long>(std::distance(link.begin(), link.end())) - 1;
  for (const auto part : split(target, '/')) {
    if (part == "..") --depth;
    else if (!part.empty() && part != ".") ++depth;
    if (depth < 0) return false;
  }
  return true;
}

bool is_allowed_type(archive_entry* entry) {
  const auto type = archive_entry_filetype(entry);
  return type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
}

// Rebases `entry` onto `into`; an error when it may not be unpacked.
Result<Unit, std::string> place(archive_entry* entry, const fs::path& inside, const fs::path& into) {
  // A release has no use for hard links, which could name a file anywhere.
  if (archive_entry_hardlink(entry) || !is_allowed_type(entry))
    return Err{"the update holds " + inside.string() + ", which is no file, folder or symbolic link"};
  if (const char* target = archive_entry_symlink(entry); target && !stays_inside(inside, target))
    return Err{"the update holds a link that leads out of its folder: " + inside.string()};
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
    if (auto placed = place(entry, *inside, into); !placed) return placed;
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return archive_failure(out.get(), "cannot unpack the update");
    if (auto copied = copy_data(in.get(), out.get()); !copied) return copied;
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return archive_failure(out.get(), "cannot unpack the update");
  }
  if (entries == 0) return Err{std::string("the update archive is empty")};
  return Unit{};
}

}  // namespace shell
