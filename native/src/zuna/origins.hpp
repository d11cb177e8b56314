#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuna {

// Base URLs are compared after every trailing "/" is taken off.
std::string_view trim_trailing_slashes(std::string_view url);

// "https://app.example.com" from "  https://app.example.com/time/ ": the
// scheme (https when none is given) and host only; nothing when the URL is
// empty or has no host.
std::optional<std::string> origin_of(std::string_view url);

// The web application's origin guessed from the API base URL: an "api."
// host prefix is dropped. Never fails; the host may come out empty.
std::string guessed_app_origin(std::string_view base_url);

// The Origin values to try, in order, when minting a token: the given web
// application origin, for an "api." host the "app." and bare domains, and
// last the API's own origin. Distinct, non-empty, never an empty list.
std::vector<std::string> stateful_origin_candidates(std::string_view base_url,
                                                    std::string_view app_origin);

}  // namespace zuna
