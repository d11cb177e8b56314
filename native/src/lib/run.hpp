#pragma once

namespace timer {

// The application's start: registers plugins, state and setup, builds the
// context on a start-up thread, runs the event loop on the calling (main)
// thread and ends the process when the loop ends (or, for a restart, starts
// the program anew in its place).
[[noreturn]] void run();

}  // namespace timer
