// The before/after experiments with audio through a processor whose sidechain
// carries the reference, the editor's tick and clock stepped by the test, and
// the cut checked in the fake Live's own state. The fake does not process
// audio: a cut's effect on the sound is not measured here, only what reaches
// Live and what comes back.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/live/live_side.h"

namespace {

using orvtest::json;
using orvtest::keysOf;
using orvtest::object;

const std::vector<std::string> kStatusKeys{"phase", "ok",         "kind",   "hz",   "before", "after",
                                           "delta", "beforeBands", "afterBands", "detail", "error"};

// The same low sine on the main input and the sidechain: the two low ends
// are identical, so they sum 3 dB above a power add, and cancel once this
// instance's polarity is flipped.
float lowSine(int, int64_t t) { return 0.5f * std::sin(2.0f * juce::MathConstants<float>::pi * 60.0f * t / 48000.0f); }

struct Polarity {
    float left, right;
};

Polarity polarity(orvtest::LiveSide& side) {
    return {side.instance.p->parameters.getParameter("polarity.left")->getValue(),
            side.instance.p->parameters.getParameter("polarity.right")->getValue()};
}

// Counts the change gestures the host is told about.
struct GestureCounter : juce::AudioProcessorListener {
    int begins = 0, ends = 0;
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ends; }
};

void warmUp(orvtest::LiveSide& side) {
    for (int i = 0; i < 60; ++i) side.playAndTick(lowSine);
}

// Plays and ticks until the call is answered; the clock when it was.
juce::uint32 runUntilAnswered(orvtest::LiveSide& side, const orvtest::LiveSide::Answers& answers,
                              const std::function<void()>& eachTick = {}) {
    for (int i = 0; i < 1000 && answers.empty(); ++i) {
        side.playAndTick(lowSine);
        if (eachTick) eachTick();
    }
    return side.clock;
}

}  // namespace

TEST(Experiment, PolarityFlipIsMeasuredAndPutBackExactly) {
    orvtest::LiveSide side;
    GestureCounter gestures;
    side.instance.p->addListener(&gestures);
    warmUp(side);
    ASSERT_GT(side.engineMeters().refActive, 0.5f);
    const auto original = polarity(side);

    const juce::uint32 startedAt = side.clock;
    auto answers = side.call(object({{"action", "experiment"}, {"kind", "polarity"}, {"hz", 0}}));
    EXPECT_TRUE(answers->empty());
    EXPECT_EQ(side.experiment.getState().phase, orvelline::live::baseline);

    bool askedWhileMeasuring = false;
    int phaseBefore = orvelline::live::baseline;
    double measuredSum = 0.0;
    int measuredCount = 0;
    const auto answeredAt = runUntilAnswered(side, *answers, [&] {
        // The measurement window's meters, as the tick was given them.
        if (phaseBefore == orvelline::live::measuring) {
            measuredSum += side.lastMeters.refLowSum;
            ++measuredCount;
        }
        phaseBefore = side.experiment.getState().phase;
        if (askedWhileMeasuring || side.experiment.getState().phase != orvelline::live::measuring) return;
        // A second start while measuring: the running status, nothing restarts.
        askedWhileMeasuring = true;
        const auto phaseStart = side.experiment.getState().phaseStartMs;
        auto again = side.call(object({{"action", "experiment"}, {"kind", "cut"}, {"hz", 80}}));
        ASSERT_EQ(again->size(), 1u);
        EXPECT_EQ(again->front()["phase"].toString(), "measuring");
        EXPECT_EQ(again->front()["kind"].toString(), "polarity");
        EXPECT_EQ(side.experiment.getState().phaseStartMs, phaseStart);
    });
    EXPECT_TRUE(askedWhileMeasuring);
    orvtest::pumpMessages(50);
    ASSERT_EQ(answers->size(), 1u);
    const auto& done = answers->front();
    SCOPED_TRACE(json(done).toStdString());

    // 1.5 s baseline, 0.7 s settling, 1.5 s measuring, in 33 ms ticks.
    EXPECT_GE(answeredAt - startedAt, 3700u);
    EXPECT_LE(answeredAt - startedAt, 3700u + 3u * 33u);

    EXPECT_EQ(keysOf(done), kStatusKeys);
    EXPECT_EQ(done["phase"].toString(), "done");
    EXPECT_EQ(done["ok"], juce::var(true));
    EXPECT_EQ(done["kind"].toString(), "polarity");
    EXPECT_NEAR((double)done["before"], 3.0, 0.05);
    // The meters follow the flip with their 0.6 s smoothing: the window
    // after 0.7 s of settling is already well into cancellation, and its
    // mean is what is reported.
    EXPECT_LT((double)done["after"], -5.0);
    ASSERT_GT(measuredCount, 40);
    EXPECT_NEAR((double)done["after"], measuredSum / measuredCount, 1e-6);
    EXPECT_NEAR((double)done["delta"], (double)done["after"] - (double)done["before"], 1e-9);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ((double)done["beforeBands"][k], (double)side.experiment.getState().beforeBands[k]);
        EXPECT_EQ((double)done["afterBands"][k], (double)side.experiment.getState().afterBands[k]);
    }
    EXPECT_EQ(done["detail"].toString(), "Polarity flipped on this instance.");
    EXPECT_EQ(done["error"].toString(), "");
    const auto flipped = polarity(side);
    EXPECT_EQ(flipped.left, original.left > 0.5f ? 0.0f : 1.0f);
    EXPECT_EQ(flipped.right, original.right > 0.5f ? 0.0f : 1.0f);
    EXPECT_EQ(gestures.begins, 2);
    EXPECT_EQ(gestures.ends, 2);
    ASSERT_FALSE(side.traceLog.empty());
    const auto line = side.traceLog.back().fromFirstOccurrenceOf(" ", false, false);
    EXPECT_EQ(line, "experiment polarity done: " + juce::String((double)done["before"], 1) + " -> " +
                        juce::String((double)done["after"], 1) + " dB. Polarity flipped on this instance.");
    EXPECT_EQ(json(side.call(object({{"action", "experimentStatus"}}))->front()), json(done));
    // Left flipped, the low ends cancel completely: the meters' floor.
    for (int i = 0; i < 300; ++i) side.playAndTick(lowSine);
    EXPECT_EQ(side.engineMeters().refLowSum, -60.0f);

    // Put back: both exactly as they were.
    auto resolved = side.call(object({{"action", "experimentResolve"}, {"keep", false}}));
    ASSERT_EQ(resolved->size(), 1u);
    EXPECT_EQ(resolved->front()["phase"].toString(), "idle");
    EXPECT_EQ(resolved->front()["detail"].toString(), "Polarity put back.");
    EXPECT_EQ(polarity(side).left, original.left);
    EXPECT_EQ(polarity(side).right, original.right);
    EXPECT_EQ(gestures.begins, 4);
    EXPECT_EQ(gestures.ends, 4);
    EXPECT_EQ(side.sent.size(), 0u);  // polarity never talks to Live
    side.instance.p->removeListener(&gestures);
}

TEST(Experiment, ResolveDuringARunAnswersItOnceAndPutsItsChangeBack) {
    orvtest::LiveSide side;
    warmUp(side);
    const auto original = polarity(side);
    auto answers = side.call(object({{"action", "experiment"}, {"kind", "polarity"}, {"hz", 0}}));
    for (int i = 0; i < 200 && side.experiment.getState().phase != orvelline::live::settling; ++i)
        side.playAndTick(lowSine);
    ASSERT_EQ(side.experiment.getState().phase, orvelline::live::settling);
    ASSERT_NE(polarity(side).left, original.left);

    auto resolved = side.call(object({{"action", "experimentResolve"}}));
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_EQ(answers->front()["phase"].toString(), "idle");
    ASSERT_EQ(resolved->size(), 1u);
    EXPECT_EQ(resolved->front()["phase"].toString(), "idle");
    EXPECT_EQ(resolved->front()["detail"].toString(), "Polarity put back.");
    EXPECT_EQ(polarity(side).left, original.left);
    EXPECT_EQ(polarity(side).right, original.right);
    for (int i = 0; i < 150; ++i) side.playAndTick(lowSine);
    EXPECT_EQ(answers->size(), 1u);
    EXPECT_EQ(side.experiment.getState().phase, orvelline::live::idle);
}

TEST(Experiment, UnknownKindFailsWithoutChangingAnything) {
    orvtest::LiveSide side;
    warmUp(side);
    auto answers = side.call(object({{"action", "experiment"}, {"kind", "reverse"}, {"hz", 0}}));
    runUntilAnswered(side, *answers);
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_EQ(answers->front()["phase"].toString(), "idle");
    EXPECT_EQ(answers->front()["error"].toString(), "Unknown experiment: reverse");
    EXPECT_EQ(side.traceLog.back().fromFirstOccurrenceOf(" ", false, false),
              "experiment reverse failed: Unknown experiment: reverse");
}

namespace {

// Band 8's five settings on one device of a track in the fake's dump.
std::map<juce::String, double> band8(const juce::var& dump, const juce::String& track, int device) {
    std::map<juce::String, double> values;
    const juce::var t = track == "master" ? dump["master"] : dump["tracks"][track.getIntValue()];
    const auto parameters = t["devices"][device]["parameters"];
    for (const char* name : {"8 Filter On A", "8 Filter Type A", "8 Frequency A", "8 Gain A", "8 Resonance A"})
        values[name] = parameters[name];
    return values;
}

juce::String deviceNames(const juce::var& dump, int track) {
    juce::StringArray names;
    if (const auto* devices = dump["tracks"][track]["devices"].getArray())
        for (const auto& d : *devices) names.add(d["name"].toString());
    return names.joinIntoString(",");
}

// Live's values come back through JSON twice (read, then written back): equal
// to within the last digit of a double.
void expectSameBand(const std::map<juce::String, double>& actual, const std::map<juce::String, double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (const auto& [name, value] : expected) EXPECT_NEAR(actual.at(name), value, 1e-12) << name;
}

enum class Resolve { putBack, keep, putBackFails };

struct CutCase {
    const char* name;
    std::vector<std::string> setup;
    int loadBefore;              // before_device_index of the load; -1: no load
    int used;                    // device the cut goes to afterwards
    std::vector<int> untouched;  // EQ Eights on the track that must not change
    const char* devicesAfter;
    const char* detail;
    double filterType;
    Resolve resolve;
};

}  // namespace

TEST(Experiment, CutOnBandEightOfTheRightEqEight) {
    const CutCase cases[] = {
        {"one EQ Eight before", {"devices 2 [\"EQ Eight\", \"Compressor\", \"Orvelline\"]"}, -1, 0, {},
         "EQ Eight,Compressor,Orvelline", "Band 8 of the EQ Eight on Bass: bell, -4 dB at 96 Hz.", 3,
         Resolve::putBack},
        {"two before: the first", {"devices 2 [\"EQ Eight\", \"EQ Eight\", \"Orvelline\"]"}, -1, 0, {1},
         "EQ Eight,EQ Eight,Orvelline", "Band 8 of the EQ Eight on Bass: bell, -4 dB at 96 Hz.", 3, Resolve::keep},
        {"one after: never", {"devices 2 [\"Compressor\", \"Orvelline\", \"EQ Eight\"]"}, 1, 1, {3},
         "Compressor,EQ Eight,Orvelline,EQ Eight",
         "Added an EQ Eight before Orvelline on Bass; band 8: bell, -4 dB at 96 Hz.", 3, Resolve::putBack},
        {"none: one is loaded", {}, 2, 2, {}, "Compressor,Utility,EQ Eight,Orvelline",
         "Added an EQ Eight before Orvelline on Bass; band 8: bell, -4 dB at 96 Hz.", 3, Resolve::putBackFails},
        {"no Bell among the types",
         {"devices 2 [\"EQ Eight\", \"Orvelline\"]",
          "types 2 0 [\"Low Cut\", \"Low Shelf\", \"Peak\", \"Notch\", \"High Shelf\", \"High Cut\"]"},
         -1, 0, {}, "EQ Eight,Orvelline", "Band 8 of the EQ Eight on Bass: bell, -4 dB at 96 Hz.", 3,
         Resolve::putBack},
        {"Bell elsewhere among the types",
         {"devices 2 [\"EQ Eight\", \"Orvelline\"]",
          "types 2 0 [\"Low Cut\", \"Low Shelf\", \"Notch\", \"High Shelf\", \"Bell\", \"High Cut\"]"},
         -1, 0, {}, "EQ Eight,Orvelline", "Band 8 of the EQ Eight on Bass: bell, -4 dB at 96 Hz.", 4,
         Resolve::putBack},
        {"three types only: 3 is kept in range",
         {"devices 2 [\"EQ Eight\", \"Orvelline\"]", "types 2 0 [\"Low Cut\", \"Notch\", \"High Cut\"]"}, -1, 0,
         {}, "EQ Eight,Orvelline", "Band 8 of the EQ Eight on Bass: bell, -4 dB at 96 Hz.", 2, Resolve::putBack},
        // An earlier track of the same name with an EQ Eight of its own: the
        // later track is the one, and so are its devices.
        {"same name twice", {"devices 0 [\"EQ Eight\", \"Orvelline\"]"}, 2, 2, {}, "Compressor,Utility,EQ Eight,Orvelline",
         "Added an EQ Eight before Orvelline on Bass; band 8: bell, -4 dB at 96 Hz.", 3, Resolve::putBack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        orvtest::LiveSide side;
        ASSERT_TRUE(side.live.ready);
        side.instance.p->setInstanceName("Bass");
        for (const auto& word : c.setup) ASSERT_EQ(side.live.say(word), "ok") << word;
        if (std::string(c.name) == "same name twice") {
            ASSERT_TRUE(side.command("set_track_name", object({{"track_index", 0}, {"name", "Bass"}})).ok);
        }
        warmUp(side);
        const auto before = side.live.dump();
        const auto polarityBefore = polarity(side);

        auto answers = side.call(object({{"action", "experiment"}, {"kind", "cut"}, {"hz", 96.4}}));
        runUntilAnswered(side, *answers);
        orvtest::pumpMessages(50);
        ASSERT_EQ(answers->size(), 1u);
        const auto& done = answers->front();
        SCOPED_TRACE(json(done).toStdString());
        EXPECT_EQ(keysOf(done), kStatusKeys);
        EXPECT_EQ(done["phase"].toString(), "done");
        EXPECT_EQ(done["ok"], juce::var(true));
        EXPECT_EQ((double)done["hz"], 96.4);
        EXPECT_EQ(done["detail"].toString(), c.detail);
        EXPECT_NEAR((double)done["before"], 3.0, 0.3);

        // What went to Live.
        EXPECT_EQ(side.count("load_device"), c.loadBefore >= 0 ? 1 : 0);
        for (const auto& sent : side.sent) {
            if (sent.type == "load_device") {
                EXPECT_EQ(json(sent.params),
                          json(object({{"track_index", 2}, {"name", "EQ Eight"}, {"before_device_index", c.loadBefore}})));
            }
        }
        std::vector<juce::var> writes;
        for (const auto& sent : side.sent)
            if (sent.type == "set_device_parameter") writes.push_back(sent.params);
        ASSERT_EQ(writes.size(), 5u);
        EXPECT_EQ(keysOf(writes[2]),
                  (std::vector<std::string>{"track_index", "device_index", "parameter", "value", "target_display"}));
        EXPECT_EQ((double)writes[2]["target_display"], 96.4);
        EXPECT_EQ((double)writes[2]["value"], 1.0);  // 96.4 within the parameter's range of 0..1
        EXPECT_EQ((int)writes[0]["device_index"], c.used);
        EXPECT_EQ((int)writes[0]["track_index"], 2);

        // What Live now holds.
        const auto after = side.live.dump();
        EXPECT_EQ(deviceNames(after, 2), c.devicesAfter);
        const auto band = band8(after, "2", c.used);
        EXPECT_EQ(band.at("8 Filter On A"), 1.0);
        EXPECT_EQ(band.at("8 Filter Type A"), c.filterType);
        EXPECT_EQ(band.at("8 Gain A"), -4.0);
        EXPECT_EQ(band.at("8 Resonance A"), 1.5);
        EXPECT_NEAR(10.0 * std::pow(2200.0, band.at("8 Frequency A")), 96.4, 0.5);
        for (int other : c.untouched) {
            EXPECT_EQ(band8(after, "2", other), band8(before, "2", other - (c.loadBefore >= 0 ? 1 : 0)));
        }
        if (std::string(c.name) == "same name twice") {
            EXPECT_EQ(band8(after, "0", 0), band8(before, "0", 0));
        }
        // The untouched band 8 as it was before the cut, on the device the cut used.
        const auto original = c.loadBefore >= 0 ? std::map<juce::String, double>{} : band8(before, "2", c.used);

        const size_t sentBefore = side.sent.size();
        if (c.resolve == Resolve::putBackFails) {
            ASSERT_EQ(side.live.say("devices 2 [\"Orvelline\"]"), "ok");
        }
        auto resolved = side.call(object({{"action", "experimentResolve"}, {"keep", c.resolve == Resolve::keep}}));
        orvtest::pumpMessages(10000, [&] { return !resolved->empty(); });
        ASSERT_EQ(resolved->size(), 1u);
        const auto& back = resolved->front();
        SCOPED_TRACE(json(back).toStdString());
        EXPECT_EQ(back["phase"].toString(), "idle");
        EXPECT_EQ(polarity(side).left, polarityBefore.left);
        if (c.resolve == Resolve::keep) {
            EXPECT_EQ(side.sent.size(), sentBefore);
            EXPECT_EQ(json(side.live.dump()), json(after));
            EXPECT_EQ(back["detail"].toString(), c.detail);
            continue;
        }
        // The answer waits for Live to have taken every write back.
        EXPECT_EQ(side.sent.size(), sentBefore + 5);
        EXPECT_EQ(resolved->repliesBefore.front(), side.replied.size());
        if (c.resolve == Resolve::putBackFails) {
            EXPECT_EQ(back["error"].toString(), "Device 2 does not exist on Bass");
            EXPECT_EQ(back["detail"].toString(), c.detail);
            continue;
        }
        EXPECT_EQ(back["error"].toString(), "");
        const auto restored = band8(side.live.dump(), "2", c.used);
        if (c.loadBefore < 0) {
            EXPECT_EQ(back["detail"].toString(), "Band 8 put back as it was.");
            expectSameBand(restored, original);
        } else {
            EXPECT_EQ(back["detail"].toString(),
                      "Band 8 put back. The EQ Eight that was added stays on the track, switched off in that band.");
            // The loaded EQ Eight's band 8 as it came from the browser.
            const auto fresh = band8(before, "1", 0);  // the Kick's EQ Eight, never changed
            expectSameBand(restored, fresh);
        }
    }
}

TEST(Experiment, CutThatLiveAppliesTooSlowlyIsPutBack) {
    orvtest::LiveSide side;
    ASSERT_TRUE(side.live.ready);
    side.instance.p->setInstanceName("Bass");
    ASSERT_EQ(side.live.say("devices 2 [\"EQ Eight\", \"Orvelline\"]"), "ok");
    warmUp(side);
    const auto before = side.live.dump();
    // Live's main thread now gets round to a script's request every 0.6 s.
    ASSERT_EQ(side.live.say("tick 600"), "ok");

    auto answers = side.call(object({{"action", "experiment"}, {"kind", "cut"}, {"hz", 120}}));
    for (int i = 0; i < 200 && side.experiment.getState().phase != orvelline::live::applying; ++i)
        side.playAndTick(lowSine, 0);
    ASSERT_EQ(side.experiment.getState().phase, orvelline::live::applying);
    const auto applyingSince = side.experiment.getState().phaseStartMs;

    // The clock stands while four of the five writes land; then 10 s pass.
    orvtest::pumpMessages(20000, [&] { return side.replies("set_device_parameter") == 4; });
    ASSERT_EQ(side.replies("set_device_parameter"), 4);
    side.clock = applyingSince + 10000 - 33;
    side.tick(side.engineMeters(), 0);
    EXPECT_TRUE(answers->empty());  // 10 s exactly: still waiting
    side.tick(side.engineMeters(), 0);
    EXPECT_EQ(side.traceLog.back().fromFirstOccurrenceOf(" ", false, false),
              "experiment cut failed: Live did not apply the change in time.");

    // The fifth write and the five that put band 8 back, then the answer.
    orvtest::pumpMessages(20000, [&] { return !answers->empty(); });
    ASSERT_EQ(answers->size(), 1u);
    const auto& failed = answers->front();
    SCOPED_TRACE(json(failed).toStdString());
    EXPECT_EQ(failed["phase"].toString(), "idle");
    EXPECT_EQ(failed["ok"], juce::var(false));
    EXPECT_EQ(failed["error"].toString(), "Live did not apply the change in time.");
    EXPECT_EQ(failed["detail"].toString(), "Band 8 put back as it was.");
    EXPECT_EQ(side.replies("set_device_parameter"), 10);
    ASSERT_EQ(side.live.say("tick 10"), "ok");
    expectSameBand(band8(side.live.dump(), "2", 0), band8(before, "2", 0));
}

TEST(Experiment, ResolveWhileACutIsBeingWrittenPutsBandEightBack) {
    orvtest::LiveSide side;
    ASSERT_TRUE(side.live.ready);
    side.instance.p->setInstanceName("Bass");
    ASSERT_EQ(side.live.say("devices 2 [\"EQ Eight\", \"Orvelline\"]"), "ok");
    warmUp(side);
    const auto before = side.live.dump();
    ASSERT_EQ(side.live.say("tick 300"), "ok");

    auto answers = side.call(object({{"action", "experiment"}, {"kind", "cut"}, {"hz", 70}}));
    for (int i = 0; i < 200 && side.experiment.getState().phase != orvelline::live::applying; ++i)
        side.playAndTick(lowSine, 0);
    orvtest::pumpMessages(20000, [&] { return side.replies("set_device_parameter") == 2; });
    ASSERT_EQ(side.replies("set_device_parameter"), 2);

    // The run's own call is answered at once with the idle status; the
    // resolve itself once band 8 is back.
    auto resolved = side.call(object({{"action", "experimentResolve"}, {"keep", false}}));
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_EQ(answers->front()["phase"].toString(), "idle");
    EXPECT_TRUE(resolved->empty());
    orvtest::pumpMessages(20000, [&] { return !resolved->empty(); });
    ASSERT_EQ(resolved->size(), 1u);
    EXPECT_EQ(resolved->front()["phase"].toString(), "idle");
    EXPECT_EQ(resolved->front()["detail"].toString(), "Band 8 put back as it was.");
    EXPECT_EQ(side.replies("set_device_parameter"), 10);
    for (int i = 0; i < 100; ++i) side.tick(side.engineMeters(), 0);
    EXPECT_EQ(answers->size(), 1u);
    ASSERT_EQ(side.live.say("tick 10"), "ok");
    expectSameBand(band8(side.live.dump(), "2", 0), band8(before, "2", 0));
}
