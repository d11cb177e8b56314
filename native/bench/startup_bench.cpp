// Start-up of the real executable under the current display and session
// bus, with this process playing the tray host: the time from starting the
// process until its tray item registers, and the resident memory of the
// application (and of the web engine's processes it started) once the page
// has had time to load. Run under scripts/with-test-services.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "status_notifier_watcher.hpp"

namespace {

// Resident memory of `pid` in KiB, from /proc.
long rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  return static_cast<pid_t>(std::atoi(text.c_str() + close + 4));  // ") S PPID"
}

// The process and every descendant (WebKit's web and network processes).
long tree_rss_kib(pid_t root) {
  long total = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    for (pid_t p = std::stoi(name); p > 1; p = parent_of(p)) {
      if (p == root) {
        total += rss_kib(std::stoi(name));
        break;
      }
    }
  }
  return total;
}

void StartupToTrayItem(benchmark::State& state) {
  if (!std::getenv("DISPLAY") || !std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    state.SkipWithError("needs a display and a session bus (run under scripts/with-test-services)");
    return;
  }
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  timer::testing::Watcher watcher;
  watcher.start(bus);
  timer::testing::wait_until([&] { return watcher.owned; });
  long main_kib = 0;
  long tree_kib = 0;
  for (auto _ : state) {
    watcher.items.clear();
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      execl(ZUNA_TIMER_EXECUTABLE, ZUNA_TIMER_EXECUTABLE, nullptr);
      _exit(127);
    }
    const bool registered = timer::testing::wait_until([&] { return !watcher.items.empty(); }, 30000);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    // The page loads in the hidden window right after start; give it time.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    main_kib = rss_kib(pid);
    tree_kib = tree_rss_kib(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    if (!registered) {
      state.SkipWithError("the tray item never registered");
      break;
    }
  }
  state.counters["rss_app_MiB"] = main_kib / 1024.0;
  state.counters["rss_with_web_processes_MiB"] = tree_kib / 1024.0;
  watcher.stop();
  g_object_unref(bus);
}

BENCHMARK(StartupToTrayItem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
