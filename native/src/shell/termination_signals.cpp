#include "shell/termination_signals.hpp"

#include <pthread.h>

namespace shell {

sigset_t termination_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : each_termination_signal) sigaddset(&signals, signal_number);
  return signals;
}

void unblock_termination_signals() {
  // sigprocmask, as only it is safe in a child between fork and exec, which
  // has one thread: there it is the same as pthread_sigmask.
  const sigset_t signals = termination_signals();
  sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

sigset_t mask_for_started_programs() {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (const int signal_number : each_termination_signal) sigdelset(&mask, signal_number);
  return mask;
}

}  // namespace shell
