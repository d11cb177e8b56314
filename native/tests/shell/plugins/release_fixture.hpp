#pragma once

// Test-only release tooling: a minisign key pair made on the spot, signatures
// in the minisign file format, gzip-compressed tar archives in memory, and
// release archives and install folders whose install marker records their
// files.

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <httplib.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "shell/plugins/install_layout.hpp"
#include "shell/plugins/minisign.hpp"

namespace shell::testing {

inline std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class SigningKey {
 public:
  SigningKey() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(public_.data(), secret_.data());
    randombytes_buf(key_id_.data(), key_id_.size());
  }

  // The key file, base64, as the application's configuration carries it.
  std::string public_key_file_base64() const {
    const std::string file = "untrusted comment: minisign public key\n" +
                             line("Ed", {public_.data(), public_.size()}) + "\n";
    return minisign::base64_encode(as_bytes(file));
  }

  // A signature file over `data`, base64. `prehashed` picks "ED" over "Ed".
  std::string sign_file_base64(const std::string& data, bool prehashed = true,
                               const std::string& trusted_comment = "timestamp:1 file:zuna.tar.gz") const {
    return minisign::base64_encode(as_bytes(signature_file(data, prehashed, trusted_comment)));
  }

  std::string signature_file(const std::string& data, bool prehashed,
                             const std::string& trusted_comment) const {
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    if (prehashed) {
      std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
      crypto_generichash(digest.data(), digest.size(), as_bytes(data).data(), data.size(), nullptr, 0);
      crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), secret_.data());
    } else {
      crypto_sign_detached(signature.data(), nullptr, as_bytes(data).data(), data.size(), secret_.data());
    }
    std::string bound(reinterpret_cast<const char*>(signature.data()), signature.size());
    bound += trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr, as_bytes(bound).data(), bound.size(), secret_.data());
    return "untrusted comment: signature from test key\n" +
           line(prehashed ? "ED" : "Ed", {signature.data(), signature.size()}) + "\ntrusted comment: " +
           trusted_comment + "\n" + minisign::base64_encode({global.data(), global.size()}) + "\n";
  }

 private:
  std::string line(const char* algorithm, std::span<const std::uint8_t> tail) const {
    std::vector<std::uint8_t> raw(algorithm, algorithm + 2);
    raw.insert(raw.end(), key_id_.begin(), key_id_.end());
    raw.insert(raw.end(), tail.begin(), tail.end());
    return minisign::base64_encode(raw);
  }

  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_{};
  std::array<std::uint8_t, 8> key_id_{};
};

// One entry of a test archive: a file with its content, a folder, or a
// symbolic or hard link to `target`.
struct TarEntry {
  std::string path;
  unsigned type;
  std::string content;
  std::string target;
  bool hard_link;
  unsigned mode;
};
inline TarEntry file_entry(std::string path, std::string content, unsigned mode = 0755) {
  return {std::move(path), AE_IFREG, std::move(content), "", false, mode};
}
inline TarEntry folder_entry(std::string path) { return {std::move(path), AE_IFDIR, "", "", false, 0755}; }
inline TarEntry link_entry(std::string path, std::string target) {
  return {std::move(path), AE_IFLNK, "", std::move(target), false, 0777};
}
inline TarEntry hard_link_entry(std::string path, std::string target) {
  return {std::move(path), AE_IFREG, "", std::move(target), true, 0755};
}
inline TarEntry special_entry(std::string path, unsigned type) { return {std::move(path), type, "", "", false, 0644}; }

// A tar archive of `entries`, gzip-compressed unless told.
inline std::string tar_entries(const std::vector<TarEntry>& entries, bool gzip = true) {
  std::vector<char> buffer(1 << 20);
  std::size_t used = 0;
  archive* a = archive_write_new();
  if (gzip) archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, buffer.data(), buffer.size(), &used);
  for (const auto& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    archive_entry_set_filetype(entry, item.type);
    archive_entry_set_perm(entry, item.mode);
    if (item.hard_link) archive_entry_set_hardlink(entry, item.target.c_str());
    else if (item.type == AE_IFLNK) archive_entry_set_symlink(entry, item.target.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
    archive_write_header(a, entry);
    archive_write_data(a, item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return {buffer.data(), used};
}

// A tar archive of regular files (path, content), gzip-compressed unless told.
inline std::string tarball(const std::vector<std::pair<std::string, std::string>>& files, bool gzip = true) {
  std::vector<TarEntry> entries;
  for (const auto& [path, content] : files) entries.push_back(file_entry(path, content));
  return tar_entries(entries, gzip);
}

// The identifier whose install marker installs and releases carry.
inline constexpr const char* kIdentifier = "app.zunaworks.timer";

// The install marker's text that records `files`.
inline std::string record_of(const std::vector<std::pair<std::string, std::string>>& files) {
  InstallRecord record;
  for (const auto& file : files) record.files.emplace(file.first);
  return install_record_text(record, kIdentifier);
}

// The entries of a release archive: `files` and the install marker that
// records them, in the release folder.
inline std::vector<TarEntry> release_entries(const std::vector<std::pair<std::string, std::string>>& files) {
  const std::string folder = std::string(release_folder) + "/";
  std::vector<TarEntry> entries{folder_entry(folder)};
  for (const auto& [path, content] : files) entries.push_back(file_entry(folder + path, content));
  entries.push_back(file_entry(folder + std::string(install_marker), record_of(files), 0644));
  return entries;
}

// A release archive of `files`.
inline std::string release_tarball(const std::vector<std::pair<std::string, std::string>>& files) {
  return tar_entries(release_entries(files));
}

// Makes `folder` an install folder of ours, holding `files` and the marker
// that records them and the folders made for them.
inline void make_install_folder(const std::filesystem::path& folder,
                                const std::vector<std::pair<std::string, std::string>>& files) {
  std::filesystem::create_directories(folder);
  InstallRecord record;
  for (const auto& [name, content] : files) {
    record.files.emplace(name);
    std::filesystem::path made;
    for (const auto& part : std::filesystem::path(name).parent_path())
      if (std::filesystem::create_directory(folder / (made /= part))) record.folders.insert(made);
    std::ofstream(folder / name, std::ios::binary) << content;
  }
  std::ofstream(folder / install_marker) << install_record_text(record, kIdentifier);
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every file, link and folder under `root` with its content, link target
// and permissions, by its path relative to `root`.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto status = entry.symlink_status();
    std::string what = std::to_string(static_cast<int>(status.permissions())) + " ";
    if (fs::is_symlink(status)) what += "-> " + fs::read_symlink(entry.path()).string();
    else if (fs::is_regular_file(status)) what += read_file(entry.path());
    else what += "folder";
    found[fs::relative(entry.path(), root).string()] = what;
  }
  return found;
}

// What users keep in and beside an install: a document, a script, and a
// sub-folder with a read-only file, a private folder and links, one of
// them leading nowhere.
inline void make_user_files(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder / "notes/private");
  std::ofstream(folder / "document.txt") << "a user's document\n";
  std::ofstream(folder / "run.sh") << "#!/bin/sh\necho hello\n";
  std::ofstream(folder / "notes/todo.md") << "- book the hours\n";
  std::ofstream(folder / "notes/private/key") << "secret\n";
  fs::permissions(folder / "run.sh", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  fs::permissions(folder / "notes/todo.md", fs::perms::owner_read);
  fs::permissions(folder / "notes/private", fs::perms::owner_all);
  fs::create_symlink("../document.txt", folder / "notes/document-link");
  fs::create_symlink("/nonexistent/elsewhere", folder / "notes/dangling-link");
}

// A release server on loopback whose files a test sets as it needs.
class ReleaseServer {
 public:
  ReleaseServer() {
    server_.Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      ++requests_[request.path];
      if (held_.contains(request.path)) {
        // Half a minute at most, so that a client that waits for ever still
        // has its answer in the end.
        ++holding_;
        released_.wait_for(lock, std::chrono::seconds(30), [&] { return !held_.contains(request.path); });
        --holding_;
      }
      const auto file = files_.find(request.path);
      if (file == files_.end()) {
        response.status = 404;
        return;
      }
      response.set_content(file->second, "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() that comes before the server runs is lost, and the join in
    // the destructor would then wait for ever: wait until it runs.
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ReleaseServer() {
    release();
    server_.stop();
    thread_.join();
  }

  void put(const std::string& path, std::string content) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(content);
  }
  // How often `path` was asked for.
  int requests(const std::string& path) {
    std::lock_guard lock(mutex_);
    return requests_[path];
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  // Holds the answers to requests for `path` until release().
  void hold(const std::string& path) {
    std::lock_guard lock(mutex_);
    held_.insert(path);
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_.clear();
    }
    released_.notify_all();
  }
  // How many requests are held now.
  int holding() {
    std::lock_guard lock(mutex_);
    return holding_;
  }

 private:
  httplib::Server server_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> held_;
  int holding_ = 0;
  std::map<std::string, std::string> files_;
  std::map<std::string, int> requests_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace shell::testing
