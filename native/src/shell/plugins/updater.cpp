#include "shell/plugins/updater.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <stdio.h>  // renameat2
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <span>

#include "shell/plugins/http_fetch.hpp"
#include "shell/plugins/install_layout.hpp"
#include "shell/plugins/semver.hpp"

namespace shell {
namespace fs = std::filesystem;
namespace {

constexpr const char* kPlatformKey = "linux-x86_64";

Result<std::optional<std::string>, std::string> optional_text(const nlohmann::json& object,
                                                              const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return Err{std::string("release manifest: \"") + key + "\" is not a string"};
  return std::optional<std::string>{it->get<std::string>()};
}

Result<std::string, std::string> required_text(const nlohmann::json& object, const char* key) {
  auto text = optional_text(object, key);
  if (!text) return Err{std::move(text).error()};
  if (!text.value()) return Err{std::string("release manifest: \"") + key + "\" is missing"};
  return std::move(*text.value());
}

// The download of this platform, or the manifest's own when it names one.
const nlohmann::json& download_entry(const nlohmann::json& manifest) {
  const auto platforms = manifest.find("platforms");
  if (platforms != manifest.end() && platforms->is_object()) {
    const auto ours = platforms->find(kPlatformKey);
    if (ours != platforms->end() && ours->is_object()) return *ours;
  }
  return manifest;
}

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// A fresh directory beside the installation, so that the final rename stays
// within one file system.
Result<fs::path, std::string> staging_dir(const fs::path& install_dir) {
  std::string pattern = (install_dir.parent_path() / ("." + install_dir.filename().string() + ".update-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) return Err{system_error("cannot create the staging folder")};
  return fs::path(pattern);
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

struct ArchiveDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

bool stays_inside(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  const fs::path path(name);
  if (path.is_absolute()) return false;
  for (const auto& part : path)
    if (part == "..") return false;
  return true;
}

Result<Unit, std::string> archive_failure(archive* a, const char* what) {
  const char* reason = archive_error_string(a);
  return Err{std::string(what) + ": " + (reason ? reason : "unknown error")};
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

// A folder that exists is replaced only when it is an install folder of ours;
// a missing one (a first install) is created.
Result<Unit, std::string> replaceable(const fs::path& install_dir, const std::string& identifier) {
  if (install_dir.empty())
    return Err{"the program does not run from an install folder (none holds it with " + std::string(install_marker) +
               "); nothing was changed"};
  std::error_code error;
  if (!fs::exists(install_dir, error) && !error) return Unit{};
  if (is_install_folder(install_dir, identifier)) return Unit{};
  return Err{install_dir.string() + " is not an install folder of " + identifier + " (it has no " +
             std::string(install_marker) + "); nothing was changed"};
}

}  // namespace

Result<Update, std::string> parse_release_manifest(const std::string& text,
                                                   const std::string& current_version) {
  const auto manifest = nlohmann::json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object())
    return Err{std::string("release manifest: not a JSON object")};
  auto version = required_text(manifest, "version");
  if (!version) return Err{std::move(version).error()};
  if (!SemVer::parse(version.value()))
    return Err{"release manifest: \"" + version.value() + "\" is not a semantic version"};
  auto notes = optional_text(manifest, "notes");
  auto date = optional_text(manifest, "pub_date");
  if (!notes) return Err{std::move(notes).error()};
  if (!date) return Err{std::move(date).error()};
  const auto& entry = download_entry(manifest);
  auto url = required_text(entry, "url");
  auto signature = required_text(entry, "signature");
  if (!url) return Err{std::move(url).error()};
  if (!signature) return Err{std::move(signature).error()};
  return Update{current_version,         std::move(version).value(), std::move(date).value(),
                std::move(notes).value(), manifest,                  std::move(url).value(),
                std::move(signature).value()};
}

Result<Unit, std::string> Updater::allowed_url(const std::string& url) const {
  if (url.starts_with("https://")) return Unit{};
  if (config_.allow_insecure_transport_for_tests && url.starts_with("http://")) return Unit{};
  return Err{std::string("the updater only uses HTTPS addresses")};
}

Result<std::optional<Update>, std::string> Updater::check(std::stop_token stop) const {
  if (auto allowed = allowed_url(config_.endpoint); !allowed) return Err{std::move(allowed).error()};
  const auto current = SemVer::parse(config_.current_version);
  if (!current) return Err{std::string("the running version is not a semantic version")};
  auto body = http_get(config_.endpoint,
                       {config_.user_agent, config_.allow_insecure_transport_for_tests, 30, {}, {}, stop});
  if (!body) return Err{std::move(body).error()};
  auto update = parse_release_manifest(body.value(), config_.current_version);
  if (!update) return Err{std::move(update).error()};
  if (*SemVer::parse(update.value().version) <= *current) return std::optional<Update>{};
  return std::optional<Update>{std::move(update).value()};
}

Result<Unit, std::string> Updater::download_and_install(const Update& update, const DownloadProgress& progress,
                                                        std::stop_token stop) const {
  if (auto allowed = allowed_url(update.url); !allowed) return allowed;
  if (auto target = replaceable(config_.install_dir, config_.identifier); !target) return target;
  auto key = minisign::parse_public_key_file_base64(config_.public_key_base64);
  if (!key) return Err{std::move(key).error()};
  auto archive = http_get(update.url, {config_.user_agent, config_.allow_insecure_transport_for_tests,
                                       300, progress.started, progress.chunk, stop});
  if (!archive) return Err{std::move(archive).error()};
  if (progress.finished) progress.finished();
  const auto& data = archive.value();
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  if (auto verified = minisign::verify(key.value(), bytes, update.signature); !verified) return verified;

  auto staged = staging_dir(config_.install_dir);
  if (!staged) return Err{std::move(staged).error()};
  auto installed = unpack_tar_gz(data, staged.value());
  if (installed && !is_install_folder(staged.value(), config_.identifier))
    installed = Err{"the update is no release of " + config_.identifier + " (it has no " + std::string(install_marker) +
                    "); nothing was changed"};
  if (installed) installed = swap_in(staged.value(), config_.install_dir);
  remove_quietly(staged.value());
  return installed;
}

Result<Unit, std::string> unpack_tar_gz(const std::string& data, const fs::path& into) {
  std::unique_ptr<archive, ArchiveDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriterDeleter> out(archive_write_disk_new());
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS);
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
    // Entries are placed under `into`; only relative paths that stay inside it
    // are accepted (libarchive's own check would refuse the rebased path).
    const char* name = archive_entry_pathname(entry);
    const char* link = archive_entry_hardlink(entry);
    if (!stays_inside(name) || (link && !stays_inside(link)))
      return Err{std::string("the update holds a path outside its folder")};
    archive_entry_set_pathname(entry, (into / name).c_str());
    if (link) archive_entry_set_hardlink(entry, (into / link).c_str());
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return archive_failure(out.get(), "cannot unpack the update");
    if (auto copied = copy_data(in.get(), out.get()); !copied) return copied;
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return archive_failure(out.get(), "cannot unpack the update");
  }
  if (entries == 0) return Err{std::string("the update archive is empty")};
  return Unit{};
}

Result<Unit, std::string> swap_in(const fs::path& staged, const fs::path& install_dir) {
  if (!fs::exists(install_dir)) {
    if (::rename(staged.c_str(), install_dir.c_str()) != 0) return Err{system_error("cannot install the update")};
    return Unit{};
  }
  if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0)
    return Err{system_error("cannot swap in the update")};
  return Unit{};
}

}  // namespace shell
