/*
 * Reads minisign public keys and signature files, each given as base64 of the whole text file, and
 * checks a message against a signature with libsodium's Ed25519. Both parsers decode the outer
 * base64 and split the text into lines. They then decode the inner key or signature line, whose
 * first two bytes name the algorithm and whose next eight hold the key id. verify checks the
 * signature over the message, or over its BLAKE2b hash for "ED", and then the global signature
 * over that signature and the trusted comment.
 */
#include "shell/plugins/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace shell::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Algorithm, key id, then the 64-byte Ed25519 signature: 74 bytes; the key line below is likewise
// 2 + 8 + 32 = 42.
constexpr std::size_t kSignatureBytes = 2 + 8 + crypto_sign_BYTES;
constexpr std::size_t kKeyBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;

bool sodium_ready() {
  // The static runs sodium_init once, and every later call reuses its answer; a second init
  // returns 1, so >= 0 counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Splits on '\n' and drops one '\r' a line; a final newline adds no empty line, so "a\r\nb\n"
// gives "a" and "b", while "a\n\nb" keeps its empty middle line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

bool verify_detached(const std::uint8_t* signature, const std::uint8_t* message, std::size_t size,
                     const PublicKey& key) {
  return crypto_sign_verify_detached(signature, message, size, key.key.data()) == 0;
}

}  // namespace

Result<std::string, std::string> base64_decode(std::string_view text) {
  if (!sodium_ready()) return Err{std::string("libsodium could not be initialised")};
  // Decoded base64 is never longer than its text, so the input size is room enough.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Without ignored characters, decoding stops at the first non-base64 character; the end check
  // turns such an early stop into an error instead of a shorter result.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return Err{std::string("invalid base64")};
  out.resize(length);
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> data) {
  // The length counts the NUL that sodium writes, for example 4 characters plus 1 for 3 bytes.
  std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data.data(), data.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

Result<PublicKey, std::string> parse_public_key_file_base64(std::string_view text) {
  auto file = base64_decode(text);
  if (!file) return Err{"public key: " + file.error()};
  const auto lines = lines_of(file.value());
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    return Err{std::string("public key: not a minisign key file")};
  auto raw = base64_decode(lines[1]);
  if (!raw || raw.value().size() != kKeyBytes || raw.value().compare(0, 2, "Ed") != 0)
    return Err{std::string("public key: not an Ed25519 minisign key")};
  PublicKey key;
  // Bytes 2 to 9 are the key id and bytes 10 to 41 the key.
  std::copy_n(bytes(raw.value()) + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(bytes(raw.value()) + 10, key.key.size(), key.key.begin());
  return key;
}

Result<Unit, std::string> verify(const PublicKey& key, std::span<const std::uint8_t> message,
                                 std::string_view signature_file_base64) {
  auto file = base64_decode(signature_file_base64);
  if (!file) return Err{"signature: " + file.error()};
  const auto lines = lines_of(file.value());
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return Err{std::string("signature: not a minisign signature file")};
  auto raw = base64_decode(lines[1]);
  if (!raw || raw.value().size() != kSignatureBytes)
    return Err{std::string("signature: malformed signature line")};
  const std::string& signature = raw.value();
  const std::string algorithm = signature.substr(0, 2);
  if (algorithm != "Ed" && algorithm != "ED") return Err{std::string("signature: unknown algorithm")};
  // Comparing key ids before any signature check gives a signature from another key its own error.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), bytes(signature) + 2))
    return Err{std::string("signature: made with another key")};

  const std::uint8_t* detached = bytes(signature) + 10;
  bool valid = false;
  if (algorithm == "ED") {
    // For "ED" the signature was made over the 64-byte BLAKE2b digest of the message, not over the
    // message.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    valid = verify_detached(detached, digest.data(), digest.size(), key);
  } else {
    valid = verify_detached(detached, message.data(), message.size(), key);
  }
  if (!valid) return Err{std::string("signature: does not match the file")};

  auto global = base64_decode(lines[3]);
  if (!global || global.value().size() != crypto_sign_BYTES)
    return Err{std::string("signature: malformed global signature")};
  // The global signature covers the 64 signature bytes followed by the trusted comment's text
  // after its prefix, without the line end.
  std::string bound(reinterpret_cast<const char*>(detached), crypto_sign_BYTES);
  bound += lines[2].substr(kTrusted.size());
  if (!verify_detached(bytes(global.value()), bytes(bound), bound.size(), key))
    return Err{std::string("signature: trusted comment does not match")};
  return Unit{};
}

}  // namespace shell::minisign
