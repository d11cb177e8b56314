/*
 * Wraps each Backend call with the rules shared by every backend: the account is turned into an
 * Entry first, an empty account fails before the backend is reached, and data that is read must be
 * valid UTF-8.
 */
#include "keychain/keychain.hpp"

#include "shell/text.hpp"

namespace keychain {

Result<Entry> entry(std::string_view account) {
  // The refusal carries the storage-failure prefix, so callers see it like any other storage
  // error.
  if (account.empty()) return shell::Err{std::string(kFailurePrefix) + "the account is empty"};
  return Entry{std::string(kService), std::string(account)};
}

Result<std::optional<std::string>> read(Backend& backend, std::string_view account) {
  auto handle = entry(account);
  if (!handle) return shell::Err{std::move(handle).error()};
  auto data = backend.read(handle.value());
  if (!data || !data.value()) return data;
  if (!shell::is_valid_utf8(*data.value())) return shell::Err{std::string(kNotUtf8)};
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

}  // namespace keychain
