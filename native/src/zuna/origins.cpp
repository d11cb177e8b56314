/*
 * Derives origins from the API base URL and a user-given app URL by plain string splitting rather
 * than full URL parsing. split_url separates the scheme from the host, join rebuilds an origin,
 * and api_host_domain strips an "api." prefix. The three public functions combine these helpers in
 * different orders.
 */
#include "zuna/origins.hpp"

#include <algorithm>

#include "shell/text.hpp"

namespace zuna {
namespace {

struct SchemeAndHost {
  std::string_view scheme;
  std::string_view host;
};

// Only the scheme and the host up to the first "/" are taken apart: a port,
// user information or a query stays in the host, and letter case is kept.
SchemeAndHost split_url(std::string_view url) {
  // Without "://" the whole text is the rest and the scheme stays https, e.g. "api.example.com/v1"
  // gives host "api.example.com".
  SchemeAndHost parts{"https", url};
  std::string_view rest = url;
  if (const auto separator = url.find("://"); separator != std::string_view::npos) {
    parts.scheme = url.substr(0, separator);
    rest = url.substr(separator + 3);
  }
  // With no "/" find returns npos and substr keeps the whole rest as the host.
  parts.host = rest.substr(0, rest.find('/'));
  return parts;
}

std::string join(std::string_view scheme, std::string_view between, std::string_view host) {
  std::string origin(scheme);
  origin += between;
  origin += host;
  return origin;
}

constexpr std::string_view kApiPrefix = "api.";

// The host without its "api." prefix, when it has one (lower case only).
std::optional<std::string_view> api_host_domain(std::string_view host) {
  // The match is case-sensitive, so "API.example.com" keeps its prefix.
  if (!host.starts_with(kApiPrefix)) return std::nullopt;
  return host.substr(kApiPrefix.size());
}

}  // namespace

std::string_view trim_trailing_slashes(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return url;
}

std::optional<std::string> origin_of(std::string_view url) {
  const std::string_view trimmed = trim_trailing_slashes(shell::trim_whitespace(url));
  if (trimmed.empty()) return std::nullopt;
  const SchemeAndHost parts = split_url(trimmed);
  if (parts.host.empty()) return std::nullopt;
  return join(parts.scheme, "://", parts.host);
}

std::string guessed_app_origin(std::string_view base_url) {
  const SchemeAndHost parts = split_url(trim_trailing_slashes(base_url));
  return join(parts.scheme, "://", api_host_domain(parts.host).value_or(parts.host));
}

std::vector<std::string> stateful_origin_candidates(std::string_view base_url,
                                                    std::string_view app_origin) {
  std::vector<std::string> candidates;
  const auto add = [&](std::string origin) {
    if (origin.empty() || std::ranges::find(candidates, origin) != candidates.end()) return;
    candidates.push_back(std::move(origin));
  };

  const SchemeAndHost parts = split_url(trim_trailing_slashes(base_url));
  if (std::optional<std::string> given = origin_of(app_origin)) add(std::move(*given));
  if (const std::optional<std::string_view> domain = api_host_domain(parts.host)) {
    add(join(parts.scheme, "://app.", *domain));
    add(join(parts.scheme, "://", *domain));
  }
  // join always contains "://", so this entry is never empty and the list always has at least this
  // origin.
  add(join(parts.scheme, "://", parts.host));
  return candidates;
}

}  // namespace zuna
