#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "lib/config.hpp"
#include "lib/permission_set.hpp"
#include "lib/popover.hpp"
#include "lib/program.hpp"
#include "lib/setup.hpp"
#include "shell/app.hpp"
#include "shell/linux/platform.hpp"
#include "shell/linux/session_instance.hpp"
#include "shell/linux/storage_lock.hpp"
#include "shell/linux/termination_requests.hpp"
#include "zuna/sign_in.hpp"

namespace timer {
namespace {

constexpr int startup_failure_status = 101;
constexpr std::size_t startup_stack_bytes = 8 * 1024 * 1024;

[[noreturn]] void fail_startup(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(startup_failure_status);
}

void* build_context_thread(void* out) {
  *static_cast<std::optional<shell::Outcome<shell::Context>>*>(out) = build_context();
  return nullptr;
}

// The context is assembled on a thread of its own with a large stack, and
// that thread is joined before anything else happens.
shell::Context build_context_on_startup_thread() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, startup_stack_bytes);
  std::optional<shell::Outcome<shell::Context>> built;
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, build_context_thread, &built);
  pthread_attr_destroy(&attributes);
  if (created != 0) fail_startup(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  pthread_join(thread, nullptr);
  if (!*built) {
    fail_startup(built->error().message + "\nthe zuna shell's generated context failed during creation");
  }
  return std::move(*built).value();
}

}  // namespace

void run() {
  namespace desktop = shell::linux_desktop;
  // A bus that this start has GLib launch gets the termination signals
  // unblocked, as the services that it starts: they end with the session.
  desktop::find_session_bus();
  // Then, before the first thread: the threads that the program starts, and
  // the web engine's processes, inherit the termination signals blocked.
  desktop::hold_termination_signals();
  // Taken from here on: at once until the event loop runs, then in order.
  desktop::TerminationRequests termination_requests;
  shell::Builder builder;
  {
    // The command bridge with the shell's own operations comes first. Only the
    // plugins keep it, so it goes with them when the application ends.
    auto bridge = std::make_shared<shell::Bridge>(resolved_permissions());
    builder.plugin(shell::Bridge::core_plugin(bridge));
    register_program(builder, bridge);
  }
  // The one piece of shared state: the sign-in waiting for its two-factor step.
  builder.manage(std::make_shared<zuna::PendingSignIn>());
  builder.setup(setup_tray_and_popover);

  shell::Context context = build_context_on_startup_thread();
  const std::string identifier = context.config.identifier;
  // One process per session keeps the stored data: a later start only asks
  // the running one to show its popover, before it touches any of that data.
  auto instance = desktop::SessionInstance::claim(identifier);
  if (instance->role() == desktop::SessionInstance::Role::handed_over) std::exit(0);
  if (instance->role() == desktop::SessionInstance::Role::unanswered) fail_startup(instance->problem());
  // And one process of all the user's sessions: the storage is taken before
  // anything shows.
  auto storage = desktop::StorageLock::take(desktop::storage_folder(identifier));
  if (!storage) fail_startup(storage.error().message);
  auto platform = desktop::make_platform(identifier, &termination_requests);
  if (!platform) fail_startup("error while running the zuna shell application: " + platform.error().message);
  auto app = std::move(builder).build(std::move(context), std::move(platform).value());
  if (!app) fail_startup("error while running the zuna shell application: " + app.error().message);
  // Queued like a tray pick, so that a "show" that comes once the end has
  // begun is dropped.
  instance->on_activate([&app = *app.value()] { app.run_on_main_thread([&app] { show_popover(app); }); });

  const int code = app.value()->run();
  const auto restart = app.value()->take_restart();
  // The end begins: a start from now on, and a restarted program, must find
  // the name free and become the one instance, rather than hand over to this
  // one, which is going; and wait for this one's storage, rather than take
  // it for a running instance's (so that is said first).
  storage.value()->end_begins();
  instance.reset();
  // Takes the tray icon away, closes the window and lets the web engine
  // write the page's storage, before the process ends or starts anew (and
  // so gives the storage up).
  app.value().reset();
  if (restart) restart();
  std::exit(code);
}

}  // namespace timer
