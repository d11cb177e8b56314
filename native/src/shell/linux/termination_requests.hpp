// The termination signals (SIGINT, SIGTERM, SIGHUP) as requests to end the
// application. Held from the start of the process, they reach the web
// engine's processes blocked: a signal to the whole process group or
// session ends only the host, in order, and the host ends its web engine.
#pragma once

#include <functional>
#include <thread>

namespace shell::linux_desktop {

// Blocks the termination signals in the calling thread, and so in every
// thread and process that it starts afterwards, and from then on notes
// those that arrive for a TerminationRequests to take. A signal that the
// process was started to ignore (as under nohup) stays ignored. Call it
// first, before the program starts a thread.
void hold_termination_signals();

// Takes the noted termination signals, on a thread of its own, from its
// making to its end: the first calls `end_in_order` (on that thread); a
// SIGINT or SIGTERM after an earlier SIGINT or SIGTERM ends the process at
// once, whatever the main thread is doing. A SIGHUP neither does nor counts
// as the earlier one: the end of a session sends it together with SIGTERM,
// and the kernel hands the two over lowest number first, SIGHUP before
// SIGTERM; a closing terminal may send it twice.
class TerminationRequests {
 public:
  explicit TerminationRequests(std::function<void()> end_in_order);
  ~TerminationRequests();
  TerminationRequests(const TerminationRequests&) = delete;
  TerminationRequests& operator=(const TerminationRequests&) = delete;

 private:
  void take();

  std::function<void()> end_in_order_;
  const int stop_;
  std::thread thread_;
};

}  // namespace shell::linux_desktop
