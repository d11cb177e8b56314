// The application as a process of the test's: started with some changes to
// the test's environment, and the web engine's processes it started.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/environment.hpp"

namespace timer::testing {

// Starts `executable` without arguments, with the test's environment where
// each "NAME=value" of `settings` replaces NAME, and its standard output and
// error in the file `output` when one is given. The child dies with the test.
inline pid_t launch(const std::string& executable, const std::vector<std::string>& settings,
                    const std::string& output = "") {
  std::vector<std::string> entries = environment_with(settings);
  std::vector<char*> env;
  for (auto& e : entries) env.push_back(e.data());
  env.push_back(nullptr);
  char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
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

// The web engine's processes (network, web, GPU) that `parent` started.
inline std::vector<pid_t> web_engine_processes_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    pid_t pid = 0;
    std::string name;
    char state = 0;
    pid_t parent_pid = 0;
    if (stat >> pid >> name >> state >> parent_pid && parent_pid == parent && name.starts_with("(WebKit"))
      found.push_back(pid);
  }
  return found;
}

// Whether `pid` is a process that has not ended (a zombie has).
inline bool still_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  pid_t read_pid = 0;
  std::string name;
  char state = 0;
  return stat >> read_pid >> name >> state && state != 'Z' && state != 'X';
}

// Processes stopped (SIGSTOP) until they are resumed, at the latest when
// this goes: a test that fails midway leaves none stopped.
class StoppedProcesses {
 public:
  explicit StoppedProcesses(std::vector<pid_t> processes) : processes_(std::move(processes)) {
    for (const pid_t pid : processes_) kill(pid, SIGSTOP);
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
