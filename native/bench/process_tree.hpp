#pragma once

// What /proc tells about a process and all its descendants: memory fields,
// processor time and wake-ups, per process.
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

inline std::string read_text(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The fields of /proc/PID/stat after the command name, field 3 first.
inline std::vector<std::string> stat_fields(pid_t pid) {
  const std::string text = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto close = text.rfind(')');
  std::vector<std::string> fields;
  if (close == std::string::npos) return fields;
  std::istringstream rest(text.substr(close + 2));
  for (std::string field; rest >> field;) fields.push_back(field);
  return fields;
}

inline std::string command_name(pid_t pid) {
  std::string name = read_text("/proc/" + std::to_string(pid) + "/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// The root and every living descendant, the root first.
inline std::vector<pid_t> process_tree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    const auto fields = stat_fields(pid);
    if (fields.size() > 1) children.emplace(std::stoi(fields[1]), pid);
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    const auto [first, last] = children.equal_range(tree[i]);
    for (auto it = first; it != last; ++it) tree.push_back(it->second);
  }
  return tree;
}

// A value of "Name:   N kB" in a /proc file, in KiB; 0 when absent.
inline long kib_field(const std::string& path, const std::string& key) {
  std::istringstream in(read_text(path));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key + ":")) return std::stol(line.substr(key.size() + 1));
  return 0;
}

// Processor time and wake-ups of one process. The thread figures are kept
// per thread, so that a difference over time counts only the threads seen
// at its end: a thread that ended in between takes its time with it.
struct CpuUse {
  double stat_seconds = 0;  // utime + stime of the process, in clock ticks' resolution
  struct Thread {
    double run_seconds = 0;     // time on a processor, in nanoseconds' resolution
    long context_switches = 0;  // voluntary and involuntary: about its wake-ups
  };
  std::map<pid_t, Thread> threads;

  // Use from `earlier` to this one.
  CpuUse since(const CpuUse& earlier) const {
    CpuUse used{stat_seconds - earlier.stat_seconds, {}};
    for (const auto& [tid, now] : threads) {
      const auto before = earlier.threads.find(tid);
      const Thread start = before == earlier.threads.end() ? Thread{} : before->second;
      used.threads[tid] = {now.run_seconds - start.run_seconds, now.context_switches - start.context_switches};
    }
    return used;
  }
  double run_seconds() const {
    double total = 0;
    for (const auto& [tid, thread] : threads) total += thread.run_seconds;
    return total;
  }
  long context_switches() const {
    long total = 0;
    for (const auto& [tid, thread] : threads) total += thread.context_switches;
    return total;
  }
};

inline CpuUse cpu_use(pid_t pid) {
  CpuUse use;
  const auto fields = stat_fields(pid);
  if (fields.size() > 12) {
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    use.stat_seconds = (std::stod(fields[11]) + std::stod(fields[12])) / tick;
  }
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code missing;
  for (const auto& task : std::filesystem::directory_iterator(tasks, missing)) {
    CpuUse::Thread& thread = use.threads[std::stoi(task.path().filename())];
    std::istringstream schedstat(read_text(task.path() / "schedstat"));
    double run_ns = 0;
    if (schedstat >> run_ns) thread.run_seconds = run_ns / 1e9;
    std::istringstream status(read_text(task.path() / "status"));
    for (std::string line; std::getline(status, line);)
      if (line.find("ctxt_switches:") != std::string::npos)
        thread.context_switches += std::stol(line.substr(line.find(':') + 1));
  }
  return use;
}

inline std::map<pid_t, CpuUse> tree_cpu_use(pid_t root) {
  std::map<pid_t, CpuUse> uses;
  for (pid_t pid : process_tree(root)) uses[pid] = cpu_use(pid);
  return uses;
}

}  // namespace bench
