#pragma once

#include <string>
#include <string_view>

namespace shell {

// `bytes` as UTF-8 text, each maximal invalid subpart replaced by U+FFFD (the
// rule browsers use), so that "\xF0\x9F\x98" yields one U+FFFD and "\xFF\xFE" two.
std::string to_valid_utf8(std::string_view bytes);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// Removes Unicode white space (the White_Space property) at both ends.
// Text that is not valid UTF-8 at an end is left as it is there.
std::string_view trim_whitespace(std::string_view text);

// Decodes "%XX" escapes to bytes; a "%" without two hex digits, and "+", stay
// as they are.
std::string percent_decode(std::string_view text);

}  // namespace shell
