/*
 * Builds the fixed wording of read failures: missing, duplicate, invalid-type, invalid-length and
 * invalid-value messages, plus the descriptions of a found value that go inside them. Each
 * function only joins its parts into one text. Only `found::string` does more work, escaping the
 * text so that it stays printable on one line.
 */
#include <cstdio>

#include "shell/json/found.hpp"
#include "shell/json/reader.hpp"
#include "shell/json/writer.hpp"

namespace shell::json {

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

// For example, a length of 2 and the expected text "struct Point with 3 elements" give "invalid
// length 2, expected struct Point with 3 elements".
std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

namespace found {

std::string string(std::string_view text) {
  // Quoted with the escapes of a debug print, so that the message stays on
  // one line and shows where the text ends.
  std::string out = "string \"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string unsigned_integer(std::uint64_t value) {
  return "integer `" + std::to_string(value) + "`";
}

std::string signed_integer(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }

// Formatted by `format_f64` from the writer, so the description shows the number as that formatter
// prints it.
std::string floating(double value) { return "floating point `" + format_f64(value) + "`"; }

std::string boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

}  // namespace found
}  // namespace shell::json
