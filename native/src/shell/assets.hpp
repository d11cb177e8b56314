#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/webview.hpp"

namespace shell {

// One web file, compressed on its own as a single Brotli stream.
struct AssetFile {
  std::string_view key;  // "/" + its path in the web build
  std::span<const std::uint8_t> brotli;
};

// Further policy sources for one HTML page.
struct PageHashes {
  std::string_view key;
  std::span<const std::string_view> script_hashes;
};

// The web files compiled into the executable. The files are sorted by key
// (byte order) when the table is generated, so a look-up is a binary search
// over constant data.
struct AssetTable {
  std::span<const AssetFile> files;
  // Sources like "'sha256-...'" for every HTML page's "script-src".
  std::span<const std::string_view> global_script_hashes;
  std::span<const PageHashes> page_hashes;

  // The decoded bytes of `key`, or none when the key is absent or its stream
  // does not decode. Decodes anew on every call.
  std::optional<std::string> get(std::string_view key) const;
  // The global script hashes, then those of `key`.
  std::vector<std::string_view> script_hashes(std::string_view key) const;
};

// The origin under which the page is served.
inline constexpr std::string_view page_scheme = "zuna";
inline constexpr std::string_view page_origin = "zuna://localhost";

// Answers one request of the page scheme from the table: the path becomes a
// key, with the fallbacks "<key>.html", "<key>/index.html" and "/index.html";
// HTML answers carry `policy` extended by the table's script hashes.
SchemeResponse serve_asset(const AssetTable& table, std::string_view policy, std::string_view url);

// Decodes a whole Brotli stream; none when it is not one complete stream.
std::optional<std::string> brotli_decode(std::span<const std::uint8_t> stream);

}  // namespace shell
