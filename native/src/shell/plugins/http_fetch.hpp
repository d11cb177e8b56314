#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "shell/result.hpp"

namespace shell {

struct FetchOptions {
  std::string user_agent;
  bool allow_plain_http = false;
  long timeout_seconds = 300;
  std::function<void(std::optional<std::uint64_t>)> on_start;
  std::function<void(std::uint64_t)> on_chunk;
  // A stop asked for here breaks the transfer off, within about a second
  // also while no data comes.
  std::stop_token stop;
};

// GET of one URL with libcurl, following redirects only to allowed schemes.
// A status of 400 or more is an error.
Result<std::string, std::string> http_get(const std::string& url, const FetchOptions& options);

}  // namespace shell
