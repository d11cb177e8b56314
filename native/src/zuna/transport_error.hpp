#pragma once

#include <string>
#include <vector>

namespace zuna {

// A request that could not be sent or got no response, as the HTTP client
// reports it: its own text ("error sending request for url (...)") and the
// texts of its chain of causes, the nearest cause first.
struct TransportError {
  std::string message;
  std::vector<std::string> causes;

  friend bool operator==(const TransportError&, const TransportError&) = default;
};

}  // namespace zuna
