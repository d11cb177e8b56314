/*
 * Builds ApiError's Dutch display texts and turns a transport error into a Network error.
 */
#include "zuna/api_error.hpp"

#include "zuna/transport_error.hpp"

namespace zuna {

std::string ApiError::fmt() const {
  switch (kind_) {
    case Kind::NotLoggedIn:
      return "niet ingelogd \u2014 geen token in de keychain";
    case Kind::InvalidToken:
      return "ongeldig of verlopen token";
    case Kind::InvalidCredentials:
      return "ongeldige inloggegevens";
    case Kind::Forbidden:
      return "geweigerd: " + payload_;
    case Kind::TooManyAttempts:
      return "te veel pogingen \u2014 even wachten en opnieuw proberen";
    case Kind::Validation:
      return "validatiefout: " + payload_;
    case Kind::Network:
      return "netwerkfout: " + payload_;
    case Kind::UnexpectedResponse:
      // The status goes between parentheses: status 500 with body "x" gives "onverwachte
      // API-respons (500): x".
      return "onverwachte API-respons (" + std::to_string(status_) + "): " + payload_;
    case Kind::Keychain:
      return "keychain-fout: " + payload_;
  }
  // Reached only for a kind value outside the enumerators; such a value yields an empty text.
  return {};
}

ApiError ApiError::from(const TransportError& error) {
  std::string message = error.message;
  // The causes are appended in order: message "a" with causes "b" and "c" becomes "a → b → c".
  for (const std::string& cause : error.causes) {
    message += " \u2192 ";
    message += cause;
  }
  return network(std::move(message));
}

}  // namespace zuna
