#include "platform/ProcessStart.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace orvelline::platform {

bool startDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) return false;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // Nobody waits for the file manager; this keeps it from lingering as a zombie.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

namespace {

double nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1.0e6;
}

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The child has ended (and is not reaped: the zombie keeps its number, and so
// its group's, from being handed out again).
bool hasEnded(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Splits the bytes read so far into lines, handing over each whole one.
class LineSplitter {
public:
    explicit LineSplitter(const ChildProcess::LineCallback& fn) : onLine(fn) {}

    void add(const char* data, size_t size) {
        buffer.append(data, size);
        size_t start = 0;
        for (size_t lf; (lf = buffer.find('\n', scanFrom)) != std::string::npos; scanFrom = start = lf + 1)
            if (onLine) onLine(std::string_view(buffer.data() + start, lf - start));
        if (start > 0) {
            buffer.erase(0, start);
            scanFrom = 0;
        }
        scanFrom = buffer.size();
    }

    void finish() {
        if (!buffer.empty() && onLine) onLine(buffer);
        buffer.clear();
        scanFrom = 0;
    }

private:
    const ChildProcess::LineCallback& onLine;
    std::string buffer;
    size_t scanFrom = 0;
};

constexpr size_t chunkSize = 65536;

}  // namespace

ChildProcess::~ChildProcess() {
    if (pid > 0 && !read) {
        stop();
        reap();
    }
    closeIfOpen(output);
    closeIfOpen(exited);
    closeIfOpen(wake);
}

std::string ChildProcess::start(const ProcessSpec& spec) {
    if (pid > 0 || read) return "A process object runs one program once.";
    if (spec.argv.empty() || spec.argv.front().empty()) return "No program was named.";

    std::vector<char*> args;
    args.reserve(spec.argv.size() + 1);
    for (const auto& a : spec.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<char*> env;
    if (spec.environment) {
        env.reserve(spec.environment->size() + 1);
        for (const auto& e : *spec.environment) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
    }

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("Could not make a pipe: ") + std::strerror(errno);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    // Everything else, also what other threads opened without close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!spec.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.workingFolder.c_str());

    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t child = -1;
    char** envp = spec.environment ? env.data() : environ;
    // glibc reports a failed exec (or chdir) as the result, with no child left.
    const bool onPath = spec.argv.front().find('/') == std::string::npos;
    const int rc = onPath ? ::posix_spawnp(&child, args[0], &actions, &attr, args.data(), envp)
                          : ::posix_spawn(&child, args[0], &actions, &attr, args.data(), envp);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return spec.argv.front() + ": " + std::strerror(rc);
    }

    pid = child;
    output = fds[0];
    ::fcntl(output, F_SETFL, ::fcntl(output, F_GETFL) | O_NONBLOCK);
    exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    deadlineMs = spec.timeLimitMs > 0 ? nowMs() + spec.timeLimitMs : 0.0;
    return {};
}

void ChildProcess::killGroupLocked() {
    if (pid > 0 && !reaped) ::kill(-pid, SIGKILL);
}

void ChildProcess::stop() {
    std::lock_guard<std::mutex> lock(mutex);
    stopRequested = true;
    killGroupLocked();
    if (wake >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake, &one, sizeof one);
    }
}

int ChildProcess::reap() {
    // Waits for the end without reaping, so that a stop() meanwhile still
    // finds the group's number reserved; then reaps under the lock.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> lock(mutex);
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    reaped = true;
    if (r != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

ProcessResult ChildProcess::readLines(const LineCallback& onLine) {
    ProcessResult result;
    if (pid <= 0 || read) return result;
    read = true;

    LineSplitter lines(onLine);
    std::vector<char> chunk(chunkSize);
    bool outputOpen = true;

    // One read of what the pipe holds; false at its end or on a failure.
    auto readOnce = [&]() -> bool {
        const ssize_t n = ::read(output, chunk.data(), chunk.size());
        if (n > 0) {
            lines.add(chunk.data(), static_cast<size_t>(n));
            return true;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) outputOpen = false;
        return false;
    };

    for (;;) {
        pollfd fds[3];
        nfds_t count = 0;
        const int outputAt = outputOpen ? static_cast<int>(count) : -1;
        if (outputOpen) fds[count++] = {output, POLLIN, 0};
        const int exitedAt = exited >= 0 ? static_cast<int>(count) : -1;
        if (exited >= 0) fds[count++] = {exited, POLLIN, 0};
        if (wake >= 0) fds[count++] = {wake, POLLIN, 0};

        int timeout = -1;
        if (deadlineMs > 0.0) timeout = std::max(0, static_cast<int>(deadlineMs - nowMs()) + 1);
        if (exited < 0 || wake < 0) timeout = timeout < 0 ? 20 : std::min(timeout, 20);

        const int ready = ::poll(fds, count, timeout);
        if (ready < 0 && errno != EINTR) break;

        if (outputAt >= 0 && (fds[outputAt].revents & (POLLIN | POLLHUP | POLLERR)) != 0) readOnce();

        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopRequested) {
                result.stopped = true;
                break;
            }
        }
        if (exitedAt >= 0 ? (fds[exitedAt].revents & POLLIN) != 0 : hasEnded(pid)) break;
        if (deadlineMs > 0.0 && nowMs() >= deadlineMs) {
            result.timedOut = true;
            break;
        }
    }

    // Whatever is left of the group goes, before the reap.
    {
        std::lock_guard<std::mutex> lock(mutex);
        killGroupLocked();
    }
    // What the child wrote before it ended is in the pipe: a bounded drain,
    // since a grandchild outside the group could write for ever.
    for (int i = 0; i < 32 && outputOpen && readOnce(); ++i) {
    }
    lines.finish();

    const int code = reap();
    result.exitCode = (result.stopped || result.timedOut) ? 0 : code;
    closeIfOpen(output);
    return result;
}

ProcessResult runProcess(const ProcessSpec& spec, const ChildProcess::LineCallback& onLine, std::string* error) {
    ChildProcess child;
    const auto why = child.start(spec);
    if (error != nullptr) *error = why;
    if (!why.empty()) return {};
    return child.readLines(onLine);
}

}  // namespace orvelline::platform
