/*
 * Provides the UTF-8 and small text helpers. next_sequence decodes a single sequence and serves
 * validation, repair and trimming alike. last_sequence reuses it to find the sequence that ends a
 * text, so trimming can work inward from both ends.
 */
#include "shell/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace shell {
namespace {

// The three-byte UTF-8 encoding of U+FFFD, the replacement character.
constexpr std::string_view kReplacement = "\uFFFD";

struct Sequence {
  std::size_t length;  // bytes of a valid sequence, or of the invalid subpart
  bool valid;
  std::uint32_t code_point;
};

// The UTF-8 sequence at the start of `bytes`. An invalid one is reported with
// the length of its maximal subpart: the lead byte plus the continuation
// bytes that could still have begun a valid sequence (at least one byte).
Sequence next_sequence(std::string_view bytes) {
  // byte(0) is read without a bounds check, so callers must pass non-empty bytes; every caller
  // either loops while the bytes are non-empty or passes a suffix of at least one byte.
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {1, true, lead};

  std::size_t needed = 0;
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  std::uint32_t code_point = 0;
  // Lead bytes C0 and C1 could only begin overlong two-byte forms, so the two-byte range starts at
  // C2. F5 to FF and stray continuation bytes (80 to BF) fall to the else branch as one invalid
  // byte.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;  // no overlong forms
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;  // no overlong forms
    if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false, 0};
  }

  for (std::size_t seen = 1; seen <= needed; ++seen) {
    // Only the first continuation byte uses the narrowed range; later bytes go back to 80..BF. For
    // "\xF0\x9F\x98" the input ends at seen 3, giving one invalid subpart of 3 bytes. For
    // "\xE0\x80", 80 is below A0 at seen 1, so only the lead is invalid and 80 becomes a second
    // invalid part.
    if (seen >= bytes.size() || byte(seen) < lower || byte(seen) > upper) {
      return {seen, false, 0};
    }
    code_point = (code_point << 6) | (byte(seen) & 0x3F);
    lower = 0x80;
    upper = 0xBF;
  }
  return {needed + 1, true, code_point};
}

// These are the code points with the Unicode White_Space property.
bool is_whitespace(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The length of the valid sequence that ends `text`, if it is one.
std::optional<Sequence> last_sequence(std::string_view text) {
  // This tries suffixes of 1 to 4 bytes and accepts one only if next_sequence consumes all of it.
  // For text ending "\xC2\xA0", the 1-byte suffix "\xA0" is invalid, but the 2-byte suffix is
  // valid with length 2 and yields U+00A0.
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const Sequence s = next_sequence(text.substr(text.size() - length));
    if (s.valid && s.length == length) return s;
  }
  return std::nullopt;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const Sequence s = next_sequence(bytes);
    if (s.valid) {
      text.append(bytes.substr(0, s.length));
    } else {
      text.append(kReplacement);
    }
    bytes.remove_prefix(s.length);
  }
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const Sequence s = next_sequence(bytes);
    if (!s.valid) return false;
    bytes.remove_prefix(s.length);
  }
  return true;
}

std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty()) {
    const Sequence s = next_sequence(text);
    // Trimming stops at the first invalid or non-white sequence, so invalid bytes at an end are
    // kept.
    if (!s.valid || !is_whitespace(s.code_point)) break;
    text.remove_prefix(s.length);
  }
  while (!text.empty()) {
    const std::optional<Sequence> s = last_sequence(text);
    if (!s || !is_whitespace(s->code_point)) break;
    text.remove_suffix(s->length);
  }
  return text;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the '%'. "%41" (size 3) passes with i = 0 and decodes to 'A',
    // while "%4" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // A decoded byte can have any value, including NUL or a byte that is not valid UTF-8; the
        // output is not checked.
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    // When no separator is left, end is npos; substr clamps the count to the rest of the text. So
    // "a,,b" gives "a", "", "b", and empty text gives one empty part.
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool all_digits(std::string_view text) {
  // Empty text is not all digits.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string fixed_decimal(double value, int decimals) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  return std::string(text, written.ptr);
}

}  // namespace shell
