// The application as a process of the test's: started with some changes to
// the test's environment, the web engine's processes it started, and the
// endings that a terminal or a session gives it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "status_notifier_watcher.hpp"
#include "support/environment.hpp"
#include "support/processes.hpp"

namespace timer::testing {

// Starts `executable` without arguments, with the test's environment where
// each "NAME=value" of `settings` replaces NAME, and its standard output and
// error in the file `output` when one is given. The child dies with the
// test. It leads a session (and so a process group) of its own, as a
// program started from a terminal or a desktop session does: the test may
// signal all of it without reaching itself.
inline pid_t launch(const std::string& executable, const std::vector<std::string>& settings,
                    const std::string& output = "") {
  std::vector<std::string> entries = environment_with(settings);
  std::vector<char*> env;
  for (auto& e : entries) env.push_back(e.data());
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!output.empty()) {
      const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    execve(executable.c_str(), argv, env.data());
    _exit(127);
  }
  return pid;
}

// The processes for which `wanted` holds.
template <typename Wanted>
std::vector<pid_t> processes_where(Wanted wanted) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto stat = process_stat(entry.path());
    if (stat && wanted(*stat)) found.push_back(std::stoi(entry.path().filename()));
  }
  return found;
}

// The web engine's processes (network, web, GPU) that `parent` started.
inline std::vector<pid_t> web_engine_processes_of(pid_t parent) {
  return processes_where(
      [&](const ProcessStat& stat) { return stat.parent == parent && stat.name.starts_with("(WebKit"); });
}

// The processes of the session that `leader`, started by `launch`, leads:
// the application and what it started.
inline std::vector<pid_t> processes_of_session(pid_t leader) {
  return processes_where([&](const ProcessStat& stat) { return stat.session == leader; });
}

// The end of the session that `leader` leads, as a session manager ends
// one: SIGTERM and then SIGHUP to every process of it (systemd sends both
// to a session's processes), and SIGKILL to what still runs after the
// grace period.
inline void end_session(pid_t leader, int grace_ms) {
  const auto session = processes_of_session(leader);
  for (const int signal_number : {SIGTERM, SIGHUP})
    for (const pid_t pid : session) kill(pid, signal_number);
  wait_until([&] { return std::none_of(session.begin(), session.end(), still_running); }, grace_ms);
  for (const pid_t pid : processes_of_session(leader))
    if (still_running(pid)) kill(pid, SIGKILL);
}

// Processes stopped (SIGSTOP) until they are resumed, at the latest when
// this goes: a test that fails midway leaves none stopped. Once made, every
// one of them has stopped.
class StoppedProcesses {
 public:
  explicit StoppedProcesses(std::vector<pid_t> processes) : processes_(std::move(processes)) {
    for (const pid_t pid : processes_) kill(pid, SIGSTOP);
    wait_until([&] {
      return std::all_of(processes_.begin(), processes_.end(), [](pid_t pid) {
        const auto stat = process_stat("/proc/" + std::to_string(pid));
        return !stat || stat->state == 'T';
      });
    });
  }
  ~StoppedProcesses() { resume(); }
  StoppedProcesses(const StoppedProcesses&) = delete;
  StoppedProcesses& operator=(const StoppedProcesses&) = delete;
  void resume() const {
    for (const pid_t pid : processes_) kill(pid, SIGCONT);
  }

 private:
  std::vector<pid_t> processes_;
};

}  // namespace timer::testing
