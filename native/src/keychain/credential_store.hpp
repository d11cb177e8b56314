#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keychain/keychain.hpp"
#include "shell/result.hpp"
#include "zuna/api_error.hpp"

namespace keychain {

// The token and base URL in memory in front of the secure storage. Once both
// items were read (or written, or cleared) the storage is not read again.
//
// One mutex guards the fields. It is held across the storage reads of a
// first access, so that concurrent first accesses read once, but never across
// a write or a deletion. Errors are the storage layer's texts.
class Cache {
 public:
  explicit Cache(Backend& backend) : backend_(backend) {}
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  Result<std::optional<std::string>> get_token();
  Result<std::optional<std::string>> get_base_url();

  // Write the item first; only when that succeeds does the cache take the
  // value and count as loaded.
  Result<shell::Unit> save_token(std::string_view token);
  Result<shell::Unit> save_base_url(std::string_view base_url);

  // Deletes the token item, then the base URL item, stopping at the first
  // failure; the cache is emptied only when both are gone.
  Result<shell::Unit> clear_all();

 private:
  using Field = std::optional<std::string> Cache::*;

  Result<shell::Unit> ensure_loaded(const std::lock_guard<std::mutex>& locked);
  Result<std::optional<std::string>> get(Field field);
  Result<shell::Unit> save(std::string_view account, Field field, std::string_view value);

  Backend& backend_;
  std::mutex mutex_;
  std::optional<std::string> token_;
  std::optional<std::string> base_url_;
  bool loaded_ = false;
};

// The process-wide cache. Its backend is the Secret Service unless
// install_process_backend chose another one first.
Cache& process_cache();

// Chooses the backend of the process-wide cache (the development host keeps
// credentials in memory). Must run before the first process_cache(); a later
// call is a programming error and ends the process.
void install_process_backend(std::unique_ptr<Backend> backend);

// What every bearer call needs.
struct Credentials {
  std::string base_url;  // every trailing "/" removed
  std::string token;
};

// NotLoggedIn when either item is missing, Keychain with the storage error.
shell::Result<Credentials, zuna::ApiError> credentials(Cache& cache = process_cache());

// Whether a sign-in is stored for one of the accepted base URLs, compared
// byte for byte after trailing "/" are removed. A stored base URL that is not
// accepted (an empty list accepts none) deletes both items. Never an error.
bool is_authenticated(const std::vector<std::string>& accepted, Cache& cache = process_cache());

// Command bodies for the router: the reply value, or the error text for the
// page. zuna_logout replies null (Unit) and sends nothing to the service.
shell::Result<shell::Unit, std::string> zuna_logout(Cache& cache = process_cache());
shell::Result<bool, std::string> zuna_is_authenticated(const std::vector<std::string>& allowed_base_urls,
                                                       Cache& cache = process_cache());

// Removes every trailing "/" and nothing else.
std::string_view without_trailing_slashes(std::string_view url);

}  // namespace keychain
