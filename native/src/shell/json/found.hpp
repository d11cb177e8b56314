#pragma once

// Descriptions of a value that was found where another type was expected,
// as the invalid-type and invalid-value messages show them. Private to the
// readers of this library.

#include <cstdint>
#include <string>
#include <string_view>

namespace shell::json::found {

std::string string(std::string_view text);          // string "a\"b"
std::string unsigned_integer(std::uint64_t value);  // integer `17`
std::string signed_integer(std::int64_t value);     // integer `-3`
std::string floating(double value);                 // floating point `2.0`
std::string boolean(bool value);                    // boolean `true`
inline constexpr std::string_view null = "null";
inline constexpr std::string_view sequence = "sequence";
inline constexpr std::string_view map = "map";

std::string invalid_value(std::string_view found, std::string_view expected);

}  // namespace shell::json::found
