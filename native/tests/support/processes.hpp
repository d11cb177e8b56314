// Processes as /proc describes them.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace timer::testing {

// A process as /proc/PID/stat describes it.
struct ProcessStat {
  std::string name;  // in parentheses, as the kernel writes it
  char state = 0;
  pid_t parent = 0;
  pid_t session = 0;
};

inline std::optional<ProcessStat> process_stat(const std::filesystem::path& proc_entry) {
  std::string line;
  if (!std::getline(std::ifstream(proc_entry / "stat"), line)) return std::nullopt;
  // The name may hold blanks and parentheses; the last ")" ends it.
  const auto name_begin = line.find('(');
  const auto name_end = line.rfind(')');
  if (name_begin == std::string::npos || name_end == std::string::npos || name_end < name_begin) return std::nullopt;
  ProcessStat read;
  read.name = line.substr(name_begin, name_end - name_begin + 1);
  std::istringstream rest(line.substr(name_end + 1));
  pid_t group = 0;
  if (!(rest >> read.state >> read.parent >> group >> read.session)) return std::nullopt;
  return read;
}

// Whether `pid` is a process that has not ended (a zombie has).
inline bool still_running(pid_t pid) {
  const auto stat = process_stat("/proc/" + std::to_string(pid));
  return stat && stat->state != 'Z' && stat->state != 'X';
}

}  // namespace timer::testing
