#pragma once

#include <string>
#include <string_view>

namespace zuna {

// Bytes as UTF-8 text, each maximal invalid subpart replaced by U+FFFD (the
// rule browsers use), so that "\xF0\x9F\x98" yields one U+FFFD and "\xFF\xFE" two.
std::string decode_utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Removes Unicode white space (the White_Space property) at both ends.
// Text that is not valid UTF-8 at an end is left as it is there.
std::string_view trim_whitespace(std::string_view text);

}  // namespace zuna
