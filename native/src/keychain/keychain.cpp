#include "keychain/keychain.hpp"

#include <cstdint>

namespace keychain {

Result<Entry> entry(std::string_view account) {
  if (account.empty()) return shell::Err{std::string(kFailurePrefix) + "the account is empty"};
  return Entry{std::string(kService), std::string(account)};
}

Result<std::optional<std::string>> read(Backend& backend, std::string_view account) {
  auto handle = entry(account);
  if (!handle) return shell::Err{std::move(handle).error()};
  auto data = backend.read(handle.value());
  if (!data || !data.value()) return data;
  if (!is_valid_utf8(*data.value())) return shell::Err{std::string(kNotUtf8)};
  return data;
}

Result<shell::Unit> write(Backend& backend, std::string_view account, std::string_view value) {
  auto handle = entry(account);
  if (!handle) return shell::Err{std::move(handle).error()};
  return backend.write(handle.value(), value);
}

Result<shell::Unit> clear(Backend& backend, std::string_view account) {
  auto handle = entry(account);
  if (!handle) return shell::Err{std::move(handle).error()};
  return backend.clear(handle.value());
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (bytes.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(bytes[i + k]);
      const bool in_range = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
      if (!in_range) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace keychain
