#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/plugins/install_release.hpp"
#include "shell/plugins/minisign.hpp"
#include "shell/result.hpp"

namespace shell {

struct UpdaterConfig {
  std::string endpoint;              // URL of the release manifest
  std::string public_key_base64;     // the minisign key file, base64
  std::string current_version;
  std::string user_agent;
  // The installed application: the folder whose recorded files an update
  // replaces. Only an install folder of `identifier` that no package manager
  // installed and that this user may write in is updated (or one that does
  // not exist yet); empty when the program runs from no install.
  std::filesystem::path install_dir;
  // Lets plain HTTP through for the endpoint and downloads. Only tests set it;
  // the application's configuration never does.
  bool allow_insecure_transport_for_tests = false;
  // The application's identifier, the text of the install marker that both
  // the install folder and every release archive carry.
  std::string identifier;
  // dpkg's file lists: an install folder that a package lists is left to
  // the package manager. Only tests name another folder.
  std::filesystem::path package_lists = dpkg_file_lists;
};

// A release newer than the running one, as the manifest describes it.
struct Update {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  nlohmann::json raw_json;
  std::string url;
  std::string signature;
};

// Progress of a download: total size when known, then each chunk's size.
struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
  std::function<void()> finished;
};

// Reads a release manifest: "version", optional "notes" and "pub_date", and
// "url" and "signature" either at the top or under "platforms"."linux-x86_64".
Result<Update, std::string> parse_release_manifest(const std::string& text,
                                                   const std::string& current_version);

class Updater {
 public:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

  // Fetches the manifest; an update only when its version is newer than ours.
  // A stop asked for through `stop` breaks the transfer off, as it does below.
  Result<std::optional<Update>, std::string> check(std::stop_token stop = {}) const;

  // Downloads the archive, verifies its signature, and only then puts its
  // files in place of the installed ones (install_release). A folder that is
  // not ours to update is refused before the download. Any failure leaves the
  // installed application as it was; so does a stop asked for through `stop`
  // during the download.
  Result<Unit, std::string> download_and_install(const Update& update, const DownloadProgress& progress,
                                                 std::stop_token stop = {}) const;

  const UpdaterConfig& config() const { return config_; }

 private:
  Result<Unit, std::string> allowed_url(const std::string& url) const;

  UpdaterConfig config_;
};

}  // namespace shell
