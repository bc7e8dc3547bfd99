#pragma once

#include <string>
#include <vector>

namespace orvelline::platform {

// Starts a program from an argument vector (argv[0] looked up on PATH), with
// no shell in between, in a session of its own and with stdin from /dev/null.
// The child is reaped in the background. False when it could not be started.
bool startDetached(const std::vector<std::string>& argv);

}  // namespace orvelline::platform
