#include "shell/linux/termination_requests.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "shell/termination_signals.hpp"

namespace shell::linux_desktop {
namespace {

// The pipe on which the signal handler notes each termination signal, one
// byte each; made once, before the handler is installed, and kept for the
// life of the process, as the handler may run on any thread at any time.
int noted_signals[2] = {-1, -1};

void note_signal(int signal_number) {
  const int saved_errno = errno;
  const auto noted = static_cast<unsigned char>(signal_number);
  // When the pipe is full, requests enough wait in it already.
  [[maybe_unused]] const ssize_t written = write(noted_signals[1], &noted, 1);
  errno = saved_errno;
}

// Dies of `signal_number` at once, as whoever sent it twice expects: its
// default action, taken on the calling thread, which does not block it.
[[noreturn]] void end_at_once(int signal_number) {
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  std::_Exit(128 + signal_number);
}

}  // namespace

void hold_termination_signals() {
  // Without the pipe they could not be taken: they keep their default action.
  if (pipe2(noted_signals, O_CLOEXEC | O_NONBLOCK) != 0) return;
  const sigset_t signals = termination_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // The blocked signals still reach this process: on a thread that it did
  // not start (the web engine's libraries start one before the program
  // runs), or on the thread that takes them. A handler notes them there.
  for (const int signal_number : each_termination_signal) {
    struct sigaction current {};
    sigaction(signal_number, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;
    struct sigaction noting {};
    noting.sa_handler = note_signal;
    sigemptyset(&noting.sa_mask);
    noting.sa_flags = SA_RESTART;
    sigaction(signal_number, &noting, nullptr);
  }
}

TerminationRequests::TerminationRequests() : stop_(eventfd(0, EFD_CLOEXEC)), thread_([this] { take(); }) {}

TerminationRequests::~TerminationRequests() {
  eventfd_write(stop_, 1);
  thread_.join();
  close(stop_);
}

void TerminationRequests::take() {
  // This thread is where a held signal arrives when no other thread takes
  // it; it starts no process.
  unblock_termination_signals();
  bool end_requested = false;
  bool interrupted_or_terminated = false;
  for (;;) {
    pollfd watched[] = {{noted_signals[0], POLLIN, 0}, {stop_, POLLIN, 0}};
    // The handler may interrupt the wait on this thread.
    if (poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents) return;
    unsigned char noted = 0;
    if (read(noted_signals[0], &noted, 1) != 1) continue;
    if (noted != SIGHUP) {
      if (interrupted_or_terminated) end_at_once(noted);
      interrupted_or_terminated = true;
    }
    if (end_requested) continue;
    end_requested = true;
    const std::lock_guard lock(mutex_);
    if (!end_in_order_) end_at_once(noted);
    end_in_order_();
  }
}

void TerminationRequests::end_in_order_with(std::function<void()> end_in_order) {
  const std::lock_guard lock(mutex_);
  end_in_order_ = std::move(end_in_order);
}

}  // namespace shell::linux_desktop
