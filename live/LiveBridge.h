// The process-wide link to the Remote Script inside Ableton Live: one worker
// thread owns one loopback TCP connection, sends queued requests one at a time
// and hands each outcome back on the message thread.
#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "readings/JsonParse.h"

class LiveBridge : public juce::Thread {
public:
    struct Result {
        bool ok = false;
        juce::var result;
        juce::String error;
        int ms = 0;
    };

    using Callback = std::function<void(const Result&)>;

    struct Request {
        juce::String type;
        juce::var params;
        Callback callback;
        int timeoutMs = 6000;
    };

    static constexpr int kDefaultPort = 9878;
    static constexpr int kMaxTraceLines = 300;
    static constexpr int kConnectTimeoutMs = 1500;
    static constexpr int kIdleWaitMs = 2000;
    static constexpr int kReadWaitMs = 500;
    static constexpr int kReadChunkBytes = 8192;

    LiveBridge();
    ~LiveBridge() override;

    // Queues a request; returns at once. The callback (may be empty) is
    // called once on the message thread.
    void send(const juce::String& type, const juce::var& params, Callback callback, int timeoutMs);

    // The link's status object (connected, status, versions, last error, port,
    // installer fields, platform). Any thread.
    juce::var getStatus() const;

    // Port and script folder; the port is kept within 1024..65535. An empty
    // File as the script folder means the default one.
    void setPort(int newPort);
    int getPort() const;
    void setScriptDir(const juce::File& dir);
    // The chosen folder, or the default one when none is chosen.
    juce::File getScriptDir() const;

    // The Remote Scripts folder Live looks in: the user's documents folder /
    // "Ableton" / "User Library" / "Remote Scripts".
    static juce::File getDefaultScriptDir();
    // live-bridge.json in the product folder.
    static juce::File getSettingsFile();

    // The installed script's version: empty when it is not installed,
    // "unknown" when its file has no readable version.
    juce::String getInstalledVersion() const;
    // Writes the bundled script into the script folder's "OrvellineLive"
    // folder and removes its "__pycache__"; false with the reason otherwise.
    bool installScript(juce::String& error) const;
    // Writes the port and the chosen folder to the settings file; failures
    // are silent.
    void saveSettings() const;

    // The newest trace lines, oldest first.
    juce::StringArray getTrace() const;
    void addTrace(const juce::String& line);

    int getState() const noexcept { return state.load(); }

    // Fills the port and script folder from the bridge settings, where there
    // are any; the defaults stand otherwise.
    void loadSettings();

    void run() override;

private:
    bool connect();
    void disconnect();
    bool transact(const Request& request, Result& out);
    bool writeWhole(const char* data, size_t size);

    static void deliverResult(const Callback& callback, const Result& result);
    static void answerBridgeClosed(const Callback& callback);

    juce::CriticalSection queueLock;
    std::deque<Request> queue;
    juce::WaitableEvent wakeEvent{false};
    std::unique_ptr<juce::StreamingSocket> socket;
    std::atomic<int> state{0};
    juce::CriticalSection stateLock;
    juce::String lastError;
    std::deque<juce::String> trace;
    juce::String liveVersion;
    juce::String remoteVersion;
    int port = kDefaultPort;
    juce::File scriptDir;
    juce::String connectError;  // worker thread only

    JUCE_DECLARE_NON_COPYABLE(LiveBridge)
};

// The process's bridge, created on demand; it lives while any share does.
std::shared_ptr<LiveBridge> getSharedLiveBridge();

namespace orvelline::live {

// Follows a reply's bytes as they arrive, looking at each byte once, and says
// when the reply is whole: its first "{" (after white space) has been closed
// outside strings. A peer that is not the Remote Script is caught early: a
// reply that does not open with "{", nests deeper than the parse allows or
// passes the size bound can never be one, whatever follows.
class ReplyAssembler {
public:
    // The largest reply taken. The largest real one, get_tracks or
    // get_eq_audit of a big set, is well under 1 MB (a 300-track set with
    // three devices each gives 0.3 MB; a heavy set with 20 devices on each of
    // 100 tracks about 0.4 MB); a few MB at the very most. 16 MB leaves
    // several times that and keeps a hostile peer from growing the process
    // without end.
    static constexpr size_t kMaxReplyBytes = 16u * 1024 * 1024;

    enum class Progress { more, whole, notReply, tooLarge };

    explicit ReplyAssembler(size_t byteLimit = kMaxReplyBytes, int depthLimit = orvelline::kJsonMaxDepth)
        : maxBytes(byteLimit), maxDepth(depthLimit) {}

    Progress append(const void* data, size_t size);
    Progress progress() const noexcept { return state; }
    // Once whole: the reply's own bytes parsed (depth-limited).
    orvelline::JsonParse parse(juce::var& value) const;
    // Once whole: bytes other than white space arrived after the reply (a
    // second reply nobody asked for, say).
    bool hasTrailing() const noexcept;
    // The reply's size in bytes (all bytes so far until it is whole).
    size_t size() const noexcept { return state == Progress::whole ? replyEnd : buffer.size(); }
    const std::string& bytes() const noexcept { return buffer; }
    void clear();

private:
    size_t maxBytes;
    int maxDepth;
    std::string buffer;
    size_t scanned = 0;
    size_t replyStart = 0, replyEnd = 0;
    Progress state = Progress::more;
    long depth = 0;
    bool started = false;
    bool inString = false;
    bool escaped = false;
};

// The request's text: {"type": ..., "params": {...}} on one line.
juce::String requestText(const juce::String& type, const juce::var& params);

// The Remote Script compiled into this build: its bytes and size, or null and
// 0 when the build has none.
struct BundledScript {
    const char* data = nullptr;
    int size = 0;
};
BundledScript findBundledScript();

// The version in a script's text: what follows `BRIDGE_VERSION = "` up to the
// next double quote (or the end), trimmed; empty without that marker.
juce::String parseBridgeVersion(const juce::String& text);

}  // namespace orvelline::live
