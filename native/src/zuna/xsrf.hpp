#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zuna {

// The decoded value of the first "XSRF-TOKEN" cookie among a response's
// "Set-Cookie" header values (in the order received), or nothing. The value
// is percent-decoded byte by byte and then read as UTF-8 with U+FFFD for
// invalid sequences; "+" and surrounding quotes stay.
std::optional<std::string> extract_xsrf(const std::vector<std::string>& set_cookie_values);

}  // namespace zuna
