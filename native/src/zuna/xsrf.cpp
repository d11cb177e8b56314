#include "zuna/xsrf.hpp"

#include <string_view>

#include "zuna/utf8.hpp"

namespace zuna {
namespace {

struct Cookie {
  std::string_view name;
  std::string_view value;
};

// The first name-value pair of a Set-Cookie value, by the cookie rules;
// nothing for a value that no cookie store would accept.
std::optional<Cookie> parse_cookie(std::string_view header) {
  if (!is_valid_utf8(header)) return std::nullopt;
  const std::string_view pair = header.substr(0, header.find(';'));
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  Cookie cookie{trim_whitespace(pair.substr(0, equals)), trim_whitespace(pair.substr(equals + 1))};
  if (cookie.name.empty()) return std::nullopt;
  return cookie;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" with two hexadecimal digits becomes that byte; everything else,
// "+" and a lone "%" included, is copied as it is.
std::string percent_decode(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      const int high = hex_digit(value[i + 1]);
      const int low = hex_digit(value[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(value[i]);
  }
  return bytes;
}

}  // namespace

std::optional<std::string> extract_xsrf(const std::vector<std::string>& set_cookie_values) {
  for (const std::string& header : set_cookie_values) {
    const std::optional<Cookie> cookie = parse_cookie(header);
    if (cookie && cookie->name == "XSRF-TOKEN") {
      return decode_utf8_lossy(percent_decode(cookie->value));
    }
  }
  return std::nullopt;
}

}  // namespace zuna
