// How soon after the page writes to its local storage the value survives a
// SIGKILL: of the host process alone, and of the host together with the web
// engine's processes (as when a whole session or process group is killed).
// For each delay after the write returned in the page, several runs: start
// the real executable with a fresh data folder, write, wait, kill, start
// again and read. Prints how many runs kept the value.
// Run under scripts/with-test-services:
//   storage_survival [RUNS [DELAY_MS...]]
#include <signal.h>
#include <sys/wait.h>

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

struct Started {
  pid_t pid = -1;
  std::unique_ptr<PageInspector> page;
};

Started start(const std::filesystem::path& data_home) {
  const int port = free_loopback_port();
  Started started;
  started.pid = launch(ZUNA_TIMER_EXECUTABLE, {"XDG_DATA_HOME=" + data_home.string(),
                                               "WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:" + std::to_string(port),
                                               "NO_AT_BRIDGE=1"});
  started.page = std::make_unique<PageInspector>(port);
  if (!started.page->connect()) started.page.reset();
  return started;
}

// Kills the host (and, with `engine_too`, its web engine's processes) and
// waits until all of them have ended.
void kill_all(pid_t host, bool engine_too) {
  const auto engine = web_engine_processes_of(host);
  kill(host, SIGKILL);
  if (engine_too)
    for (const pid_t pid : engine) kill(pid, SIGKILL);
  waitpid(host, nullptr, 0);
  wait_until([&] {
    for (const pid_t pid : engine)
      if (still_running(pid)) return false;
    return true;
  }, 30000);
}

// One run: whether the value written `delay` before the kill was read back.
bool survives(std::chrono::milliseconds delay, bool engine_too) {
  char folder[] = "/tmp/zuna-storage-survival-XXXXXX";
  if (!mkdtemp(folder)) return false;
  const std::filesystem::path data_home = folder;
  const std::string value = std::to_string(Clock::now().time_since_epoch().count());
  bool kept = false;
  auto first = start(data_home);
  if (first.page && first.page->evaluate("localStorage.setItem('probe', '" + value + "'), true")) {
    std::this_thread::sleep_until(Clock::now() + delay);
    kill_all(first.pid, engine_too);
    auto second = start(data_home);
    if (second.page) kept = second.page->evaluate("localStorage.getItem('probe')") == value;
    kill_all(second.pid, true);
  } else {
    std::fprintf(stderr, "the page could not be reached; run skipped as lost\n");
    kill_all(first.pid, true);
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
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  std::vector<int> delays;
  for (int i = 2; i < argc; ++i) delays.push_back(std::atoi(argv[i]));
  if (delays.empty()) delays = {0, 100, 250, 400, 500, 600, 750, 1000, 2000};
  std::printf("%-10s %-22s %-22s\n", "delay ms", "host killed: kept", "host+engine killed: kept");
  for (const int delay : delays) {
    int host_only = 0;
    int with_engine = 0;
    for (int run = 0; run < runs; ++run) {
      host_only += survives(std::chrono::milliseconds(delay), false);
      with_engine += survives(std::chrono::milliseconds(delay), true);
    }
    std::printf("%-10d %d/%-20d %d/%-20d\n", delay, host_only, runs, with_engine, runs);
    std::fflush(stdout);
  }
  return 0;
}
