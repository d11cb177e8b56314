#include "zuna/xsrf.hpp"

#include <string_view>

#include "shell/text.hpp"

namespace zuna {
namespace {

struct Cookie {
  std::string_view name;
  std::string_view value;
};

// The first name-value pair of a Set-Cookie value, by the cookie rules;
// nothing for a value that no cookie store would accept.
std::optional<Cookie> parse_cookie(std::string_view header) {
  if (!shell::is_valid_utf8(header)) return std::nullopt;
  const std::string_view pair = header.substr(0, header.find(';'));
  const auto equals = pair.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  Cookie cookie{shell::trim_whitespace(pair.substr(0, equals)), shell::trim_whitespace(pair.substr(equals + 1))};
  if (cookie.name.empty()) return std::nullopt;
  return cookie;
}

}  // namespace

std::optional<std::string> extract_xsrf(const std::vector<std::string>& set_cookie_values) {
  for (const std::string& header : set_cookie_values) {
    const std::optional<Cookie> cookie = parse_cookie(header);
    if (cookie && cookie->name == "XSRF-TOKEN") {
      return shell::to_valid_utf8(shell::percent_decode(cookie->value));
    }
  }
  return std::nullopt;
}

}  // namespace zuna
