// The real bridge against the real Remote Script running in the fake Live's
// own process; after that process is killed and started again, the next
// request reconnects.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <optional>
#include <string>

#include "live/LiveBridge.h"
#include "tests/live/fake_live_process.h"
#include "tests/live/scripted_peer.h"

namespace juce::detail {
// Declared by hand because JUCE keeps this function out of its public headers. With true it
// returns false at once when nothing is queued, so a test can poll the queue without entering the
// dispatch loop.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

// Turns the bridge's callback into a blocking call by dispatching messages on this thread until
// the slot is filled. The wait is timeoutMs plus 8 s (2500 gives 10.5 s), so a timeout reported by
// the bridge arrives before this loop gives up.
LiveBridge::Result exchange(LiveBridge& bridge, const juce::String& type, const juce::var& params, int timeoutMs) {
    std::optional<LiveBridge::Result> slot;
    bridge.send(type, params, [&slot](const LiveBridge::Result& r) { slot = r; }, timeoutMs);
    const double end = juce::Time::getMillisecondCounterHiRes() + timeoutMs + 8000.0;
    while (!slot && juce::Time::getMillisecondCounterHiRes() < end)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
    EXPECT_TRUE(slot.has_value()) << type;
    // Without a callback the caller gets a failed result, so its own check on ok ends the test
    // instead of an empty optional being read.
    return slot.value_or(LiveBridge::Result{false, {}, "no callback", 0});
}

TEST(LiveEndToEnd, BridgeAgainstTheScriptInTheFakeLive) {
    // The thread that creates the MessageManager becomes the message thread, so this comes before
    // the bridge.
    juce::MessageManager::getInstance();
    const int port = orvtest::freePort();
    auto live = std::make_unique<orvtest::FakeLiveProcess>(port);
    ASSERT_TRUE(live->ready);

    LiveBridge bridge;
    bridge.setPort(port);

    const auto hello = exchange(bridge, "hello", {}, 2500);
    ASSERT_TRUE(hello.ok) << hello.error;
    EXPECT_EQ((int)hello.result["port"], port);
    auto status = bridge.getStatus();
    EXPECT_EQ(status["status"].toString(), "connected");
    EXPECT_EQ(status["liveVersion"].toString(), "12.1.5");
    EXPECT_EQ(status["remoteVersion"].toString(), "0.11.0");

    const auto tracks = exchange(bridge, "get_tracks", {}, 6000);
    ASSERT_TRUE(tracks.ok) << tracks.error;
    EXPECT_EQ(tracks.result["tracks"].size(), 4);
    EXPECT_EQ(tracks.result["master"]["name"].toString(), "Master");

    const auto name = juce::String::fromUTF8("B\xc3\xa4sse \xe2\x82\xac");
    // Reference counted: the juce::var built around it in the call below takes ownership, so there
    // is no delete.
    auto* params = new juce::DynamicObject();
    params->setProperty("track_index", 3);
    params->setProperty("name", name);
    const auto renamed = exchange(bridge, "set_track_name", juce::var(params), 6000);
    ASSERT_TRUE(renamed.ok) << renamed.error;
    EXPECT_EQ(live->dump()["tracks"][3]["name"].toString(), name);

    auto* missing = new juce::DynamicObject();
    // The set has four tracks, indexes 0 to 3, so 9 is out of range.
    missing->setProperty("track_index", 9);
    const auto error = exchange(bridge, "get_track_meters", juce::var(missing), 6000);
    EXPECT_FALSE(error.ok);
    EXPECT_EQ(error.error, "Track 9 does not exist");
    EXPECT_EQ(bridge.getState(), 2);
    EXPECT_EQ(bridge.getStatus()["lastError"].toString(), "Track 9 does not exist");

    // Live goes away and comes back on the same port.
    live->kill();
    // The new process is constructed before the assignment destroys the old one, so only the
    // kill() above frees the port in time.
    live = std::make_unique<orvtest::FakeLiveProcess>(port);
    ASSERT_TRUE(live->ready);
    const auto again = exchange(bridge, "ping", {}, 1000);
    EXPECT_TRUE(again.ok) << again.error;
    EXPECT_EQ(bridge.getStatus()["lastError"].toString(), "");
    EXPECT_EQ(live->dump()["tracks"][3]["name"].toString(), "Vocal");  // a fresh set
}

}  // namespace
