// The environment of a program that a test starts: the test's own, changed.
#pragma once

#include <unistd.h>  // environ

#include <algorithm>
#include <string>
#include <vector>

namespace timer::testing {

// The test's environment where each "NAME=value" of `changes` replaces NAME,
// and "NAME=" alone removes it.
inline std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const bool changed = std::any_of(changes.begin(), changes.end(), [&](const std::string& c) {
      return entry.starts_with(c.substr(0, c.find('=') + 1));
    });
    if (!changed) entries.push_back(entry);
  }
  for (const auto& c : changes)
    if (!c.ends_with("=")) entries.push_back(c);
  return entries;
}

}  // namespace timer::testing
