// What is left of a process group, read from /proc: for tests that check that
// a child and everything it started are gone.
#pragma once

#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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
        std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), {});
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
