/*
 * Maps an HTTP status and body to either the body or an ApiError, after handle has decoded the
 * body's bytes as UTF-8. Busy, gateway and auth statuses get fixed messages, while validation and
 * unexpected statuses keep the body for the error.
 */
#include "zuna/classify.hpp"

#include <utility>

#include "shell/text.hpp"

namespace zuna {

Classified classify(std::uint16_t status, std::string body) {
  // The range is inclusive, so a 204 also passes, with an empty body.
  if (status >= 200 && status <= 299) return body;
  switch (status) {
    case 401:
    case 403: return shell::Err{ApiError::invalid_token()};
    case 422: return shell::Err{ApiError::validation(std::move(body))};
    case 425:
      return shell::Err{
          ApiError::network("server verwerkt nog een eerdere poging \u2014 opnieuw proberen")};
    case 429:
      return shell::Err{ApiError::network("te veel verzoeken \u2014 later opnieuw proberen")};
    case 502:
    case 503:
    case 504:
      return shell::Err{
          ApiError::network("server tijdelijk niet bereikbaar (" + std::to_string(status) + ")")};
    // Every other status, such as 404, 500 or an unfollowed 3xx, keeps its body inside the error.
    default: return shell::Err{ApiError::unexpected_response(status, std::move(body))};
  }
}

Classified handle(std::uint16_t status, std::optional<std::string> body_bytes) {
  return classify(status, body_bytes ? shell::to_valid_utf8(*body_bytes) : std::string());
}

}  // namespace zuna
