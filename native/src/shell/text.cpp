#include "shell/text.hpp"

#include <cstdint>

namespace shell {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The accepted range of the second byte after `lead`; later continuation
// bytes are always 0x80..0xBF.
struct LeadRule {
  int continuations;
  std::uint8_t second_low;
  std::uint8_t second_high;
};

LeadRule rule_for(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  if (lead == 0xED) return {2, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};
  return {-1, 0, 0};
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[i]);
    if (lead < 0x80) {
      out += bytes[i++];
      continue;
    }
    const LeadRule rule = rule_for(lead);
    if (rule.continuations < 0) {
      out += replacement;
      ++i;
      continue;
    }
    std::size_t taken = 1;
    for (int n = 0; n < rule.continuations && i + taken < bytes.size(); ++n) {
      const auto b = static_cast<std::uint8_t>(bytes[i + taken]);
      const std::uint8_t low = n == 0 ? rule.second_low : 0x80;
      const std::uint8_t high = n == 0 ? rule.second_high : 0xBF;
      if (b < low || b > high) break;
      ++taken;
    }
    if (taken == static_cast<std::size_t>(rule.continuations) + 1)
      out.append(bytes.substr(i, taken));
    else
      out += replacement;
    i += taken;
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace shell
