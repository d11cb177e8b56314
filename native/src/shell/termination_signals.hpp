// The requests to end that come from outside: SIGINT (Ctrl-C in a
// terminal), SIGTERM (the end of the session, a kill) and SIGHUP (a terminal
// that closes). A terminal sends them to its whole process group and the end
// of a session to every process of the session, the web engine's processes
// among them, which would die at once with what the page stored in their
// last half second. So the desktop host blocks them from its start on, its
// web engine's processes inherit that mask, and other programs that the
// host starts get the signals back.
#pragma once

#include <signal.h>

namespace shell {

// SIGINT, SIGTERM and SIGHUP, one by one and as a set.
inline constexpr int each_termination_signal[] = {SIGINT, SIGTERM, SIGHUP};
sigset_t termination_signals();

// Unblocks them in the calling thread: before an exec, or in a child between
// fork and exec (it is safe there).
void unblock_termination_signals();

// The calling thread's mask without them: the mask of a program that the
// host starts.
sigset_t mask_for_started_programs();

}  // namespace shell
