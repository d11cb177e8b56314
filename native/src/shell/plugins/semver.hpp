#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// A semantic version; build metadata is kept out of comparisons.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;

  // Accepts "MAJOR.MINOR.PATCH[-PRE][+BUILD]", with an optional leading "v"
  // as release manifests often write it.
  static std::optional<SemVer> parse(std::string_view text);

  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
  friend bool operator==(const SemVer& a, const SemVer& b) { return (a <=> b) == 0; }
};

}  // namespace shell
