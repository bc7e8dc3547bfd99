// What is left of a process group, read from /proc: for tests that check that
// a child and everything it started are gone.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orvtest {

// The live processes of process group pgid (zombies and the dead left out).
inline std::vector<int> liveGroupMembers(int pgid) {
    std::vector<int> members;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return members;
    while (const dirent* e = ::readdir(dir)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        // A process may end between the listing and the read (the read then
        // fails with ESRCH): plain read(2), which reports that as an error
        // where the standard streams throw.
        const int fd = ::open(("/proc/" + std::string(e->d_name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buffer[1024];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (got <= 0) continue;
        const std::string text(buffer, size_t(got));
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        std::string state;
        int ppid = 0, group = 0;
        rest >> state >> ppid >> group;
        if (group == pgid && state != "Z" && state != "X") members.push_back(pid);
    }
    ::closedir(dir);
    return members;
}

// The same once the killed have had a moment (up to 2 s) to go.
inline std::vector<int> groupMembers(int pgid) {
    auto members = liveGroupMembers(pgid);
    for (int i = 0; i < 200 && !members.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        members = liveGroupMembers(pgid);
    }
    return members;
}

}  // namespace orvtest
