#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace shell::minisign {

// A minisign public key: algorithm "Ed", key id and Ed25519 key.
struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Reads a public key given as base64 of the whole key file (a comment line and
// the key line), as the application's configuration carries it.
Result<PublicKey, std::string> parse_public_key_file_base64(std::string_view text);

// Checks `message` against a signature given as base64 of the whole signature
// file: the signature over the message (plain "Ed" or pre-hashed "ED"), then the
// global signature that binds the trusted comment to it. Both must hold.
Result<Unit, std::string> verify(const PublicKey& key, std::span<const std::uint8_t> message,
                                 std::string_view signature_file_base64);

// Standard base64 with padding; ignores no characters.
Result<std::string, std::string> base64_decode(std::string_view text);
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace shell::minisign
