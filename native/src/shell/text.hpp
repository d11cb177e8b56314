#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// The parts of `text` between each `separator`, empty ones included: n
// separators give n + 1 parts.
std::vector<std::string_view> split(std::string_view text, char separator);

// Whether `text` is one or more ASCII digits.
bool all_digits(std::string_view text);

// `value` with `decimals` digits after a decimal point, whatever the locale:
// numbers written for a machine to read. The C library's formatting follows
// the user's locale, and a decimal comma reads as two numbers in SVG's path
// data.
std::string fixed_decimal(double value, int decimals);

}  // namespace shell
