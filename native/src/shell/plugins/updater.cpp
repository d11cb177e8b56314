/*
 * Reads a release manifest into an Update and runs the two update steps. `check` fetches the
 * manifest and returns an Update only when its version ranks above the running one.
 * `download_and_install` checks the URL and the install folder, fetches the archive, verifies its
 * minisign signature against the configured key, and only then hands the bytes to install_release.
 * Both steps share the immutable UpdaterConfig and pass `stop` on to http_get.
 */
#include "shell/plugins/updater.hpp"

#include <span>

#include "shell/plugins/http_fetch.hpp"
#include "shell/plugins/install_release.hpp"
#include "shell/plugins/semver.hpp"

namespace shell {
namespace {

// The key looked up under "platforms" to find this build's download.
constexpr const char* kPlatformKey = "linux-x86_64";

// A missing or null key gives an empty optional; any other non-string value is an error naming the
// key.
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
  // Falls back to the manifest's top level when "platforms" is absent, is not an object, or has no
  // object for this platform's key.
  const auto platforms = manifest.find("platforms");
  if (platforms != manifest.end() && platforms->is_object()) {
    const auto ours = platforms->find(kPlatformKey);
    if (ours != platforms->end() && ours->is_object()) return *ours;
  }
  return manifest;
}

}  // namespace

Result<Update, std::string> parse_release_manifest(const std::string& text,
                                                   const std::string& current_version) {
  // Parsing with exceptions off: malformed text comes back as a discarded value instead of
  // throwing.
  const auto manifest = nlohmann::json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object())
    return Err{std::string("release manifest: not a JSON object")};
  auto version = required_text(manifest, "version");
  if (!version) return Err{std::move(version).error()};
  // The version is only validated here and kept as text; check parses it again to compare.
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
  // The manifest's "notes" go into `body`, and the whole manifest is kept as `raw_json`.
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
  // The endpoint and the running version are checked before any network access.
  if (auto allowed = allowed_url(config_.endpoint); !allowed) return Err{std::move(allowed).error()};
  const auto current = SemVer::parse(config_.current_version);
  if (!current) return Err{std::string("the running version is not a semantic version")};
  auto body = http_get(config_.endpoint,
                       {config_.user_agent, config_.allow_insecure_transport_for_tests, 30, {}, {}, stop});
  if (!body) return Err{std::move(body).error()};
  auto update = parse_release_manifest(body.value(), config_.current_version);
  if (!update) return Err{std::move(update).error()};
  // Dereferencing is valid because parse_release_manifest has already confirmed the version
  // parses. An equal or older release yields an empty optional, not an error.
  if (*SemVer::parse(update.value().version) <= *current) return std::optional<Update>{};
  return std::optional<Update>{std::move(update).value()};
}

Result<Unit, std::string> Updater::download_and_install(const Update& update, const DownloadProgress& progress,
                                                        std::stop_token stop) const {
  if (auto allowed = allowed_url(update.url); !allowed) return refused(allowed.error());
  // Refused before the download: a folder that is not ours to update.
  if (auto installed = updatable_install(config_.install_dir, config_.identifier, config_.package_lists); !installed)
    return Err{std::move(installed).error()};
  // The key is parsed before the download, so a malformed key fails without any transfer.
  auto key = minisign::parse_public_key_file_base64(config_.public_key_base64);
  if (!key) return refused(key.error());
  auto archive = http_get(update.url, {config_.user_agent, config_.allow_insecure_transport_for_tests,
                                       300, progress.started, progress.chunk, stop});
  if (!archive) return refused(archive.error());
  // Called only once the whole body has arrived; a failed or stopped download returns before it.
  if (progress.finished) progress.finished();
  const auto& data = archive.value();
  // A byte view over the downloaded buffer, without copying, for the signature check.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  // The signature is checked over the exact bytes that are installed next, so a failed check
  // leaves the installation untouched.
  if (auto verified = minisign::verify(key.value(), bytes, update.signature); !verified)
    return refused(verified.error());
  return install_release(data, config_.install_dir, config_.identifier, system_file_system(), config_.package_lists);
}

}  // namespace shell
