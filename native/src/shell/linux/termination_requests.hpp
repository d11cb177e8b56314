// The termination signals (SIGINT, SIGTERM, SIGHUP) as requests to end the
// application. Held from the start of the process, they reach the web
// engine's processes blocked: a signal to the whole process group or
// session ends only the host, in order, and the host ends its web engine.
#pragma once

#include <functional>
#include <mutex>
#include <thread>

namespace shell::linux_desktop {

// Blocks the termination signals in the calling thread, and so in every
// thread and process that it starts afterwards, and from then on notes
// those that arrive for a TerminationRequests to take. A signal that the
// process was started to ignore (as under nohup) stays ignored. Call it
// before the program starts a thread, and so before it starts any other
// program, too (see `find_session_bus`).
void hold_termination_signals();

// Takes the noted termination signals, on a thread of its own, from its
// making to its end. Until `end_in_order_with` gives the way to end in
// order, the first ends the process at once, by that signal: a start that
// waits (for another instance's answer, for the storage) has nothing to keep
// yet. From then on the first calls that way (on this thread); a SIGINT or
// SIGTERM after an earlier SIGINT or SIGTERM ends the process at once,
// whatever the main thread is doing. A SIGHUP neither does nor counts as the
// earlier one: the end of a session sends it together with SIGTERM, and the
// kernel hands the two over lowest number first, SIGHUP before SIGTERM; a
// closing terminal may send it twice.
class TerminationRequests {
 public:
  TerminationRequests();
  ~TerminationRequests();
  TerminationRequests(const TerminationRequests&) = delete;
  TerminationRequests& operator=(const TerminationRequests&) = delete;

  // Without a function the end at once comes back: for when the owner of
  // the way to end in order goes before these requests.
  void end_in_order_with(std::function<void()> end_in_order);

 private:
  void take();

  std::mutex mutex_;
  std::function<void()> end_in_order_;
  const int stop_;
  std::thread thread_;
};

}  // namespace shell::linux_desktop
