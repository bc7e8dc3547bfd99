#include "platform/ProcessShared.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace orvelline::platform {

namespace {

// The descriptor of this process's memory file of that name, or -1.
int findMemoryFile(const std::string& name) {
    const std::string wanted = "/memfd:" + name + " (deleted)";
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int found = -1;
    char target[512];
    while (const dirent* entry = readdir(dir)) {
        const ssize_t n = readlinkat(dirfd(dir), entry->d_name, target, sizeof(target) - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (wanted == target) {
            found = std::atoi(entry->d_name);
            break;
        }
    }
    closedir(dir);
    return found;
}

// The process's start time (clock ticks after boot): with the pid it names
// this process and no other, even across pid namespaces.
std::string processStamp() {
    std::string stamp = std::to_string(getpid());
    if (FILE* f = std::fopen("/proc/self/stat", "r")) {
        char line[1024];
        const size_t n = std::fread(line, 1, sizeof(line) - 1, f);
        std::fclose(f);
        line[n] = '\0';
        // Field 22, counted after the command name's closing parenthesis.
        if (const char* p = std::strrchr(line, ')')) {
            int field = 2;
            for (; *p != '\0' && field < 22; ++p)
                if (*p == ' ') ++field;
            stamp += "-" + std::string(p, std::strcspn(p, " "));
        }
    }
    return stamp;
}

// Held by the one caller that makes the file, so that two copies starting at
// once never make two: binding an abstract socket name succeeds once per name.
bool takeMakersRole(const std::string& name) {
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return true;  // no sockets: make it, as if alone
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string key = name + "-" + processStamp();
    const size_t length = std::min(key.size(), sizeof(address.sun_path) - 2);
    std::memcpy(address.sun_path + 1, key.data(), length);  // sun_path[0] = 0: abstract
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (bind(s, reinterpret_cast<const sockaddr*>(&address), size) == 0) return true;  // kept open for good
    close(s);
    return false;
}

}  // namespace

void* processSharedBlock(const char* name, size_t bytes) {
    int fd = findMemoryFile(name);
    if (fd < 0 && takeMakersRole(name)) {
        fd = memfd_create(name, MFD_CLOEXEC);
        if (fd >= 0 && ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
            close(fd);
            fd = -1;
        }
    } else {
        // Another copy is making it right now.
        for (int attempt = 0; fd < 0 && attempt < 2000; ++attempt) {
            sched_yield();
            if (attempt > 100) usleep(500);
            fd = findMemoryFile(name);
        }
    }
    if (fd < 0) return nullptr;
    struct stat st {};
    if (fstat(fd, &st) != 0) return nullptr;
    // Its maker may still be giving it its size.
    if (static_cast<size_t>(st.st_size) < bytes && ftruncate(fd, static_cast<off_t>(bytes)) != 0) return nullptr;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return block == MAP_FAILED ? nullptr : block;
}

}  // namespace orvelline::platform
