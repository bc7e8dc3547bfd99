// A loopback listener that plays a scripted Remote Script for the bridge's
// tests: each accepted connection is handed to the script on the peer's own
// thread, one connection after another.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvtest {

inline void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline bool sendAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const auto n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += (size_t)n;
    }
    return true;
}

// Sends the text in pieces of the given size, with a short pause between them.
inline bool sendInPieces(int fd, const std::string& text, size_t piece) {
    for (size_t at = 0; at < text.size(); at += piece) {
        if (!sendAll(fd, text.substr(at, piece))) return false;
        pause(1);
    }
    return true;
}

// Reads one request: bytes until every "{" outside strings is closed.
// Empty when the bridge closed the connection first (or after 20 s).
inline std::string readRequest(int fd) {
    std::string text;
    int depth = 0;
    bool inString = false, escaped = false, started = false;
    char buffer[65536];
    for (int waits = 0; waits < 400;) {
        pollfd poller{fd, POLLIN, 0};
        if (::poll(&poller, 1, 50) == 0) {
            ++waits;
            continue;
        }
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return {};
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            text.push_back(c);
            if (inString) {
                if (escaped) escaped = false;
                else if (c == '\\') escaped = true;
                else if (c == '"') inString = false;
            } else if (c == '"') inString = true;
            else if (c == '{') { ++depth; started = true; }
            else if (c == '}' && --depth == 0 && started) return text;
        }
    }
    return {};
}

// True when the bridge has closed this connection (EOF within the wait).
inline bool closedByBridge(int fd, int waitMs) {
    char byte;
    for (int waited = 0; waited < waitMs; waited += 20) {
        pollfd poller{fd, POLLIN, 0};
        if (::poll(&poller, 1, 20) > 0) return ::recv(fd, &byte, 1, MSG_PEEK) <= 0;
    }
    return false;
}

// Closes with a reset rather than an orderly shutdown.
inline void resetConnection(int& fd) {
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
    fd = -1;
}

class ScriptedPeer {
public:
    using Script = std::function<void(int& fd, int connectionIndex)>;

    explicit ScriptedPeer(Script s) : script(std::move(s)) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(listener, (sockaddr*)&address, sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(listener, (sockaddr*)&address, &length);
        port = ntohs(address.sin_port);
        ::listen(listener, 8);
        worker = std::thread([this] { serve(); });
    }

    ~ScriptedPeer() {
        stopping = true;
        worker.join();
        ::close(listener);
    }

    int port = 0;
    std::atomic<int> connections{0};

private:
    void serve() {
        while (!stopping) {
            pollfd poller{listener, POLLIN, 0};
            if (::poll(&poller, 1, 50) <= 0) continue;
            int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            const int index = connections++;
            script(fd, index);
            if (fd >= 0) ::close(fd);
        }
    }

    Script script;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

// A port on which nothing listens (bound once, then closed).
inline int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, (sockaddr*)&address, sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, (sockaddr*)&address, &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace orvtest
