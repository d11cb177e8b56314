#pragma once

#include <string>
#include <vector>

namespace zuna {

struct Header {
  std::string name;
  std::string value;

  friend bool operator==(const Header&, const Header&) = default;
};

// The headers that every request of both HTTP clients carries; a request's
// own header of the same name takes precedence.
std::vector<Header> default_headers();

}  // namespace zuna
