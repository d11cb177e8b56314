#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/result.hpp"

// One item at a time in the platform's secure storage. Errors are plain texts
// that the credential store hands on unchanged; a missing item is never an
// error.
namespace keychain {

// Equal to the application identifier of the compiled-in configuration.
inline constexpr std::string_view kService = "app.zunaworks.timer";
inline constexpr std::string_view kTokenAccount = "api-token";
inline constexpr std::string_view kBaseUrlAccount = "api-base-url";

inline constexpr std::string_view kNotUtf8 = "Data is not UTF-8 encoded";
// The two families of storage failures; the system's message follows.
inline constexpr std::string_view kAccessPrefix = "Couldn't access platform secure storage: ";
inline constexpr std::string_view kFailurePrefix = "Platform secure storage failure: ";

template <typename T>
using Result = shell::Result<T, std::string>;

// Which item an operation works on.
struct Entry {
  std::string service;
  std::string account;
};

// What a storage backend does with one item. Backends move raw bytes; the
// free functions below add the rules common to every backend.
class Backend {
 public:
  virtual ~Backend() = default;
  // The item's bytes, or nothing when there is no such item.
  virtual Result<std::optional<std::string>> read(const Entry& entry) = 0;
  // Creates the item or replaces the data of the one that exists.
  virtual Result<shell::Unit> write(const Entry& entry, std::string_view data) = 0;
  // Removes the item; a missing item counts as removed.
  virtual Result<shell::Unit> clear(const Entry& entry) = 0;
};

// The handle for (kService, account); an empty account is refused.
Result<Entry> entry(std::string_view account);

// The item's text, or nothing when it is missing. Data that is not valid
// UTF-8 is the error kNotUtf8.
Result<std::optional<std::string>> read(Backend& backend, std::string_view account);
Result<shell::Unit> write(Backend& backend, std::string_view account, std::string_view value);
Result<shell::Unit> clear(Backend& backend, std::string_view account);

}  // namespace keychain
