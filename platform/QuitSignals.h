#pragma once

#include <functional>

// The standalone app's answer to SIGTERM (what a desktop sends at log-out),
// SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal went away): the same
// orderly quit as closing its window. The handler does nothing but write one
// byte to a pipe; the message loop reads it and calls quit there.
namespace orvelline::platform {

// Installs the handlers; quit then runs on the message thread, once per
// signal received. Each handler is taken back as it fires, so a second
// signal of the same kind ends the process at once (a quit that hangs can
// still be stopped). False when the pipe could not be made (the signals keep
// their default action).
bool handleQuitSignals(std::function<void()> quit);

// Puts the default actions back and closes the pipe.
void stopHandlingQuitSignals();

}  // namespace orvelline::platform
