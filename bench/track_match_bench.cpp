// Find my track in real time against the real Remote Script in the fake
// Live's process: how many samples a match gets before it ends (40, or 6 s)
// when Live's main thread ticks every 0, 50 or 100 ms, and the winning score
// when the right track's meter trails this instance's level by a given lag.
// The editor's 33 ms tick is played by this program on the real clock.
//
//   build/bench/track_match_bench
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <string>

#include "live/TrackMatch.h"
#include "tests/live/fake_live_process.h"
#include "tests/live/scripted_peer.h"

namespace juce::detail {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

float wander(double tick) {
    return static_cast<float>(0.45 + 0.3 * std::sin(0.21 * tick) + 0.1 * std::sin(0.057 * tick + 1.0));
}

struct Outcome {
    int samples = 0;
    double ms = 0;
    juce::var reply;
};

Outcome match(orvtest::FakeLiveProcess& live, const std::shared_ptr<LiveBridge>& bridge, int lagMs) {
    orvelline::live::TrackMatch trackMatch(orvelline::live::sendThrough(bridge),
                                           [] { return juce::Time::getMillisecondCounter(); });
    juce::var answer;
    bool answered = false;
    trackMatch.find([&](const juce::var& v) { answer = v, answered = true; });
    const double start = juce::Time::getMillisecondCounterHiRes();
    double nextTick = start;
    while (!answered && juce::Time::getMillisecondCounterHiRes() - start < 15000) {
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (now >= nextTick) {
            nextTick += 33.0;
            const double tick = (now - start) / 33.0;
            const double lagged = (now - start - lagMs) / 33.0;
            live.say("meter 2 " + std::to_string(wander(lagged)));
            live.say("meter 0 " + std::to_string(1.0f - wander(lagged)));
            VornMeters m{};
            m.peakL = m.peakR = wander(tick);
            trackMatch.trackMatchTick(m);
        }
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
    }
    Outcome out;
    out.samples = static_cast<int>(trackMatch.getState().ownLevels.size());
    out.ms = juce::Time::getMillisecondCounterHiRes() - start;
    out.reply = answer;
    // Let a poll still on its way come back before the match goes.
    for (int i = 0; i < 2000 && trackMatch.getState().inFlight; ++i)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
    return out;
}

}  // namespace

int main() {
    juce::MessageManager::getInstance();
    const int port = orvtest::freePort();
    orvtest::FakeLiveProcess live(port);
    if (!live.ready) {
        std::fprintf(stderr, "the fake Live did not start\n");
        return 1;
    }
    live.say("devices 0 [\"Glue Compressor\", \"Orvelline\"]");
    live.say("devices 3 [\"Orvelline\"]");
    live.say("meter 3 0.3");
    auto bridge = std::make_shared<LiveBridge>();
    bridge->setPort(port);

    std::printf("%8s %7s %8s %9s %7s %10s %11s\n", "tick ms", "lag ms", "samples", "ended ms", "best", "confident",
                "best score");
    for (int tickMs : {0, 50, 100}) {
        live.say("tick " + std::to_string(tickMs));
        for (int lagMs : {0, 33, 66, 100, 200, 400}) {
            const auto out = match(live, bridge, lagMs);
            const auto& r = out.reply;
            const double score = r["candidates"].size() > 0 ? (double)r["candidates"][0]["score"] : 0.0;
            std::printf("%8d %7d %8d %9.0f %7s %10s %11.3f%s\n", tickMs, lagMs, out.samples, out.ms,
                        r["best"].toString().toRawUTF8(), (bool)r["confident"] ? "yes" : "no", score,
                        (bool)r["ok"] ? "" : (" " + r["error"].toString()).toRawUTF8());
        }
    }
    return 0;
}
