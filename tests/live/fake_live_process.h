// The fake Live, with the real Remote Script in it, as a child process: it
// listens on the given port and is talked to over its stdin and stdout
// (see tests/live/fake_live/fake_host.py). Needs ORVELLINE_PYTHON and
// ORVELLINE_FAKE_LIVE_HOST defined by the build.
#pragma once

#include <juce_core/juce_core.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace orvtest {

class FakeLiveProcess {
public:
    // tracks: how many tracks the set should have at least (0: the small set);
    // script: the script file to load (empty: the one in the source tree).
    explicit FakeLiveProcess(int port, int tracks = 0, const std::string& script = {}) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            ::setenv("ORVELLINE_LIVE_PORT", std::to_string(port).c_str(), 1);
            ::setenv("ORVELLINE_FAKE_TRACKS", std::to_string(tracks).c_str(), 1);
            ::setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
            if (!script.empty()) ::setenv("ORVELLINE_LIVE_SCRIPT", script.c_str(), 1);
            ::execl(ORVELLINE_PYTHON, ORVELLINE_PYTHON, ORVELLINE_FAKE_LIVE_HOST, (char*)nullptr);
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild = in[1];
        fromChild = out[0];
        ready = readLine().rfind("ready ", 0) == 0;
    }

    // Ends the process the orderly way (its input closes), killing it when it
    // does not go within five seconds.
    ~FakeLiveProcess() {
        if (pid > 0) {
            ::close(toChild);
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) ::usleep(50000);
            if (::waitpid(pid, &status, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
        }
        if (fromChild >= 0) ::close(fromChild);
    }

    // Live crashing: the process dies at once.
    void kill() {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(toChild);
        pid = -1;
    }

    // The fake's set as JSON.
    juce::var dump() { return juce::JSON::parse(juce::String::fromUTF8(say("dump").c_str())); }

    // One word to the fake host ("block", "unblock", "ask hello", ...) and
    // its one line of answer.
    std::string say(const std::string& word) {
        const std::string line = word + "\n";
        if (::write(toChild, line.data(), line.size()) != (ssize_t)line.size()) return {};
        return readLine();
    }

    bool ready = false;

private:
    // One line of output; what came within 30 s when no line end does.
    std::string readLine() {
        std::string line;
        char c;
        for (int waits = 0; waits < 600;) {
            pollfd poller{fromChild, POLLIN, 0};
            if (::poll(&poller, 1, 50) == 0) {
                ++waits;
                continue;
            }
            if (::read(fromChild, &c, 1) != 1 || c == '\n') break;
            line.push_back(c);
        }
        return line;
    }

    pid_t pid = -1;
    int toChild = -1, fromChild = -1;
};

}  // namespace orvtest
