#pragma once

#include <string>
#include <string_view>

namespace shell {

// `bytes` with every ill-formed UTF-8 sequence (each maximal subpart)
// replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Decodes "%XX" escapes to bytes; a "%" without two hex digits stays as is.
std::string percent_decode(std::string_view text);

}  // namespace shell
