// The editor's Live side without a web view, as the editor wires it: a
// processor with a sidechain, Find my track and the experiments, the
// orvellineLive native as the options' table holds it, and the real Remote
// Script in the fake Live as a process. The test owns the clock and steps the
// tick itself; every command sent to Live and every reply is recorded.
#pragma once

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "editor/DebugNatives.h"
#include "live/LiveNative.h"
#include "processor/InstanceRegistry.h"
#include "processor_support.h"
#include "tests/live/fake_live_process.h"
#include "tests/live/scripted_peer.h"
#include "tests/live/temporary_home.h"
#include "tests/support/var_helpers.h"

namespace orvtest {

inline juce::String json(const juce::var& v) { return juce::JSON::toString(v, true); }

struct LiveSide {
    struct Sent {
        juce::String type;
        juce::var params;
        juce::uint32 at = 0;       // the test clock when it was sent
        int outstandingBefore = 0;  // requests still unanswered at that moment
    };

    explicit LiveSide(int tracks = 0) : live(port, tracks) {
        juce::MessageManager::getInstance();
        bridge->setPort(port);
        options = juce::WebBrowserComponent::Options{}.withNativeFunction(
            "orvellineLive", orvelline::live::makeLiveFunction(&editor, {trackMatch, experiment}, bridge));
    }

    // Waits for every request to be answered, so no reply outlives the side.
    ~LiveSide() { pumpMessages(20000, [this] { return outstanding == 0; }); }

    // The answers of one call (there must be at most one), and how many of
    // Live's replies had arrived when each came.
    struct Answers : std::vector<juce::var> {
        std::vector<size_t> repliesBefore;
    };

    // One call of the native; its answers arrive as the loop runs.
    std::shared_ptr<Answers> call(const juce::var& request) {
        auto answers = std::make_shared<Answers>();
        const auto& table = options.getNativeFunctions();
        table.find(juce::Identifier("orvellineLive"))
            ->second(juce::Array<juce::var>{request}, [this, answers](const juce::var& v) {
                answers->push_back(v);
                answers->repliesBefore.push_back(replied.size());
            });
        return answers;
    }

    // One tick of the editor: the clock moves on by 33 ms, then Find my
    // track and the experiment get the meters; the loop then runs until Live
    // has answered what the tick sent (at most waitMs).
    void tick(const VornMeters& meters, double waitMs = 3000) {
        clock += 33;
        lastMeters = meters;
        trackMatch.trackMatchTick(meters);
        experiment.experimentTick(meters);
        pumpMessages(waitMs, [this] { return outstanding == 0; });
    }

    // 32 ms of audio through the processor (main and sidechain from fill),
    // then a tick with the engine's own meters.
    void playAndTick(const std::function<float(int, int64_t)>& fill, double waitMs = 3000) {
        for (int b = 0; b < 6; ++b) {
            instance.process(played, fill);
            played += instance.buffer.getNumSamples();
        }
        tick(engineMeters(), waitMs);
    }

    VornMeters engineMeters() const {
        VornMeters m{};
        engine_read_meters(instance.p->getEngine(), &m);
        return m;
    }

    int count(const juce::String& type) const {
        int n = 0;
        for (const auto& s : sent) n += s.type == type;
        return n;
    }
    int replies(const juce::String& type) const {
        int n = 0;
        for (const auto& r : replied) n += r == type;
        return n;
    }

    // A command straight to Live, answered before this returns.
    LiveBridge::Result command(const juce::String& type, const juce::var& params) {
        LiveBridge::Result out;
        bool done = false;
        bridge->send(type, params, [&](const LiveBridge::Result& r) { out = r, done = true; }, 6000);
        pumpMessages(10000, [&] { return done; });
        return out;
    }

    TemporaryHome home;
    int port = freePort();
    FakeLiveProcess live;
    Instance instance;
    int64_t played = 0;
    VornMeters lastMeters{};  // what the latest tick was given
    std::shared_ptr<LiveBridge> bridge = std::make_shared<LiveBridge>();
    juce::uint32 clock = 50000;
    std::vector<Sent> sent;
    std::vector<juce::String> replied;  // the types of the answered requests, in answer order
    int outstanding = 0;
    std::deque<juce::String> traceLog;
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    orvelline::live::LiveSend send = [this, weak = std::weak_ptr<int>(alive)](const juce::String& type,
                                                                              const juce::var& params,
                                                                              LiveBridge::Callback callback,
                                                                              int timeoutMs) {
        sent.push_back({type, params, clock, outstanding});
        ++outstanding;
        bridge->send(type, params,
                     [this, weak, type, callback](const LiveBridge::Result& r) {
                         if (weak.expired()) return;
                         --outstanding;
                         replied.push_back(type);
                         if (callback) callback(r);
                     },
                     timeoutMs);
    };
    orvelline::live::LiveClock now = [this] { return clock; };

    orvelline::live::TrackMatch trackMatch{send, now};
    orvelline::live::Experiment experiment{{send, now, [this] { return engineMeters(); },
                                            [this](const juce::String& id) {
                                                return instance.p->parameters.getParameter(id);
                                            },
                                            [this] {
                                                return InstanceRegistry::instance().slotName(
                                                    instance.p->registrySlot);
                                            },
                                            [this](const juce::String& text) {
                                                orvelline::addTrace(traceLog, text);
                                            }}};
    juce::Component editor;
    juce::WebBrowserComponent::Options options;
};

}  // namespace orvtest
