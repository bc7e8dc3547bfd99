// The Claude Code runner's reader, beside a plain pipe read loop in the same
// run (a table of figures, run by hand: build/bench/claude_code_bench).
//
// 1. Latency from the child writing a line to the line's page event (the
//    runner's event delivered on the message thread and its text for the web
//    view built), for lines of 200 B, 8 KB and 200 KB. The child stamps each
//    line with CLOCK_MONOTONIC before it writes it. Reference: the same child
//    read by a blocking read() loop that splits lines, on a thread of its own.
// 2. The reader's CPU time and wake-ups while the child is silent for 5 s.
//    Reference: a loop that polls every 20 ms with a sleep in between.
#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "assistant/ClaudeCode.h"

extern char** environ;

namespace juce::detail {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

const char* const python = ORVELLINE_PYTHON;

int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The child: `count` lines of `size` bytes, each stamped when written, 10 ms
// apart; then silent for `silence` seconds.
std::string childCode(int size, int count, double silence) {
    return "import os, sys, time\n"
           "size, count, silence = " + std::to_string(size) + ", " + std::to_string(count) + ", " +
           std::to_string(silence) + "\n"
           "for i in range(count):\n"
           "    head = '{\"t\": %d, \"pad\": \"' % time.monotonic_ns()\n"
           "    line = head + 'x' * max(0, size - len(head) - 3) + '\"}\\n'\n"
           "    os.write(1, line.encode())\n"
           "    time.sleep(0.01)\n"
           "time.sleep(silence)\n";
}

int64_t stampOf(const char* line) {
    const char* p = std::strstr(line, "\"t\": ");
    return p != nullptr ? std::strtoll(p + 5, nullptr, 10) : 0;
}

struct Stats {
    double median = 0, p95 = 0;
};

Stats stats(std::vector<double> us) {
    if (us.empty()) return {};
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 95 / 100)]};
}

// A scratch HOME with the child as `claude` on PATH and the server entry.
struct Setup {
    Setup() {
        std::string pattern = "/tmp/orvelline-claude-bench-XXXXXX";
        folder = juce::File(::mkdtemp(pattern.data()));
        folder.getChildFile("bin").createDirectory();
        folder.getChildFile(".claude.json").replaceWithText(R"({"mcpServers": {"tallisk": {"command": "x"}}})");
        ::setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::setenv("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8(), 1);
        ::chmod(folder.getFullPathName().toRawUTF8(), 0700);
        ::setenv("PATH", (folder.getChildFile("bin").getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);
    }
    ~Setup() { folder.deleteRecursively(); }
    void child(const std::string& code) {
        const auto script = folder.getChildFile("bin").getChildFile("claude");
        script.replaceWithText("#!" + juce::String(python) + "\n" + juce::String(code), false, false, "\n");
        ::chmod(script.getFullPathName().toRawUTF8(), 0755);
    }
    juce::File folder;
};

juce::var runRequest() {
    auto* o = new juce::DynamicObject();
    o->setProperty("id", "bench");
    o->setProperty("prompt", "p");
    return juce::var(o);
}

// Ours: the runner, with its events taken on the message thread (delivered)
// and turned into the text the web view's event script carries (built).
struct RunnerTimes {
    std::vector<double> delivered, built;
};

RunnerTimes throughRunner(Setup& setup, int size, int count) {
    setup.child(childCode(size, count, 0.0));
    RunnerTimes us;
    bool done = false;
    orvelline::ClaudeCode runner([&](const juce::var& event) {
        if (event.hasProperty("done")) {
            done = true;
            return;
        }
        const int64_t delivered = nowNs();
        const auto line = event["line"].toString();
        const auto text = juce::JSON::toString(juce::JSON::toString(event, true));  // as the event script quotes it
        const int64_t t = stampOf(line.toRawUTF8());
        if (t <= 0 || text.isEmpty()) return;
        us.delivered.push_back(static_cast<double>(delivered - t) / 1000.0);
        us.built.push_back(static_cast<double>(nowNs() - t) / 1000.0);
    });
    if (const auto e = runner.start(runRequest()); e.isNotEmpty()) {
        std::printf("the runner did not start: %s\n", e.toRawUTF8());
        return us;
    }
    while (!done)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(0);
    return us;
}

pid_t spawnChild(const std::string& code, int& readEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::vector<std::string> args{python, "-c", code};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ::posix_spawn(&pid, python, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    readEnd = fds[0];
    return pid;
}

// The reference: a blocking read loop on a thread of its own.
std::vector<double> plainLoop(int size, int count) {
    int fd = -1;
    const pid_t pid = spawnChild(childCode(size, count, 0.0), fd);
    std::vector<double> us;
    std::thread reader([&] {
        std::string buffer;
        std::vector<char> chunk(65536);
        for (ssize_t n; (n = ::read(fd, chunk.data(), chunk.size())) > 0;) {
            buffer.append(chunk.data(), static_cast<size_t>(n));
            for (size_t lf; (lf = buffer.find('\n')) != std::string::npos;) {
                buffer[lf] = 0;
                const int64_t t = stampOf(buffer.c_str());
                if (t > 0) us.push_back(static_cast<double>(nowNs() - t) / 1000.0);
                buffer.erase(0, lf + 1);
            }
        }
    });
    reader.join();
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return us;
}

// CPU time (ns) and voluntary wake-ups of one thread of ours, from /proc.
struct ThreadCost {
    int64_t cpuNs = 0;
    int64_t wakeups = 0;
};

ThreadCost threadCost(pid_t tid) {
    ThreadCost c;
    const auto base = "/proc/self/task/" + std::to_string(tid);
    std::ifstream(base + "/schedstat") >> c.cpuNs;
    std::ifstream status(base + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) c.wakeups = std::atoll(line.c_str() + 24);
    return c;
}

pid_t threadNamed(const std::string& name) {
    DIR* dir = ::opendir("/proc/self/task");
    pid_t found = -1;
    while (const dirent* e = dir != nullptr ? ::readdir(dir) : nullptr) {
        std::string comm;
        std::getline(std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm"), comm);
        if (comm == name) found = std::atoi(e->d_name);
    }
    if (dir != nullptr) ::closedir(dir);
    return found;
}

ThreadCost silentRunner(Setup& setup, double seconds) {
    setup.child(childCode(200, 1, seconds + 1.0));
    bool first = false;
    orvelline::ClaudeCode runner([&](const juce::var&) { first = true; });
    if (const auto e = runner.start(runRequest()); e.isNotEmpty()) {
        std::printf("the runner did not start: %s\n", e.toRawUTF8());
        return {};
    }
    while (!first)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
    const pid_t tid = threadNamed("Claude Code");
    const auto before = threadCost(tid);
    juce::Thread::sleep(static_cast<int>(seconds * 1000));
    const auto after = threadCost(tid);
    runner.stop();
    return {after.cpuNs - before.cpuNs, after.wakeups - before.wakeups};
}

ThreadCost silentSleepPoll(double seconds) {
    int fd = -1;
    const pid_t pid = spawnChild(childCode(200, 1, seconds + 1.0), fd);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    std::atomic<pid_t> tid{0};
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        std::vector<char> chunk(8192);
        while (!stop) {
            if (::read(fd, chunk.data(), chunk.size()) <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    while (tid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto before = threadCost(tid);
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    const auto after = threadCost(tid);
    stop = true;
    poller.join();
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(fd);
    return {after.cpuNs - before.cpuNs, after.wakeups - before.wakeups};
}

}  // namespace

int main() {
    juce::ScopedJuceInitialiser_GUI juceInit;
    Setup setup;
    std::printf("latency from the child's write to the event (us), median / p95\n");
    std::printf("%10s %6s %20s %20s %20s %7s\n", "line", "lines", "event delivered", "event text built",
                "plain read loop", "ratio");
    for (const auto& [size, count] : {std::pair{200, 300}, std::pair{8192, 300}, std::pair{204800, 60}}) {
        const auto times = throughRunner(setup, size, count);
        const auto delivered = stats(times.delivered), built = stats(times.built);
        const auto plain = stats(plainLoop(size, count));
        std::printf("%8d B %6d %9.1f / %8.1f %9.1f / %8.1f %9.1f / %8.1f %7.2f\n", size, count, delivered.median,
                    delivered.p95, built.median, built.p95, plain.median, plain.p95,
                    plain.median > 0 ? built.median / plain.median : 0.0);
    }
    std::printf("(ratio: event text built / plain read loop, medians)\n");
    const double seconds = 5.0;
    const auto ours = silentRunner(setup, seconds);
    const auto polling = silentSleepPoll(seconds);
    std::printf("\nreader while the child is silent for %.0f s\n", seconds);
    std::printf("%22s %12.3f ms CPU %8lld wake-ups\n", "runner (poll)", ours.cpuNs / 1e6, static_cast<long long>(ours.wakeups));
    std::printf("%22s %12.3f ms CPU %8lld wake-ups\n", "20 ms sleep loop", polling.cpuNs / 1e6,
                static_cast<long long>(polling.wakeups));
    return 0;
}
