#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/result.hpp"
#include "zuna/api_error.hpp"

namespace zuna {

using Classified = shell::Result<std::string, ApiError>;

// The service's status table: a 2xx status gives the body unchanged, every
// other status an ApiError. Busy and gateway replies (425, 429, 502-504)
// count as network errors so that the page keeps the entry for a retry.
Classified classify(std::uint16_t status, std::string body);

// A received response: the body's bytes are decoded as UTF-8 (each invalid
// sequence becomes U+FFFD, a charset header is not applied); a body that
// could not be read (nullopt) counts as empty. Then `classify`.
Classified handle(std::uint16_t status, std::optional<std::string> body_bytes);

}  // namespace zuna
