#pragma once

// Child processes, always started from an argument vector and never through a
// shell.
//
// startDetached: hands something to another program and forgets it (the file
// manager, say); the child is reaped in the background.
//
// ChildProcess: one run of a program whose output is read line by line.
//   - argv[0] names the program: a path when it holds a "/", else a name
//     looked up on PATH. Every argument reaches the program as it is, empty
//     ones included.
//   - Standard input reads /dev/null; standard output and standard error go
//     into one pipe; no other descriptor of ours is inherited (whatever other
//     threads have open, with or without close-on-exec).
//   - The child leads a process group of its own, with default signal
//     dispositions and an empty signal mask.
//   - An optional working folder and environment ("NAME=value" entries); by
//     default ours.
//   - start() reports a program that cannot be run (missing, not executable,
//     not a program, a bad working folder) itself: either the child runs the
//     program or start() fails with the reason.
//   - readLines() waits in poll() and hands every line of output to its
//     callback as it arrives: the bytes before each line feed, and at the end
//     a last line without one. It returns when the child has ended, stop() was
//     called or the time limit passed; then it kills whatever is left of the
//     child's group (grandchildren still holding the pipe included) and reaps
//     the child, once. The group is never signalled after the reap, when its
//     number could belong to someone else.
//   - Exit code: the child's own; 0 when we stopped it (stop() or the time
//     limit); 128 + n when a signal n from elsewhere killed it.
//
// One thread starts and reads; stop() may be called from any thread at any
// time, also before the read or after the run.

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelline::platform {

// Starts a program from an argument vector (argv[0] looked up on PATH), with
// no shell in between, in a session of its own and with stdin from /dev/null.
// The child is reaped in the background. False when it could not be started.
bool startDetached(const std::vector<std::string>& argv);

struct ProcessSpec {
    std::vector<std::string> argv;
    std::string workingFolder;                            // empty: ours
    std::optional<std::vector<std::string>> environment;  // "NAME=value"; none: ours
    int timeLimitMs = 0;                                  // counted from the start; 0: none
};

struct ProcessResult {
    int exitCode = 0;
    bool stopped = false;   // stop() ended the run
    bool timedOut = false;  // the time limit ended it
};

class ChildProcess {
public:
    using LineCallback = std::function<void(std::string_view line)>;

    ChildProcess() = default;
    // A child that was started and never read to its end is killed with its
    // group and reaped here.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // "" when the program runs, else the reason it does not. Once per object.
    std::string start(const ProcessSpec& spec);

    // Reads the output to the end of the run (see above) and gives the result.
    // Only after a successful start, and once.
    ProcessResult readLines(const LineCallback& onLine);

    // Ends the run: kills the child's group unless the child is already
    // reaped, and wakes the reader.
    void stop();

    bool isStarted() const noexcept { return pid > 0; }
    pid_t processId() const noexcept { return pid; }

private:
    void killGroupLocked();
    int reap();

    pid_t pid = -1;
    int output = -1;  // our end of the child's output pipe
    int exited = -1;  // a pidfd, readable once the child has ended (-1 where the kernel has none)
    int wake = -1;    // an eventfd that stop() signals
    double deadlineMs = 0.0;

    std::mutex mutex;      // guards the two flags below and every signal to the group
    bool reaped = false;
    bool stopRequested = false;
    bool read = false;
};

// Runs a program to its end and gives its result; every output line goes to
// onLine (which may be empty). The start failure, if any, goes to *error.
ProcessResult runProcess(const ProcessSpec& spec, const ChildProcess::LineCallback& onLine, std::string* error);

}  // namespace orvelline::platform
