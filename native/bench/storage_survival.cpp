// How soon after the page writes to its local storage the value survives an
// ending that the application does not choose: a SIGKILL of the host alone,
// a SIGKILL of the host together with the web engine's processes (a killed
// session), Ctrl-C in a terminal (SIGINT to the process group), and the end
// of a session (SIGTERM and SIGHUP to every process of it, SIGKILL to what is
// left after a grace period). For each delay after the write returned in the
// page and each program, several runs: start the program with a fresh data
// folder, write, wait, end it, start it again and read. Prints how many runs
// kept the value. Programs given as LABEL=PATH (the built application when
// none is given) take turns, so that their figures come from one run.
// Run under scripts/with-test-services:
//   storage_survival [LABEL=PATH...] [RUNS [DELAY_MS...]]
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app_process.hpp"
#include "page_inspector.hpp"

namespace {

using namespace timer::testing;
using Clock = std::chrono::steady_clock;

// How long the end of a session waits before it kills what is left; session
// managers wait some seconds (systemd up to 90).
constexpr int session_grace_ms = 5000;

struct Program {
  std::string label;
  std::string path;
};

struct Ending {
  const char* name;
  void (*end)(pid_t host);
};

const Ending endings[] = {
    {"host SIGKILL", [](pid_t host) { kill(host, SIGKILL); }},
    {"host+engine SIGKILL",
     [](pid_t host) {
       for (const pid_t pid : web_engine_processes_of(host)) kill(pid, SIGKILL);
       kill(host, SIGKILL);
     }},
    {"group SIGINT", [](pid_t host) { kill(-host, SIGINT); }},
    {"session end", [](pid_t host) { end_session(host, session_grace_ms); }},
};

struct Started {
  pid_t pid = -1;
  std::unique_ptr<PageInspector> page;
};

Started start(const Program& program, const std::filesystem::path& data_home) {
  const int port = free_loopback_port();
  Started started;
  started.pid = launch(program.path, {"XDG_DATA_HOME=" + data_home.string(),
                                      "WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:" + std::to_string(port),
                                      "NO_AT_BRIDGE=1"});
  started.page = std::make_unique<PageInspector>(port);
  if (!started.page->connect()) started.page.reset();
  return started;
}

// Waits until the host and its web engine's processes have ended, and kills
// what is left after 30 seconds.
void wait_for_end(pid_t host, std::vector<pid_t> processes) {
  processes.push_back(host);
  const auto ended = [&] { return std::none_of(processes.begin(), processes.end(), still_running); };
  if (!wait_until(ended, 30000))
    for (const pid_t pid : processes) kill(pid, SIGKILL);
  waitpid(host, nullptr, 0);
  wait_until(ended, 30000);
}

// One run: whether the value written `delay` before `ending` was read back.
bool survives(const Program& program, std::chrono::milliseconds delay, const Ending& ending) {
  char folder[] = "/tmp/zuna-storage-survival-XXXXXX";
  if (!mkdtemp(folder)) return false;
  const std::filesystem::path data_home = folder;
  const std::string value = std::to_string(Clock::now().time_since_epoch().count());
  bool kept = false;
  auto first = start(program, data_home);
  const auto engine = web_engine_processes_of(first.pid);
  if (first.page && first.page->evaluate("localStorage.setItem('probe', '" + value + "'), true")) {
    std::this_thread::sleep_until(Clock::now() + delay);
    ending.end(first.pid);
    wait_for_end(first.pid, engine);
    auto second = start(program, data_home);
    if (second.page) kept = second.page->evaluate("localStorage.getItem('probe')") == value;
    const auto second_engine = web_engine_processes_of(second.pid);
    kill(second.pid, SIGKILL);
    wait_for_end(second.pid, second_engine);
  } else {
    std::fprintf(stderr, "the page could not be reached; run skipped as lost\n");
    kill(first.pid, SIGKILL);
    wait_for_end(first.pid, engine);
  }
  std::filesystem::remove_all(data_home);
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    std::fprintf(stderr, "needs a display and a session bus (run under scripts/with-test-services)\n");
    return 2;
  }
  std::vector<Program> programs;
  int arg = 1;
  for (; arg < argc && std::string(argv[arg]).find('=') != std::string::npos; ++arg) {
    const std::string given = argv[arg];
    programs.push_back({given.substr(0, given.find('=')), given.substr(given.find('=') + 1)});
  }
  if (programs.empty()) programs.push_back({"this build", ZUNA_TIMER_EXECUTABLE});
  const int runs = arg < argc ? std::atoi(argv[arg++]) : 5;
  std::vector<int> delays;
  for (; arg < argc; ++arg) delays.push_back(std::atoi(argv[arg]));
  if (delays.empty()) delays = {0, 100, 250, 300, 400, 500, 600, 750, 1000, 2000};

  std::printf("%-9s %-20s", "delay ms", "ending");
  for (const Program& program : programs) std::printf(" %-12s", program.label.c_str());
  std::printf("\n");
  for (const int delay : delays) {
    for (const Ending& ending : endings) {
      std::vector<int> kept(programs.size(), 0);
      for (int run = 0; run < runs; ++run)
        for (std::size_t p = 0; p < programs.size(); ++p)
          kept[p] += survives(programs[p], std::chrono::milliseconds(delay), ending);
      std::printf("%-9d %-20s", delay, ending.name);
      for (const int k : kept) std::printf(" %d/%-10d", k, runs);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  return 0;
}
