// The application as a process of the test's: started with some changes to
// the test's environment, the web engine's processes it started, and the
// endings that a terminal or a session gives it.
#pragma once

#include <fcntl.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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

// The processes that descend from `ancestor`: those it started, what they
// started, and so on. A process whose parent ended counts only where
// `ancestor` catches orphans (PR_SET_CHILD_SUBREAPER): daemons that detach.
inline std::vector<pid_t> descendants_of(pid_t ancestor) {
  std::map<pid_t, pid_t> parent_of;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (const auto stat = process_stat(entry.path())) parent_of[std::stoi(name)] = stat->parent;
  }
  std::vector<pid_t> found;
  for (const auto& [pid, parent] : parent_of) {
    for (pid_t up = parent; up > 1;) {
      if (up == ancestor) {
        found.push_back(pid);
        break;
      }
      const auto next = parent_of.find(up);
      if (next == parent_of.end()) break;
      up = next->second;
    }
  }
  return found;
}

// The "SigBlk:" mask of `pid`'s /proc status (its main thread's blocked
// signals), in hexadecimal; empty once it has gone.
inline std::string blocked_signals_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigBlk:")) return line.substr(line.find_last_of(" \t") + 1);
  return "";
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

// A session bus of the test's own, as another session of the same user has
// one: a dbus-daemon that starts no services, ended when this goes at the
// latest.
class PrivateBus {
 public:
  PrivateBus() {
    char config[] = "/tmp/zuna-test-bus-XXXXXX";
    const int config_fd = mkstemp(config);
    if (config_fd < 0) return;
    close(config_fd);
    config_ = config;
    std::ofstream(config_) << "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                              "<auth>EXTERNAL</auth><policy context=\"default\">"
                              "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                              "<allow own=\"*\"/></policy></busconfig>";
    int address_pipe[2];
    if (pipe2(address_pipe, O_CLOEXEC) != 0) return;
    const std::string config_option = "--config-file=" + config_;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(address_pipe[1], STDOUT_FILENO);
      execlp("dbus-daemon", "dbus-daemon", config_option.c_str(), "--nofork", "--nopidfile", "--print-address",
             nullptr);
      _exit(127);
    }
    close(address_pipe[1]);
    // The daemon writes its address once it listens; a daemon that cannot
    // start closes the pipe without one.
    if (FILE* from_daemon = fdopen(address_pipe[0], "r")) {
      char line[1024] = "";
      if (std::fgets(line, sizeof line, from_daemon)) address_ = line;
      std::fclose(from_daemon);
    } else {
      close(address_pipe[0]);
    }
    while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) address_.pop_back();
  }
  ~PrivateBus() {
    end();
    if (!config_.empty()) std::filesystem::remove(config_);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon did not start.
  const std::string& address() const { return address_; }
  // A connection of the test's own to it, or null.
  GDBusConnection* connect() const {
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  // The daemon ends at once: every connection to it closes.
  void end() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::string config_;
  std::string address_;
  pid_t pid_ = -1;
};

}  // namespace timer::testing
