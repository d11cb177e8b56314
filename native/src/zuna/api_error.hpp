#pragma once

#include <cstdint>
#include <string>

namespace zuna {

struct TransportError;

// The service client's one error type. Only its display text ever reaches
// the page, which recognises the kinds by the fixed beginnings of these texts.
class ApiError {
 public:
  enum class Kind {
    NotLoggedIn,
    InvalidToken,
    InvalidCredentials,
    Forbidden,
    TooManyAttempts,
    Validation,
    Network,
    UnexpectedResponse,
    Keychain,
  };

  static ApiError not_logged_in() { return ApiError(Kind::NotLoggedIn); }
  static ApiError invalid_token() { return ApiError(Kind::InvalidToken); }
  static ApiError invalid_credentials() { return ApiError(Kind::InvalidCredentials); }
  static ApiError forbidden(std::string body) { return ApiError(Kind::Forbidden, std::move(body)); }
  static ApiError too_many_attempts() { return ApiError(Kind::TooManyAttempts); }
  static ApiError validation(std::string body) { return ApiError(Kind::Validation, std::move(body)); }
  static ApiError network(std::string message) { return ApiError(Kind::Network, std::move(message)); }
  static ApiError unexpected_response(std::uint16_t status, std::string body) {
    return ApiError(Kind::UnexpectedResponse, std::move(body), status);
  }
  static ApiError keychain(std::string message) { return ApiError(Kind::Keychain, std::move(message)); }
  // A request that could not be sent: Network, with the transport error's
  // text and each of its causes joined by " → " (U+2192).
  static ApiError from(const TransportError& error);

  Kind kind() const { return kind_; }
  // The body or message of the kinds that carry one, exactly as received.
  const std::string& payload() const { return payload_; }
  std::uint16_t status() const { return status_; }

  // The display text: a fixed Dutch text, then the payload where the kind has one.
  std::string fmt() const;

  friend bool operator==(const ApiError&, const ApiError&) = default;

 private:
  explicit ApiError(Kind kind, std::string payload = {}, std::uint16_t status = 0)
      : kind_(kind), payload_(std::move(payload)), status_(status) {}

  Kind kind_;
  std::string payload_;
  std::uint16_t status_;
};

}  // namespace zuna
