/*
 * Percent-encodes text one byte at a time. Bytes that isalnum accepts and the nine listed marks
 * are copied. Every other byte becomes % and its two uppercase hex digits, high half first.
 */
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace testing_support {

// What the page's encodeURIComponent makes of a command name.
inline std::string encode_uri_component(std::string_view text) {
  static constexpr std::string_view kKept = "-_.!~*'()";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace testing_support
