#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "keychain/keychain.hpp"

namespace keychain::testing {

// Compares a stored value without ever printing it, so that no token or base
// URL reaches a failure message.
inline bool holds(const Result<std::optional<std::string>>& result, std::optional<std::string_view> expected) {
  if (!result) return false;
  if (!result.value() || !expected) return !result.value() && !expected;
  return *result.value() == *expected;
}

// The error text of a failed result, or a marker when it succeeded; error
// texts carry no secrets.
template <typename T, typename E>
std::string error_of(const shell::Result<T, E>& result) {
  if (result) return "<succeeded>";
  if constexpr (std::is_same_v<E, std::string>) {
    return result.error();
  } else {
    return result.error().fmt();
  }
}

}  // namespace keychain::testing
