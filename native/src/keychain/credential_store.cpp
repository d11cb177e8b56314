#include "keychain/credential_store.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "keychain/secret_service_backend.hpp"

namespace keychain {

// Reads both items unless that already happened. `locked` proves that the
// caller holds the cache's mutex. A failed token read leaves everything as it
// was; a failed base URL read keeps the new token but stays unloaded, so the
// next access reads both items again.
Result<shell::Unit> Cache::ensure_loaded([[maybe_unused]] const std::lock_guard<std::mutex>& locked) {
  if (loaded_) return shell::Unit{};
  auto token = read(backend_, kTokenAccount);
  if (!token) return shell::Err{std::move(token).error()};
  token_ = std::move(token).value();
  auto base_url = read(backend_, kBaseUrlAccount);
  if (!base_url) return shell::Err{std::move(base_url).error()};
  base_url_ = std::move(base_url).value();
  loaded_ = true;
  return shell::Unit{};
}

Result<std::optional<std::string>> Cache::get(Field field) {
  std::lock_guard lock(mutex_);
  auto loaded = ensure_loaded(lock);
  if (!loaded) return shell::Err{std::move(loaded).error()};
  return this->*field;
}

Result<std::optional<std::string>> Cache::get_token() { return get(&Cache::token_); }
Result<std::optional<std::string>> Cache::get_base_url() { return get(&Cache::base_url_); }

Result<shell::Unit> Cache::save(std::string_view account, Field field, std::string_view value) {
  auto written = write(backend_, account, value);  // without the lock
  if (!written) return written;
  std::lock_guard lock(mutex_);
  this->*field = std::string(value);
  loaded_ = true;
  return shell::Unit{};
}

Result<shell::Unit> Cache::save_token(std::string_view token) {
  return save(kTokenAccount, &Cache::token_, token);
}

Result<shell::Unit> Cache::save_base_url(std::string_view base_url) {
  return save(kBaseUrlAccount, &Cache::base_url_, base_url);
}

Result<shell::Unit> Cache::clear_all() {
  for (const auto account : {kTokenAccount, kBaseUrlAccount}) {
    auto cleared = clear(backend_, account);  // without the lock
    if (!cleared) return cleared;
  }
  std::lock_guard lock(mutex_);
  token_.reset();
  base_url_.reset();
  loaded_ = true;
  return shell::Unit{};
}

namespace {

// The backend of the process-wide cache, fixed once: by install_process_backend
// or by the first use of the cache.
struct ProcessBackend {
  std::once_flag fixed;
  std::unique_ptr<Backend> backend;
};

ProcessBackend& process_backend() {
  static auto* chosen = new ProcessBackend;  // never destroyed, like the cache
  return *chosen;
}

}  // namespace

Cache& process_cache() {
  // Never destroyed: a worker thread may still use it while the process exits.
  static Cache* cache = [] {
    auto& chosen = process_backend();
    std::call_once(chosen.fixed, [] {});
    if (!chosen.backend) chosen.backend = make_secret_service_backend();
    return new Cache(*chosen.backend);
  }();
  return *cache;
}

void install_process_backend(std::unique_ptr<Backend> backend) {
  auto& chosen = process_backend();
  bool first = false;
  std::call_once(chosen.fixed, [&] { first = true; });
  if (!first) {
    std::fputs("credential store: backend chosen after it was fixed\n", stderr);
    std::abort();
  }
  chosen.backend = std::move(backend);
}

std::string_view without_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return url;
}

namespace {

// A stored value, or the ApiError that its absence or failure means.
shell::Result<std::string, zuna::ApiError> required(Result<std::optional<std::string>> field) {
  if (!field) return shell::Err{zuna::ApiError::keychain(std::move(field).error())};
  if (!field.value()) return shell::Err{zuna::ApiError::not_logged_in()};
  return std::move(*field.value());
}

}  // namespace

shell::Result<Credentials, zuna::ApiError> credentials(Cache& cache) {
  auto token = required(cache.get_token());
  if (!token) return shell::Err{std::move(token).error()};
  auto base_url = required(cache.get_base_url());
  if (!base_url) return shell::Err{std::move(base_url).error()};
  return Credentials{std::string(without_trailing_slashes(base_url.value())), std::move(token).value()};
}

bool is_authenticated(const std::vector<std::string>& accepted, Cache& cache) {
  auto token = cache.get_token();
  if (!token || !token.value()) return false;
  auto base_url = cache.get_base_url();
  if (!base_url || !base_url.value()) return false;
  const auto stored = without_trailing_slashes(*base_url.value());
  for (const auto& candidate : accepted) {
    if (without_trailing_slashes(candidate) == stored) return true;
  }
  (void)cache.clear_all();  // a sign-in for a service we no longer accept; failure changes nothing here
  return false;
}

shell::Result<shell::Unit, std::string> zuna_logout(Cache& cache) {
  auto cleared = cache.clear_all();
  if (!cleared) return shell::Err{zuna::ApiError::keychain(std::move(cleared).error()).fmt()};
  return shell::Unit{};
}

shell::Result<bool, std::string> zuna_is_authenticated(const std::vector<std::string>& allowed_base_urls,
                                                       Cache& cache) {
  return is_authenticated(allowed_base_urls, cache);
}

}  // namespace keychain
