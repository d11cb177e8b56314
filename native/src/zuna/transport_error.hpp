#pragma once

#include <string>
#include <vector>

namespace zuna {

// A request that could not be sent or got no response head: the HTTP
// client's own text and its chain of causes, outermost first.
struct TransportError {
  std::string message;
  std::vector<std::string> causes;
};

}  // namespace zuna
