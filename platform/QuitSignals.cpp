#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace orvelline::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, read by the handler (a plain int: set before the
// handlers are installed, cleared after they are taken back).
volatile sig_atomic_t writeEnd = -1;
int readEnd = -1;
std::function<void()> onQuit;

// Only async-signal-safe calls: write(2) to a non-blocking pipe. A full pipe
// already holds a quit that has not been read.
void handler(int) {
    const int saved = errno;
    const int fd = writeEnd;
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

void drain(int fd) {
    char bytes[64];
    bool any = false;
    for (;;) {
        const auto n = ::read(fd, bytes, sizeof(bytes));
        if (n > 0) {
            any = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (any && onQuit) onQuit();
}

}  // namespace

bool handleQuitSignals(std::function<void()> quit) {
    stopHandlingQuitSignals();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    readEnd = fds[0];
    writeEnd = fds[1];
    onQuit = std::move(quit);
    juce::LinuxEventLoop::registerFdCallback(readEnd, drain);

    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals) sigaddset(&action.sa_mask, s);
    // SA_RESETHAND: the default action is back once the handler ran.
    action.sa_flags = static_cast<int>(static_cast<unsigned>(SA_RESTART | SA_RESETHAND));
    for (const int s : kSignals) ::sigaction(s, &action, nullptr);
    return true;
}

void stopHandlingQuitSignals() {
    if (readEnd < 0) return;
    for (const int s : kSignals) ::signal(s, SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback(readEnd);
    const int w = writeEnd;
    writeEnd = -1;
    ::close(w);
    ::close(readEnd);
    readEnd = -1;
    onQuit = nullptr;
}

}  // namespace orvelline::platform
