/*
 * Carries commands to Live over one loopback socket and turns each outcome into a single callback
 * on the message thread. Callers only queue work; a worker takes one request at a time, connects
 * if needed, writes the JSON text and reads until the assembler sees the reply's outer brace
 * close. Replies carry no request id here, so matching rests on strict order: an exchange that
 * breaks off midway drops the connection. The queue has its own lock, while port, versions, last
 * error and trace share another, and neither is held during network waits.
 */
#include "live/LiveBridge.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace {

const char* const kClosed = "Bridge closed";
const char* const kSendLost = "Could not send to Live; the connection was lost.";
const char* const kTimedOut = "Live did not answer in time. A dialog open in Live blocks its scripts; close it and try again.";
const char* const kLost = "The connection to Live was lost.";
const char* const kPeerClosed = "Live closed the connection.";
const char* const kNotObject = "Live sent something that is not a reply object.";
const char* const kReportedError = "Live reported an error.";

// The shift turns bytes into whole mebibytes: 16777216 >> 20 gives 16.
juce::String tooLargeMessage() {
    return "Live sent a reply larger than " + juce::String((int)(orvelline::live::ReplyAssembler::kMaxReplyBytes >> 20)) +
           " MB; the connection was closed.";
}

// Unsigned subtraction stays right when the millisecond counter wraps: a start of 4294967290 and a
// reading of 4 give 10.
int elapsedSince(juce::uint32 start) { return (int)(juce::Time::getMillisecondCounter() - start); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct SharedLiveBridgeHolder {
    juce::SpinLock lock;
    LiveBridge* current = nullptr;
    std::weak_ptr<LiveBridge> weak;

    // Looking up and creating happen under one lock, so two callers arriving together get the same
    // bridge. Only a weak reference is kept, so the holder itself does not keep the bridge
    // running; a call after the last share has gone builds a new one.
    std::shared_ptr<LiveBridge> get() {
        const juce::SpinLock::ScopedLockType hold(lock);
        if (auto share = weak.lock()) return share;
        auto share = std::make_shared<LiveBridge>();
        current = share.get();
        weak = share;
        return share;
    }
};

}  // namespace

namespace orvelline::live {

// Scans only the new bytes, since position, depth and string flags survive between calls; a reply
// may be split anywhere, even just after a backslash. Once the state has left "more", further
// bytes are neither stored nor looked at until clear().
ReplyAssembler::Progress ReplyAssembler::append(const void* data, size_t size) {
    if (state != Progress::more) return state;
    // Compares with the room left instead of adding sizes, so nothing can overflow or go below
    // zero. With 16777000 bytes held and a limit of 16777216, 216 more fit and 217 are refused
    // before being stored.
    if (size > maxBytes - juce::jmin(buffer.size(), maxBytes)) return state = Progress::tooLarge;
    buffer.append(static_cast<const char*>(data), size);
    for (; scanned < buffer.size(); ++scanned) {
        const char c = buffer[scanned];
        if (!started) {
            if (isSpace(c)) continue;
            if (c != '{') return state = Progress::notReply;
            started = true;
            replyStart = scanned;
            depth = 1;
            continue;
        }
        // Braces and quotes inside strings must not move the depth. In {"a":"\"}"} the escaped
        // quote leaves the string open, so the brace after it is plain text and only the last one
        // ends the reply.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxDepth) return state = Progress::notReply;
        } else if (c == '}' || c == ']') {
            // Closers are counted, not matched by kind: "{]" also comes down to zero and counts as
            // whole. Refusing such text is left to parse().
            if (--depth == 0) {
                // One past the closing brace, so the length is replyEnd - replyStart: for a space
                // followed by {} the start is 1, the end 3 and the length 2.
                replyEnd = ++scanned;
                return state = Progress::whole;
            }
        }
    }
    return state;
}

orvelline::JsonParse ReplyAssembler::parse(juce::var& value) const {
    if (state != Progress::whole) return orvelline::JsonParse::invalid;
    return orvelline::parseJson(std::string_view(buffer).substr(replyStart, replyEnd - replyStart), value, maxDepth);
}

// Since append() takes nothing after the reply is whole, this sees only surplus that came in the
// same chunk as the closing brace. Bytes arriving later are caught by the poll in connect().
bool ReplyAssembler::hasTrailing() const noexcept {
    if (state != Progress::whole) return false;
    for (size_t i = replyEnd; i < buffer.size(); ++i)
        if (!isSpace(buffer[i])) return true;
    return false;
}

void ReplyAssembler::clear() {
    buffer.clear();
    scanned = replyStart = replyEnd = 0;
    state = Progress::more;
    depth = 0;
    started = inString = escaped = false;
}

juce::String requestText(const juce::String& type, const juce::var& params) {
    auto* object = new juce::DynamicObject();
    object->setProperty("type", type);
    // Params that are not an object, such as a void var, become {}, so the key is there in each
    // request.
    object->setProperty("params", params.isObject() ? params : juce::var(new juce::DynamicObject()));
    return juce::JSON::toString(juce::var(object), true);
}

}  // namespace orvelline::live

std::shared_ptr<LiveBridge> getSharedLiveBridge() {
    static SharedLiveBridgeHolder holder;
    return holder.get();
}

LiveBridge::LiveBridge() : juce::Thread("Orvelline Live bridge") {
    // Settings are loaded before the thread starts, so the worker's first connection already uses
    // the stored port.
    loadSettings();
    startThread(juce::Thread::Priority::low);
}

LiveBridge::~LiveBridge() {
    signalThreadShouldExit();
    // Ends an idle wait at once; otherwise the worker could sleep up to kIdleWaitMs before seeing
    // the exit flag.
    wakeEvent.signal();
    stopThread(3000);

    std::deque<Request> taken;
    {
        const juce::ScopedLock hold(queueLock);
        // Takes whatever the worker left, including a request it put back on its way out, so those
        // callers still get an answer.
        taken.swap(queue);
    }
    for (auto& request : taken)
        if (request.callback) {
            auto callback = std::move(request.callback);
            // The message may run after this object is destroyed, so it captures the callback
            // alone and calls a static function.
            juce::MessageManager::callAsync([callback] { answerBridgeClosed(callback); });
        }
    socket.reset();
}

// The timeout starts when the worker takes the request, not here; time spent queued behind others
// does not count.
void LiveBridge::send(const juce::String& type, const juce::var& params, Callback callback, int timeoutMs) {
    {
        const juce::ScopedLock hold(queueLock);
        queue.push_back(Request{type, params, std::move(callback), timeoutMs});
    }
    wakeEvent.signal();
}

juce::var LiveBridge::getStatus() const {
    // 0 is disconnected, 1 connecting, 2 connected. The worker does not watch an idle socket, so a
    // peer that closes between requests shows up here only after the next one.
    const int now = state.load();
    juce::String live, remote, error, dir;
    int portNow;
    {
        const juce::ScopedLock hold(stateLock);
        live = liveVersion;
        remote = remoteVersion;
        error = lastError;
        portNow = port;
    }
    dir = getScriptDir().getFullPathName();
    const auto script = orvelline::live::findBundledScript();
    const auto bundled = script.data != nullptr
                             ? orvelline::live::parseBridgeVersion(
                                   juce::String::fromUTF8(script.data, script.size))
                             : juce::String();
    const auto installedVersion = getInstalledVersion();
    auto* object = new juce::DynamicObject();
    object->setProperty("connected", now == 2);
    object->setProperty("status", now == 2 ? "connected" : now == 1 ? "connecting" : "disconnected");
    object->setProperty("liveVersion", live);
    object->setProperty("remoteVersion", remote);
    object->setProperty("lastError", error);
    object->setProperty("port", portNow);
    object->setProperty("bundledVersion", bundled);
    object->setProperty("installedVersion", installedVersion);
    // A script whose version reads "unknown" still counts as installed; only an empty version
    // means there is none.
    object->setProperty("installed", installedVersion.isNotEmpty());
    object->setProperty("scriptDir", dir);
    object->setProperty("defaultScriptDir", getDefaultScriptDir().getFullPathName());
    object->setProperty("platform", "linux");
    return juce::var(object);
}

void LiveBridge::setPort(int newPort) {
    const juce::ScopedLock hold(stateLock);
    // Out-of-range ports are clamped, so 80 becomes 1024 and 70000 becomes 65535. The worker reads
    // the value when it opens a connection; one already open stays in use.
    port = juce::jlimit(1024, 65535, newPort);
}

int LiveBridge::getPort() const {
    const juce::ScopedLock hold(stateLock);
    return port;
}

void LiveBridge::setScriptDir(const juce::File& dir) {
    const juce::ScopedLock hold(stateLock);
    scriptDir = dir;
}

juce::StringArray LiveBridge::getTrace() const {
    const juce::ScopedLock hold(stateLock);
    juce::StringArray lines;
    for (const auto& line : trace) lines.add(line);
    return lines;
}

void LiveBridge::addTrace(const juce::String& line) {
    const auto stamped = juce::Time::getCurrentTime().formatted("%H:%M:%S ") + line;
    const juce::ScopedLock hold(stateLock);
    trace.push_back(stamped);
    while ((int)trace.size() > kMaxTraceLines) trace.pop_front();
}

void LiveBridge::run() {
    while (!threadShouldExit()) {
        Request request;
        bool have = false;
        {
            const juce::ScopedLock hold(queueLock);
            if (!queue.empty()) {
                request = std::move(queue.front());
                queue.pop_front();
                have = true;
            }
        }
        if (!have) {
            // A signal sent between the queue check and this wait is not lost: the event stays set
            // until a wait consumes it. One signal is enough for several requests, because the
            // loop empties the queue before it waits again.
            wakeEvent.wait(kIdleWaitMs);
            continue;
        }

        Result result;
        // Runs with the queue unlocked, so send() does not have to wait for the network.
        transact(request, result);

        if (threadShouldExit()) {
            const juce::ScopedLock hold(queueLock);
            // On shutdown the outcome is dropped, even a successful one, and the request goes back
            // with its callback still in place. The destructor then answers it as closed, which
            // keeps it to one answer.
            queue.push_front(std::move(request));
            break;
        }
        if (request.callback) {
            auto callback = std::move(request.callback);
            // Callback and result are captured by value because this iteration's locals are gone
            // by the time the message thread runs them.
            juce::MessageManager::callAsync([callback, result] { deliverResult(callback, result); });
        }
    }
    disconnect();
}

bool LiveBridge::connect() {
    if (socket != nullptr && socket->isConnected()) {
        // While idle nothing may arrive: readable now means the peer closed or
        // reset the connection (or sent bytes nobody asked for), so the open
        // connection is dropped and a fresh one made.
        pollfd poller{socket->getRawSocketHandle(), POLLIN, 0};
        // Zero means nothing is pending and the connection can be reused; a poll error is handled
        // like readable data, by reconnecting.
        if (::poll(&poller, 1, 0) == 0) return true;
        disconnect();
    }

    state = 1;
    socket = std::make_unique<juce::StreamingSocket>();
    int portNow;
    {
        const juce::ScopedLock hold(stateLock);
        // The port is copied so that the lock is free during a connect that may take up to
        // kConnectTimeoutMs.
        portNow = port;
    }
    if (socket->connect("127.0.0.1", portNow, kConnectTimeoutMs)) {
        state = 2;
        return true;
    }
    connectError = "Live is not answering on port " + juce::String(portNow) +
                   ". Is Live open with OrvellineLive selected as a Control Surface?";
    disconnect();
    return false;
}

void LiveBridge::disconnect() {
    socket.reset();
    state = 0;
}

bool LiveBridge::writeWhole(const char* data, size_t size) {
    if (socket == nullptr || !socket->isConnected()) return false;
    const int handle = socket->getRawSocketHandle();
    size_t sent = 0;
    // MSG_NOSIGNAL: a peer that has gone away gives an error here, never SIGPIPE.
    for (int rounds = 0; sent < size && rounds < 100000; ++rounds) {
        // May accept only part: if 60 of 100 bytes go out, the next round sends 40 from offset 60.
        const auto n = ::send(handle, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd poller{handle, POLLOUT, 0};
                // Waits for room in the send buffer; a timeout returns 0 and simply leads to
                // another try.
                if (::poll(&poller, 1, kReadWaitMs) < 0) return false;
                continue;
            }
            return false;
        }
        sent += (size_t)n;
    }
    return sent == size;
}

bool LiveBridge::transact(const Request& request, Result& out) {
    const auto start = juce::Time::getMillisecondCounter();
    // Fills in the outcome, records the error for getStatus() and the trace, and returns false so
    // that callers can return it directly. It leaves the connection alone, so paths that must drop
    // it call disconnect() first.
    auto failRequest = [&](const juce::String& error) {
        out.ok = false;
        out.result = juce::var();
        out.error = error;
        out.ms = elapsedSince(start);
        {
            const juce::ScopedLock hold(stateLock);
            lastError = error;
        }
        addTrace(request.type + " failed after " + juce::String(out.ms) + " ms: " + error);
        return false;
    };

    if (threadShouldExit()) return failRequest(kClosed);
    if (!connect()) return failRequest(connectError);

    const auto text = orvelline::live::requestText(request.type, request.params);
    const char* utf8 = text.toRawUTF8();
    // The byte count excludes the terminating null, so the last byte sent is the closing brace.
    if (!writeWhole(utf8, text.getNumBytesAsUTF8())) {
        disconnect();
        return failRequest(kSendLost);
    }

    orvelline::live::ReplyAssembler assembler;
    juce::HeapBlock<char> chunk(kReadChunkBytes);
    for (;;) {
        if (threadShouldExit()) {
            disconnect();
            return failRequest(kClosed);
        }
        // The budget covers connecting and writing as well as waiting for the reply.
        const int remaining = request.timeoutMs - elapsedSince(start);
        if (remaining <= 0) {
            // Without this, an answer arriving late would be read as the reply to the next
            // request.
            disconnect();
            return failRequest(kTimedOut);
        }
        if (socket == nullptr || !socket->isConnected()) {
            disconnect();
            return failRequest(kLost);
        }
        // Waits in slices of at most kReadWaitMs so the exit flag is checked regularly; with 120
        // ms left the slice is 120.
        const int ready = socket->waitUntilReady(true, juce::jmin(remaining, kReadWaitMs));
        if (ready < 0) {
            disconnect();
            return failRequest(kLost);
        }
        if (ready == 0) continue;
        const int got = socket->read(chunk.get(), kReadChunkBytes, false);
        // A socket that is readable yet yields no bytes has been closed by the other side.
        if (got <= 0) {
            disconnect();
            return failRequest(kPeerClosed);
        }
        const auto progress = assembler.append(chunk.get(), (size_t)got);
        if (progress == orvelline::live::ReplyAssembler::Progress::whole) break;
        if (progress == orvelline::live::ReplyAssembler::Progress::tooLarge) {
            disconnect();
            return failRequest(tooLargeMessage());
        }
        if (progress == orvelline::live::ReplyAssembler::Progress::notReply) {
            disconnect();
            return failRequest(kNotObject);
        }
    }

    // Whatever came after the reply was asked for by nobody: the connection
    // goes with it, so those bytes can never be read as the next answer.
    if (assembler.hasTrailing()) disconnect();
    juce::var reply;
    // (an array is an object to var, so ask for the object itself)
    if (assembler.parse(reply) != orvelline::JsonParse::ok || reply.getDynamicObject() == nullptr || reply.isArray()) {
        disconnect();
        return failRequest(kNotObject);
    }

    const int ms = elapsedSince(start);
    // Any other status, or none, is a failure reported by Live. The exchange itself was complete,
    // so those paths keep the connection.
    if (reply.getProperty("status", juce::var()).toString() == "success") {
        out.ok = true;
        out.result = reply.getProperty("result", juce::var());
        out.error = {};
        out.ms = ms;
        addTrace(request.type + " ok in " + juce::String(ms) + " ms (" + juce::String((juce::int64)assembler.size()) +
                 " bytes)");
        const juce::ScopedLock hold(stateLock);
        // Only a "hello" reply updates the versions; they keep their last values after a
        // disconnect.
        if (request.type == "hello" && out.result.isObject()) {
            liveVersion = out.result.getProperty("live_version", juce::var()).toString();
            remoteVersion = out.result.getProperty("version", juce::var()).toString();
        }
        lastError = {};
        return true;
    }
    if (auto* object = reply.getDynamicObject(); object != nullptr && object->hasProperty("message"))
        return failRequest(object->getProperty("message").toString());
    return failRequest(kReportedError);
}

void LiveBridge::deliverResult(const Callback& callback, const Result& result) {
    if (callback) callback(result);
}

void LiveBridge::answerBridgeClosed(const Callback& callback) {
    if (callback) callback(Result{false, juce::var(), kClosed, 0});
}
