/*
 * Serves the page scheme from web files compiled into the executable. The request URL becomes a
 * key, which is looked up by binary search with fallbacks, decoded from Brotli and given a content
 * type by file signature or by extension. HTML answers also get the configured content security
 * policy, extended with the table's script hashes. `serve_asset` is the entry point; the helpers
 * in the anonymous namespace run in that order. Every look-up decodes the file anew.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

#include "shell/text.hpp"

namespace shell {
namespace {

// Each of these two helpers removes at most one character, so "a//" keeps one trailing slash.
std::string_view without_suffix(std::string_view s, char c) {
  return !s.empty() && s.back() == c ? s.substr(0, s.size() - 1) : s;
}

std::string_view without_prefix(std::string_view s, char c) {
  return !s.empty() && s.front() == c ? s.substr(1) : s;
}

// Step 1 and 2 of serving: the request URL to the requested path, relative
// (no leading "/"); the origin alone asks for "index.html".
std::string requested_path(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const std::string_view path = url.starts_with(page_origin) ? url.substr(page_origin.size()) : std::string_view{};
  const std::string decoded = to_valid_utf8(percent_decode(without_suffix(path, '/')));
  if (decoded.empty()) return "index.html";
  return std::string(without_prefix(decoded, '/'));
}

std::optional<std::pair<std::string, std::string>> find_with_fallbacks(const AssetTable& table,
                                                                      const std::string& key) {
  // For "about" the candidates are tried in this order: "/about", "/about.html",
  // "/about/index.html", "/index.html". The key actually found is returned because the caller
  // decides on HTML and script hashes from it.
  for (std::string candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    if (auto bytes = table.get(candidate)) return std::pair{std::move(candidate), std::move(*bytes)};
  }
  return std::nullopt;
}

std::optional<std::string_view> sniffed_type(std::string_view bytes) {
  struct Signature {
    std::string_view magic;
    std::string_view type;
  };
  // Signatures are tested in array order and the first match wins. WebP needs a check at an
  // offset, so it is tested separately afterwards.
  static constexpr std::array<Signature, 10> signatures{{
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {"wOF2", "font/woff2"},
      {"wOFF", "font/woff"},
      {"OTTO", "font/otf"},
      {std::string_view("\x00\x01\x00\x00", 4), "font/ttf"},
      {std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
      {"%PDF-", "application/pdf"},
  }};
  for (const Signature& s : signatures)
    if (bytes.starts_with(s.magic)) return s.type;
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "image/webp";
  return std::nullopt;
}

std::string_view type_by_extension(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> types{{
      {"html", "text/html"},        {"htm", "text/html"},          {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"css", "text/css"},           {"json", "application/json"},
      {"map", "application/json"},  {"png", "image/png"},          {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},          {"webp", "image/webp"},
      {"ico", "image/x-icon"},      {"woff2", "font/woff2"},       {"woff", "font/woff"},
      {"txt", "text/plain"},        {"md", "text/markdown"},       {"wasm", "application/wasm"},
  }};
  // The last dot of the whole path is used, and matching is case-sensitive. "a.b/c", "photo.PNG"
  // (unless its bytes are sniffed) and names without a dot all fall back to text/html.
  const auto dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = path.substr(dot + 1);
    for (const auto& [ext, type] : types)
      if (ext == extension) return type;
  }
  return "text/html";
}

std::string_view content_type(std::string_view path, std::string_view bytes) {
  // SVG is text without a signature, so it is recognised by name. Sniffed bytes take precedence
  // over the extension: PNG bytes named ".txt" are served as image/png.
  if (path.ends_with(".svg")) return "image/svg+xml";
  if (auto sniffed = sniffed_type(bytes)) return *sniffed;
  return type_by_extension(path);
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  // `<=` makes the segment after the last ';' (or the whole policy when there is none) get parsed
  // too. Empty segments add no directive. Example: "a x;; b y" gives directives a and b.
  while (start <= policy.size()) {
    const std::size_t end = std::min(policy.find(';', start), policy.size());
    std::vector<std::string> tokens;
    std::size_t pos = start;
    while (pos < end) {
      const std::size_t word = policy.find_first_not_of(" \t", pos);
      if (word == std::string_view::npos || word >= end) break;
      const std::size_t stop = std::min(policy.find_first_of(" \t", word), end);
      tokens.emplace_back(policy.substr(word, stop - word));
      pos = stop;
    }
    if (!tokens.empty())
      directives.push_back({tokens.front(), std::vector<std::string>(tokens.begin() + 1, tokens.end())});
    start = end + 1;
  }
  return directives;
}

// The configured policy with the page's script hashes under "script-src",
// which then also allows the page's own origin.
std::string policy_for_page(std::string_view policy, const std::vector<std::string_view>& script_hashes) {
  std::vector<Directive> directives = parse_policy(policy);
  if (!script_hashes.empty()) {
    auto script = std::find_if(directives.begin(), directives.end(),
                               [](const Directive& d) { return d.name == "script-src"; });
    // A missing "script-src" is appended at the end. "'self'" goes first unless it is already
    // present, and the hashes follow the existing sources.
    if (script == directives.end()) script = directives.insert(directives.end(), Directive{"script-src", {}});
    if (std::find(script->sources.begin(), script->sources.end(), "'self'") == script->sources.end())
      script->sources.insert(script->sources.begin(), "'self'");
    for (std::string_view hash : script_hashes) script->sources.emplace_back(hash);
  }
  // The policy is re-serialised with "; " and single spaces, so its whitespace is normalised even
  // when there are no hashes.
  std::string text;
  for (const Directive& d : directives) {
    if (!text.empty()) text += "; ";
    text += d.name;
    for (const std::string& source : d.sources) text += " " + source;
  }
  return text;
}

}  // namespace

std::optional<std::string> brotli_decode(std::span<const std::uint8_t> stream) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Output is collected in 16 KiB chunks while the decoder asks for more room. A truncated stream
  // ends as needing more input and fails the check below.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::array<std::uint8_t, 16384> chunk;
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // Bytes after the end of the stream make it something other than one stream.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

std::optional<std::string> AssetTable::get(std::string_view key) const {
  // The binary search relies on `files` being sorted by key in byte order; an unsorted table would
  // miss keys.
  const auto it = std::lower_bound(files.begin(), files.end(), key,
                                   [](const AssetFile& f, std::string_view k) { return f.key < k; });
  if (it == files.end() || it->key != key) return std::nullopt;
  return brotli_decode(it->brotli);
}

std::vector<std::string_view> AssetTable::script_hashes(std::string_view key) const {
  // The global hashes come first, then those of every page entry whose key matches.
  std::vector<std::string_view> hashes(global_script_hashes.begin(), global_script_hashes.end());
  for (const PageHashes& page : page_hashes)
    if (page.key == key) hashes.insert(hashes.end(), page.script_hashes.begin(), page.script_hashes.end());
  return hashes;
}

SchemeResponse serve_asset(const AssetTable& table, std::string_view policy, std::string_view url) {
  const std::string path = requested_path(url);
  auto found = find_with_fallbacks(table, "/" + path);
  if (!found) {
    // A path that matches no candidate gets status 500 and a plain-text body naming it.
    return SchemeResponse{500, {{"Content-Type", "text/plain"}}, "asset not found: /" + to_valid_utf8(path)};
  }
  auto& [key, bytes] = *found;
  SchemeResponse response{200, {{"Content-Type", std::string(content_type(path, bytes))}}, {}};
  // HTML is chosen by the key that was found. A request for "about" served from "/about.html" gets
  // the policy; its type comes from "about", which has no dot, so it is text/html. HTML bodies are
  // made valid UTF-8, and other files are passed through byte for byte.
  if (key.ends_with(".html")) {
    response.headers.emplace_back("Content-Security-Policy", policy_for_page(policy, table.script_hashes(key)));
    response.body = to_valid_utf8(bytes);
  } else {
    response.body = std::move(bytes);
  }
  // Only found assets carry this header; the 500 answer above does not.
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  return response;
}

}  // namespace shell
