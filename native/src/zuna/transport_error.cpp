/*
 * Turns a transport failure into a network ApiError, its message followed by each cause after an
 * arrow.
 */
#include "zuna/transport_error.hpp"

#include "zuna/api_error.hpp"

namespace zuna {

ApiError ApiError::from(const TransportError& error) {
  std::string message = error.message;
  for (const std::string& cause : error.causes) {
    message += " \u2192 ";
    message += cause;
  }
  return network(std::move(message));
}

}  // namespace zuna
