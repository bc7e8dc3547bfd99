// The Live bridge against scripted peers on loopback: assembly of replies,
// time-outs, errors, dropped connections and shutdown with requests waiting.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "live/LiveBridge.h"
#include "tests/live/scripted_peer.h"
#include "tests/support/var_helpers.h"

namespace juce::detail {
// JUCE defines this function inside juce_events; the signature here has to match that definition
// or the test does not link. With true it returns at once when no message is waiting.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

using orvtest::object;

using orvtest::ScriptedPeer;
using Result = LiveBridge::Result;

const juce::String kTimedOut = "Live did not answer in time. A dialog open in Live blocks its scripts; close it and try again.";

// Runs the message loop by hand on the calling thread until done() holds or ms have passed. The
// bridge's callbacks arrive through this loop, so a plain sleep in its place would leave them
// waiting. With a condition that stays false it serves as a pause during which messages are still
// delivered.
bool pumpUntil(double ms, const std::function<bool()>& done) {
    const double end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end) {
        if (done()) return true;
        // Sleeps only when the queue is empty: a full queue drains without delay, and an idle one
        // does not spin.
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
    }
    // One last look, so a condition that came true during the final dispatch or sleep still
    // counts.
    return done();
}

// Sends one request and waits on the message thread for its callback.
Result exchange(LiveBridge& bridge, const juce::String& type, const juce::var& params, int timeoutMs) {
    // Shared with the callback instead of being plain locals: if the wait below gives up, a
    // callback that comes later still writes to live memory, not to a stack frame that is gone.
    auto slot = std::make_shared<std::optional<Result>>();
    auto calls = std::make_shared<int>(0);
    bridge.send(type, params, [slot, calls](const Result& r) { *slot = r, ++*calls; }, timeoutMs);
    // A generous wait: the answer must come, however busy the machine (the
    // sanitizer build writes an 8 MB request slowly under load).
    EXPECT_TRUE(pumpUntil(timeoutMs + 60000.0, [&] { return slot->has_value(); })) << type;
    // Keeps pumping a little after the answer, so that a second call of the same callback would be
    // counted by the next line.
    pumpUntil(20, [] { return false; });
    EXPECT_EQ(*calls, 1);
    // Without a callback the caller gets a made-up failure, so its own checks fail with a readable
    // sentence instead of reading an empty optional.
    return slot->value_or(Result{false, {}, "no callback", 0});
}

// The argument is pasted in as raw JSON, so a string has to bring its own quotes:
// success("\"first\"") gives a string result, while success("1e400") gives a bare number.
std::string success(const std::string& resultJson) { return R"({"status": "success", "result": )" + resultJson + "}"; }

// Answers every request on a connection with the same reply, sent in pieces.
ScriptedPeer::Script answerWith(std::string reply, size_t piece = 1u << 20) {
    // An empty request ends the script, as does a failed send; until then the connection stays
    // open for further requests.
    return [reply, piece](int& fd, int) {
        while (!orvtest::readRequest(fd).empty())
            if (!orvtest::sendInPieces(fd, reply, piece)) return;
    };
}

// One request and what must hold after it. The check is called for failures too, and calling an
// empty std::function throws, so steps with nothing to check pass a lambda that does nothing.
struct Step {
    juce::String type;
    juce::var params;
    int timeoutMs;
    bool ok;
    juce::String error;  // exact, or a prefix when it ends with "*"
    std::function<void(const Result&)> check;
    int stateAfter;  // 2 connection kept, 0 dropped
    // Gives the peer time to act between two requests: with 600, a reset that the peer makes 100
    // ms after its answer has long happened when the next request goes out.
    int pauseBeforeMs = 0;
};

struct Case {
    const char* name;
    ScriptedPeer::Script script;
    std::vector<Step> steps;
    // Tells reuse from reconnecting: 1 means that the steps shared one connection, 2 that the
    // bridge had to open another on the way.
    int connections;  // accepted by the peer in the end; -1 not checked
};

void expectError(const Result& r, const juce::String& error) {
    if (error.endsWithChar('*'))
        EXPECT_TRUE(r.error.startsWith(error.dropLastCharacters(1))) << r.error;
    else
        EXPECT_EQ(r.error, error);
}

// The process's resident memory in kB, from /proc.
long residentKb() {
    juce::StringArray lines;
    lines.addLines(juce::File("/proc/self/status").loadFileAsString());
    // The line looks like "VmRSS:   12345 kB". The part after the colon is trimmed to "12345 kB",
    // and the number parser stops at the space, giving 12345.
    for (const auto& line : lines)
        if (line.startsWith("VmRSS:")) return line.fromFirstOccurrenceOf(":", false, false).trim().getLargeIntValue();
    // No such line, for instance on a system without /proc. ResidentWatch then starts and peaks at
    // -1, and reports a growth of 0.
    return -1;
}

// Samples the resident memory every few ms while it lives; peakKb is the most seen.
class ResidentWatch {
public:
    ResidentWatch() : baseKb(residentKb()), peak(baseKb), sampler([this] {
        while (!done) {
            // Only this thread writes peak once it runs, so the separate load and store cannot
            // lose an update.
            peak = std::max(peak.load(), residentKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }) {}
    // A std::thread destroyed while still joinable terminates the process, so the sampler has to
    // be joined even when growthKb() was not called.
    ~ResidentWatch() { stop(); }
    // Ends the sampling for good: after the join the peak is final, and a further call returns the
    // same number.
    long growthKb() {
        stop();
        return peak - baseKb;
    }

private:
    // May be called twice, by growthKb() and then by the destructor: after the first join the
    // thread is no longer joinable. The flag has to be set before the join, or the sampler's loop
    // would not end.
    void stop() {
        done = true;
        if (sampler.joinable()) sampler.join();
    }
    // Members are initialised in the order of declaration. The sampler starts running in the
    // constructor and uses peak and done at once, so it has to stay the last one.
    long baseKb;
    std::atomic<long> peak;
    std::atomic<bool> done{false};
    std::thread sampler;
};

// Each case's steps in order against its own peer and a fresh bridge: the
// outcome and sentence of every request, the connection state after it, the
// status and trace, and how far the process's memory grew on the way.
void runCases(const std::vector<Case>& cases, long maxGrowthKb = -1) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer(c.script);
        // Held by pointer so that the bridge can be destroyed at a chosen moment, before the
        // peer's connections are counted and before the peer itself goes.
        auto bridge = std::make_unique<LiveBridge>();
        bridge->setPort(peer.port);
        // Made after the peer and the bridge, so their setup is not counted as growth. A new watch
        // for each case keeps one case's peak out of the next one's.
        ResidentWatch memory;
        for (const auto& step : c.steps) {
            if (step.pauseBeforeMs > 0) pumpUntil(step.pauseBeforeMs, [] { return false; });
            const auto r = exchange(*bridge, step.type, step.params, step.timeoutMs);
            EXPECT_EQ(r.ok, step.ok) << r.error;
            if (step.ok) {
                EXPECT_TRUE(r.error.isEmpty());
            } else {
                expectError(r, step.error);
            }
            step.check(r);
            // Read after exchange() has pumped on for another 20 ms, so a connection dropped just
            // behind the answer shows here. That is how a step can succeed and still expect 0.
            EXPECT_EQ(bridge->getState(), step.stateAfter);
            const auto status = bridge->getStatus();
            // After a success r.error is empty, so this also demands that an earlier failure's
            // sentence has been cleared from the status.
            EXPECT_EQ(status["lastError"].toString(), r.error);
            EXPECT_EQ((bool)status["connected"], step.stateAfter == 2);
        }
        if (maxGrowthKb >= 0) {
            EXPECT_LT(memory.growthKb(), maxGrowthKb);
        }
        // The case's name switches these checks on: a case renamed so that it no longer starts
        // with "hello" would lose them silently. The versions are those in that case's reply.
        if (juce::String(c.name).startsWith("hello")) {
            const auto status = bridge->getStatus();
            EXPECT_EQ(status["liveVersion"].toString(), "12.1.5");
            EXPECT_EQ(status["remoteVersion"].toString(), "0.11.0");
        }
        const auto trace = bridge->getTrace();
        // One trace line for each request, failed or not; connecting and dropping a connection
        // must add none.
        EXPECT_EQ(trace.size(), (int)c.steps.size());
        // The bridge goes first, so it can open no further connection while the count is compared.
        bridge.reset();
        if (c.connections >= 0) {
            EXPECT_EQ(peer.connections.load(), c.connections);
        }
    }
}

class LiveBridgeTest : public ::testing::Test {
protected:
    // The thread that first creates the MessageManager becomes the message thread. Creating it
    // here makes the test's own thread the one that pumps and receives callbacks.
    void SetUp() override { juce::MessageManager::getInstance(); }
};

TEST_F(LiveBridgeTest, ScriptedPeersTable) {
    const std::string big8k(8 * 1024, 'x');
    const std::string big10m(10 * 1024 * 1024, 'y');
    // The three special characters take 2, 3 and 4 bytes. In pieces of 3 bytes the reply is cut
    // after byte 42, inside the euro sign (41 to 43), and after byte 45, inside the guitar (45 to
    // 48).
    const std::string accents = "B\xc3\xa4sse \xe2\x82\xac \xf0\x9f\x8e\xb8";  // "Bässe € 🎸"
    auto resultIs = [](juce::var expected) {
        // Compares JSON text because two juce::var objects are equal only when they are the same
        // object. The order of the properties therefore counts too.
        return [expected](const Result& r) { EXPECT_EQ(juce::JSON::toString(r.result, true), juce::JSON::toString(expected, true)); };
    };
    // Compares the length alone, so a failure prints two numbers and not megabytes of text.
    auto resultLength = [](int n) { return [n](const Result& r) { EXPECT_EQ(r.result.toString().getNumBytesAsUTF8(), (size_t)n); }; };
    auto none = [](const Result&) {};

    const std::vector<Case> cases = {
        {"one-byte pieces", answerWith(success(R"({"a": [1, 2, {"b": null}]})"), 1),
         {{"get_tracks", {}, 6000, true, "", resultIs(juce::JSON::parse(R"({"a": [1, 2, {"b": null}]})")), 2}}, 1},
        {"split inside a character", answerWith(success("\"" + accents + "\""), 3),
         {{"get_tracks", {}, 6000, true, "", resultIs(juce::String::fromUTF8(accents.c_str())), 2}}, 1},
        {"braces inside strings", answerWith(success(R"("a}b{\"}")"), 31),
         {{"get_tracks", {}, 6000, true, "", resultIs("a}b{\"}"), 2}}, 1},
        {"8 KB reply", answerWith(success("\"" + big8k + "\""), 1000),
         {{"get_tracks", {}, 6000, true, "", resultLength(8 * 1024), 2}}, 1},
        {"10 MB reply", answerWith(success("\"" + big10m + "\""), 1 << 16),
         {{"get_tracks", {}, 60000, true, "", resultLength(10 * 1024 * 1024), 2}}, 1},
        {"errors with and without a message",
         [](int& fd, int) {
             if (orvtest::readRequest(fd).empty()) return;
             orvtest::sendAll(fd, R"({"status": "error", "message": "Track 7 does not exist"})");
             if (orvtest::readRequest(fd).empty()) return;
             orvtest::sendAll(fd, R"({"status": "error"})");
             // Waits for a request that does not come, which holds the connection open; returning
             // here could end it before the state after the second error is compared with 2.
             orvtest::readRequest(fd);
         },
         {{"get_track_meters", object({{"track_index", 7}}), 3000, false, "Track 7 does not exist", none, 2},
          {"get_track_meters", {}, 3000, false, "Live reported an error.", none, 2}}, 1},
        {"hello sets the versions",
         answerWith(success(R"({"bridge": "OrvellineLive", "version": "0.11.0", "port": 9878, "live_version": "12.1.5"})")),
         {{"hello", {}, 2500, true, "",
           [](const Result&) {}, 2}}, 1},
        {"close after the request",
         [](int& fd, int) { orvtest::readRequest(fd); },
         {{"ping", {}, 3000, false, "Live closed the connection.", none, 0}}, 1},
        {"reset while idle: the next request reconnects",
         [](int& fd, int index) {
             if (orvtest::readRequest(fd).empty()) return;
             orvtest::sendAll(fd, success(index == 0 ? "\"first\"" : "\"second\""));
             if (index == 0) {
                 // Lets the bridge read the answer first: a reset can make the receiver lose data
                 // it has not read yet.
                 orvtest::pause(100);
                 orvtest::resetConnection(fd);
             } else {
                 orvtest::readRequest(fd);
             }
         },
         {{"ping", {}, 3000, true, "", resultIs("first"), 2}, {"ping", {}, 3000, true, "", resultIs("second"), 2, 600}}, 2},
        {"a request's UTF-8 bytes go out whole",
         [](int& fd, int) {
             const auto request = orvtest::readRequest(fd);
             // Echoes the request as the result. It is itself a JSON object, so it nests in the
             // reply, and the step can compare the type, the params and the text that really went
             // over the wire.
             if (!request.empty()) orvtest::sendAll(fd, success(request));
             orvtest::readRequest(fd);
         },
         {{"set_track_name", object({{"name", juce::String::fromUTF8(accents.c_str())}}), 3000, true, "",
           resultIs(object({{"type", "set_track_name"}, {"params", object({{"name", juce::String::fromUTF8(accents.c_str())}})}})),
           2}}, 1},
    };

    runCases(cases);
}

// Peers that are not the Remote Script (any local program may listen on the
// port while Live is closed). Each hostile reply ends in its sentence, not in
// the time-out, and without taking the process down or growing it without
// end; the next request then gets a fresh connection and its own answer.
TEST_F(LiveBridgeTest, HostilePeersTable) {
    const juce::String notReply = "Live sent something that is not a reply object.";
    const juce::String tooLarge = "Live sent a reply larger than 16 MB; the connection was closed.";
    auto resultIs = [](const juce::String& text) { return [text](const Result& r) { EXPECT_EQ(r.result.toString(), text); }; };
    auto none = [](const Result&) {};
    // The first connection plays the hostile part after reading its request;
    // every later one answers "fresh".
    auto hostile = [](std::function<void(int&)> play) -> ScriptedPeer::Script {
        // The index counts connections, so getting "fresh" proves that the bridge left the hostile
        // connection and opened a new one.
        return [play](int& fd, int index) {
            if (index == 0) {
                if (!orvtest::readRequest(fd).empty()) play(fd);
                return;
            }
            while (!orvtest::readRequest(fd).empty())
                if (!orvtest::sendAll(fd, success("\"fresh\""))) return;
        };
    };
    // Keeps the peer's side open for up to 20 s after sending. The bridge has to be the one that
    // hangs up; if the peer closed first, the error could be the one for a closed connection.
    auto sendsThenWaits = [](std::string text) {
        return [text](int& fd) {
            orvtest::sendAll(fd, text);
            orvtest::closedByBridge(fd, 20000);
        };
    };
    auto endless = [](std::string head, char filler) {
        return [head, filler](int& fd) {
            const std::string block(1 << 16, filler);
            if (!orvtest::sendAll(fd, head)) return;
            // Ends when a send fails, which happens once the bridge has closed its side. The
            // blocks are 64 KB, so 256 of them reach the 16 MB bound.
            while (orvtest::sendAll(fd, block)) {
            }
        };
    };
    // Closes all 100,000 inner objects and the outer one, so the braces balance. The text is about
    // 700 KB, far under the size bound, so it has to be refused for its depth and not its size.
    std::string deepObjects = R"({"status": "success", "result": )";
    for (int i = 0; i < 100000; ++i) deepObjects += R"({"a": )";
    deepObjects += "1" + std::string(100000, '}') + "}";
    // In a raw string the backslash stays, so the peer sends the six characters of the escape and
    // not a zero byte.
    const auto nul = success(R"({"name": "a\u0000b", "list": [1, "\u0000"]})");
    // (a short time-out for the late-reply rows, a long one where the
    // sentence must come long before it)
    auto fresh = Step{"ping", {}, 3000, true, "", resultIs("fresh"), 2};
    const std::vector<Case> cases = {
        {"nested 100,000 deep, never closed",
         hostile(sendsThenWaits(R"({"status": "success", "result": )" + std::string(100000, '['))),
         {{"get_tracks", {}, 30000, false, notReply, none, 0}, fresh}, 2},
        {"objects nested 100,000 deep and closed", hostile(sendsThenWaits(deepObjects)),
         {{"get_tracks", {}, 30000, false, notReply, none, 0}, fresh}, 2},
        {"an endless string", hostile(endless(R"({"status": "success", "result": ")", 'x')),
         {{"get_tracks", {}, 30000, false, tooLarge, none, 0}, fresh}, 2},
        {"endless white space", hostile(endless(" ", ' ')), {{"get_tracks", {}, 30000, false, tooLarge, none, 0}, fresh}, 2},
        {"\\u0000 in a reply sent in pieces of 5 bytes",
         hostile([nul](int& fd) {
             // Pieces of 5 cut the first escape in two: byte 45 is its "u", and the four zeros
             // come in the next piece.
             orvtest::sendInPieces(fd, nul, 5);
             // Answers on the same connection, so the step after it shows that the escapes left
             // the connection usable.
             if (!orvtest::readRequest(fd).empty()) orvtest::sendAll(fd, success("\"second\""));
             orvtest::closedByBridge(fd, 20000);
         }),
         {{"get_tracks", {}, 30000, true, "",
           [](const Result& r) {
               // The bytes ef bf bd are U+FFFD, which takes the place of the zero character. The
               // literal is split before "b" because b is a hex digit and would otherwise be read
               // as part of the last escape.
               EXPECT_EQ(r.result["name"].toString(), juce::String::fromUTF8("a\xef\xbf\xbd" "b"));
               // Leaves the lambda when the size is wrong, so the element below is not read from a
               // shorter list.
               ASSERT_EQ(r.result["list"].size(), 2);
               EXPECT_EQ(r.result["list"][1].toString(), juce::String::fromUTF8("\xef\xbf\xbd"));
           },
           2},
          {"ping", {}, 3000, true, "", resultIs("second"), 2}},
         1},
        {"a second reply 50 ms after the answer",
         hostile([](int& fd) {
             orvtest::sendAll(fd, success("\"first\""));
             // Longer than the 20 ms that exchange() pumps after the answer, so the state is still
             // 2 when it is compared. The next step waits 300 ms, by which time the stray reply
             // has arrived and the connection must not be used again.
             orvtest::pause(50);
             orvtest::sendAll(fd, success("\"late\""));
             orvtest::closedByBridge(fd, 20000);
         }),
         {{"ping", {}, 3000, true, "", resultIs("first"), 2}, Step{"ping", {}, 3000, true, "", resultIs("fresh"), 2, 300}}, 2},
        {"a second reply in the answer's segment",
         hostile(sendsThenWaits(success("\"first\"") + success("\"late\""))),
         {{"ping", {}, 3000, true, "", resultIs("first"), 0}, fresh}, 2},
        {"closed in the middle of a reply", hostile([](int& fd) { orvtest::sendAll(fd, R"({"status": "success", "resu)"); }),
         {{"ping", {}, 30000, false, "Live closed the connection.", none, 0}, fresh}, 2},
        {"a whole reply that is not JSON", hostile(sendsThenWaits(R"({"status": "success", "result": tru})")),
         {{"ping", {}, 30000, false, notReply, none, 0}, fresh}, 2},
        {"a number too large for a double", hostile(sendsThenWaits(success("1e400"))),
         {{"ping", {}, 30000, false, notReply, none, 0}, fresh}, 2},
        {"bytes that are not UTF-8", hostile(sendsThenWaits(success("\"\xff\xfe\""))),
         {{"ping", {}, 30000, false, notReply, none, 0}, fresh}, 2},
        {"an array, not a reply object", hostile(sendsThenWaits("[1]")),
         {{"ping", {}, 30000, false, notReply, none, 0}, fresh}, 2},
    };
    // The bound is 16 MB of bytes; its buffer may double once. Sanitizer
    // builds keep shadow memory beside it.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const long maxGrowthKb = 1024L * 1024;
#else
    // In kB, so 160 MB for each case. The peers run in this same process, so their buffers count
    // as well.
    const long maxGrowthKb = 160L * 1024;
#endif
    runCases(cases, maxGrowthKb);
}

TEST_F(LiveBridgeTest, NoListenerFailsAndTriesAgainNextTime) {
    auto bridge = std::make_unique<LiveBridge>();
    const int port = orvtest::freePort();
    bridge->setPort(port);
    // The second round shows that a failed connection leaves nothing behind that would change the
    // next attempt's outcome.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto r = exchange(*bridge, "hello", {}, 2500);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "Live is not answering on port " + juce::String(port) +
                               ". Is Live open with OrvellineLive selected as a Control Surface?");
        EXPECT_EQ(bridge->getState(), 0);
        EXPECT_EQ(bridge->getStatus()["status"].toString(), "disconnected");
    }
    EXPECT_EQ(bridge->getTrace().size(), 2);
    EXPECT_TRUE(bridge->getTrace()[1].contains("hello failed after "));
}

// A peer that never answers: the time-out sentence after timeoutMs (and well
// before twice that), the connection closed, and the reply the peer sends
// late never taken for the answer to the next request.
TEST_F(LiveBridgeTest, SilentPeerTimesOutAndItsLateReplyIsNeverTaken) {
    // Written by the peer's script while the test polls it, hence atomic. It is declared before
    // the peer so that it outlives the script that refers to it.
    std::atomic<bool> firstClosed{false};
    ScriptedPeer peer([&](int& fd, int index) {
        if (orvtest::readRequest(fd).empty()) return;
        if (index == 0) {
            firstClosed = orvtest::closedByBridge(fd, 10000);
            orvtest::sendAll(fd, success("\"late\""));
            return;
        }
        orvtest::sendAll(fd, success("\"fresh\""));
        orvtest::readRequest(fd);
    });
    auto bridge = std::make_unique<LiveBridge>();
    bridge->setPort(peer.port);
    const int timeoutMs = 1500;
    const auto started = juce::Time::getMillisecondCounter();
    const auto r = exchange(*bridge, "get_tracks", {}, timeoutMs);
    // Includes the extra pumping in exchange(), so it serves only as a lower bound. The upper
    // bound uses r.ms, the bridge's own figure: 1500 is accepted, 3000 is not.
    const int waited = (int)(juce::Time::getMillisecondCounter() - started);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, kTimedOut);
    EXPECT_GE(waited, timeoutMs);
    EXPECT_GE(r.ms, timeoutMs);
    EXPECT_LT(r.ms, 2 * timeoutMs);
    EXPECT_EQ(bridge->getState(), 0);
    // The next request waits until the peer has seen the close, so it cannot overlap with the
    // first connection's end.
    EXPECT_TRUE(pumpUntil(10000, [&] { return firstClosed.load(); }));

    const auto next = exchange(*bridge, "get_tracks", {}, 3000);
    EXPECT_TRUE(next.ok) << next.error;
    EXPECT_EQ(next.result.toString(), "fresh");
    bridge.reset();
    EXPECT_EQ(peer.connections.load(), 2);
}

// A peer that resets the connection while a large request is being written:
// the request fails with a sentence and the process lives on.
TEST_F(LiveBridgeTest, PeerResetDuringSendNeverKillsTheProcess) {
    ScriptedPeer peer([](int& fd, int) {
        char start[1024];
        // Takes just the first 1024 bytes of a request of over 8 MB, so the bridge still has
        // nearly all of it to write when the reset comes. Writing to a reset socket raises SIGPIPE
        // on POSIX systems, which by default ends the process.
        if (::recv(fd, start, sizeof start, MSG_WAITALL) > 0) orvtest::resetConnection(fd);
    });
    auto bridge = std::make_unique<LiveBridge>();
    bridge->setPort(peer.port);
    const juce::String huge = juce::String::repeatedString("z", 8 * 1024 * 1024);
    for (int i = 0; i < 3; ++i) {
        const auto r = exchange(*bridge, "set_track_name", object({{"name", huge}}), 5000);
        EXPECT_FALSE(r.ok);
        // Which sentence comes depends on where the bridge meets the reset, while writing or while
        // reading, and that varies from run to run.
        EXPECT_TRUE(r.error == "Could not send to Live; the connection was lost." || r.error == "Live closed the connection." ||
                    r.error == "The connection to Live was lost.")
            << r.error;
    }
}

// Five requests wait as the last share goes: each callback is called once,
// with "Bridge closed", on the message thread; the callbacks hold no share,
// so the next call makes a fresh bridge.
TEST_F(LiveBridgeTest, LastShareAnswersEveryWaitingRequestOnce) {
    ScriptedPeer peer([](int& fd, int) {
        if (!orvtest::readRequest(fd).empty()) orvtest::closedByBridge(fd, 15000);
    });
    // Shows when the last share is gone without being a share itself.
    std::weak_ptr<LiveBridge> weak;
    auto calls = std::make_shared<std::vector<juce::String>>();
    auto offThread = std::make_shared<int>(0);
    {
        auto share = getSharedLiveBridge();
        auto second = getSharedLiveBridge();
        EXPECT_EQ(share.get(), second.get());
        weak = share;
        share->setPort(peer.port);
        // The time-out of 8000 ms is longer than the 300 and 5000 ms waited below, so a time-out
        // cannot be what answers these requests.
        for (int i = 0; i < 5; ++i)
            share->send("get_tracks", {}, [calls, offThread](const Result& r) {
                if (!juce::MessageManager::getInstance()->isThisTheMessageThread()) ++*offThread;
                // Puts error, outcome and time into one text, so a single comparison covers all
                // three: a failure with 0 ms reads "Bridge closed 0", and a success would add "
                // ok".
                calls->push_back(r.error + (r.ok ? " ok" : "") + " " + juce::String(r.ms));
            }, 8000);
        pumpUntil(300, [] { return false; });  // the first request is in flight
    }
    // Checked before any more pumping: answers still waiting in the message queue must not keep
    // the bridge alive.
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(pumpUntil(5000, [&] { return calls->size() >= 5; }));
    // Time for a sixth call to show up, which the exact count below would catch.
    pumpUntil(100, [] { return false; });
    ASSERT_EQ(calls->size(), 5u);
    for (const auto& call : *calls) EXPECT_EQ(call, "Bridge closed 0");
    EXPECT_EQ(*offThread, 0);

    // An empty trace and the default port, not the peer's, show that nothing was carried over from
    // the old bridge.
    auto fresh = getSharedLiveBridge();
    EXPECT_EQ(fresh->getTrace().size(), 0);
    EXPECT_EQ(fresh->getPort(), LiveBridge::kDefaultPort);
}

// A request without a callback (fire and forget) still keeps the status.
TEST_F(LiveBridgeTest, RequestWithoutCallbackStillUpdatesTheStatus) {
    ScriptedPeer peer(answerWith(success(R"({"bridge": "OrvellineLive", "version": "0.11.0", "live_version": "11.3.2"})")));
    LiveBridge bridge;
    bridge.setPort(peer.port);
    bridge.send("hello", {}, nullptr, 2500);
    // With no callback to wait for, the request's trace line is the sign that it has finished.
    EXPECT_TRUE(pumpUntil(10000, [&] { return bridge.getTrace().size() == 1; }));
    const auto status = bridge.getStatus();
    EXPECT_EQ(status["status"].toString(), "connected");
    EXPECT_EQ(status["liveVersion"].toString(), "11.3.2");
    EXPECT_EQ(status["remoteVersion"].toString(), "0.11.0");
    EXPECT_TRUE(bridge.getTrace()[0].contains("hello ok in "));
    const auto other = exchange(bridge, "get_tracks", {}, 3000);  // any other success leaves the versions
    EXPECT_TRUE(other.ok);
    EXPECT_EQ(bridge.getStatus()["liveVersion"].toString(), "11.3.2");
}

TEST_F(LiveBridgeTest, TraceKeepsTheNewestLinesAndPortStaysInRange) {
    LiveBridge bridge;
    for (int i = 0; i < 310; ++i) bridge.addTrace("line " + juce::String(i));
    const auto trace = bridge.getTrace();
    ASSERT_EQ(trace.size(), LiveBridge::kMaxTraceLines);
    EXPECT_TRUE(trace[0].endsWith(" line 10"));
    EXPECT_TRUE(trace[299].endsWith(" line 309"));
    EXPECT_EQ(trace[0].substring(8, 9), " ");  // "HH:MM:SS "
    // Ports are clamped to 1024 to 65535, not refused: 80 becomes 1024, 70000 becomes 65535, and
    // 9999 stays.
    for (auto [given, kept] : {std::pair{80, 1024}, {70000, 65535}, {9999, 9999}}) {
        bridge.setPort(given);
        EXPECT_EQ(bridge.getPort(), kept);
    }
}

TEST(LiveRequestText, TypeThenParamsWithAnObjectAlways) {
    struct Row {
        juce::var params;
        const char* params_json;
    };
    // Params that are no object, here nothing at all and the number 3, go out as an empty object;
    // a real object goes out unchanged.
    for (const auto& row : {Row{juce::var(), "{}"}, Row{juce::var(3), "{}"}, Row{juce::JSON::parse(R"({"a": 1})"), R"({"a":1})"}}) {
        const auto text = orvelline::live::requestText("ping", row.params);
        EXPECT_FALSE(text.containsChar('\n'));
        const auto parsed = juce::JSON::parse(text);
        // The order is part of what is checked, so the names are read by position and not looked
        // up.
        EXPECT_EQ(parsed.getDynamicObject()->getProperties().getName(0).toString(), "type");
        EXPECT_EQ(parsed.getDynamicObject()->getProperties().getName(1).toString(), "params");
        // JUCE's one-line JSON puts spaces between its parts; they are removed so that the
        // expected texts can be written without them.
        EXPECT_EQ(juce::JSON::toString(parsed["params"], true).removeCharacters(" "), row.params_json);
    }
}

}  // namespace
