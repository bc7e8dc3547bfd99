// The meters event as the editor builds it every tick: its 39 keys in order
// and their kinds, the reference source, the waveform window (milliseconds,
// beats, bars, the anchor on a logged beat) and the Base64 arrays. The Python
// test (test_meters_event.py) decodes whole events with its own reader.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "editor/MetersEvent.h"
#include "tests/support/var_helpers.h"

namespace {

using orvtest::keysOf;

using orvelline::MetersEventInputs;

struct Engine {
    AnalysisEngine* e;
    explicit Engine(float sr = 48000.0f) : e(engine_create(sr, 512)) {}
    ~Engine() { engine_destroy(e); }
    // Frames of a ramp (and, with a reference, its negative) through the engine.
    void feed(size_t frames, bool withReference = false) {
        std::vector<float> l(512), r(512), rl(512), rr(512);
        size_t done = 0;
        while (done < frames) {
            const size_t n = std::min<size_t>(512, frames - done);
            for (size_t i = 0; i < n; ++i) {
                const float v = 0.5f * std::sin(0.001f * float(done + i));
                l[i] = v, r[i] = -v, rl[i] = 0.25f * v, rr[i] = 0.5f * v;
            }
            engine_process(e, l.data(), r.data(), withReference ? rl.data() : nullptr,
                           withReference ? rr.data() : nullptr, n);
            done += n;
        }
    }
};

struct Built {
    std::vector<float> scope = std::vector<float>(1024), wave = std::vector<float>(2400),
                       waveRef = std::vector<float>(2400);
    juce::var event;
    explicit Built(const MetersEventInputs& in) {
        event = orvelline::buildMetersEvent(in, {scope.data(), wave.data(), waveRef.data()});
    }
    juce::var operator[](const char* key) const { return event[juce::Identifier(key)]; }
};

TEST(MetersEvent, AllKeysInOrderWithTheirKinds) {
    Engine engine;
    engine.feed(4096, true);
    MetersEventInputs in;
    in.engine = engine.e;
    engine_read_meters(engine.e, &in.meters);
    in.meters.clips = 3.9f;
    in.refActive = true;
    in.sampleRate = 48000.0;
    in.transport = {true, 120.0, 8.5, 8.0, 0, 8};
    in.refPeer = "Bass";
    in.hostMs = 1.5, in.hostMetersMs = 0.25, in.hostSpectrumMs = 0.75, in.hostPeersMs = 0.125;
    const Built b(in);

    enum K { N, B, S, A, O, I };
    const std::vector<std::pair<std::string, K>> shape = {
        {"rmsL", N},        {"rmsR", N},          {"peakL", N},      {"peakR", N},
        {"corr", N},        {"refActive", B},     {"refRms", N},     {"refPeak", N},
        {"refCorr", N},     {"matchGain", N},     {"refLowCorr", N}, {"refLowSum", N},
        {"refLowBandSum", A}, {"refLowBandLevel", A}, {"harshCrest", A}, {"harshLevel", A},
        {"refSource", S},   {"refPeer", S},       {"refSnapshot", S}, {"truePeakL", N},
        {"truePeakR", N},   {"maxTruePeak", N},   {"clips", I},      {"lufsM", N},
        {"lufsS", N},       {"lufsI", N},         {"lra", N},        {"maxM", N},
        {"maxS", N},        {"scope", S},         {"wave", S},       {"waveRef", S},
        {"hostMs", N},      {"hostBreakdown", O}, {"transport", O},  {"waveMs", N},
        {"waveBeats", N},   {"waveAnchored", B},  {"waveEnvelope", B}};
    ASSERT_EQ(shape.size(), 39u);
    std::vector<std::string> expected;
    for (const auto& [k, kind] : shape) expected.push_back(k);
    ASSERT_EQ(keysOf(b.event), expected);
    for (const auto& [k, kind] : shape) {
        const auto v = b[k.c_str()];
        SCOPED_TRACE(k);
        switch (kind) {
            case N: EXPECT_TRUE(v.isDouble()); break;
            case B: EXPECT_TRUE(v.isBool()); break;
            case S: EXPECT_TRUE(v.isString()); break;
            case A: EXPECT_TRUE(v.isArray()); break;
            case O: EXPECT_TRUE(v.isObject()); break;
            case I: EXPECT_TRUE(v.isInt()); break;
        }
    }
    EXPECT_EQ(b["refLowBandSum"].size(), 3);
    EXPECT_EQ(b["harshCrest"].size(), 2);
    EXPECT_EQ(int(b["clips"]), 3);
    EXPECT_EQ(double(b["rmsL"]), double(in.meters.rmsL));
    EXPECT_EQ(keysOf(b["hostBreakdown"]), (std::vector<std::string>{"meters", "spectrum", "peers"}));
    EXPECT_EQ(double(b["hostMs"]), 1.5);
    EXPECT_EQ(double(b["hostBreakdown"]["meters"]), 0.25);
    EXPECT_EQ(double(b["hostBreakdown"]["spectrum"]), 0.75);
    EXPECT_EQ(double(b["hostBreakdown"]["peers"]), 0.125);
    EXPECT_EQ(keysOf(b["transport"]),
              (std::vector<std::string>{"playing", "bpm", "ppq", "barStart", "sigNum", "sigDen"}));
    EXPECT_TRUE(b["transport"]["playing"].isBool());
    EXPECT_EQ(double(b["transport"]["ppq"]), 8.5);
    EXPECT_EQ(double(b["transport"]["barStart"]), 8.0);
    EXPECT_TRUE(b["transport"]["sigNum"].isInt());
    EXPECT_EQ(int(b["transport"]["sigNum"]), 1) << "a signature of 0 is raised to 1";
    EXPECT_EQ(int(b["transport"]["sigDen"]), 8);
    EXPECT_EQ(b["refPeer"].toString(), "Bass");
    // 512 scope frames: 4096 bytes as Base64.
    EXPECT_EQ(b["scope"].toString().length(), 5464);
    EXPECT_EQ(b["waveRef"].toString().length(), b["wave"].toString().length());
    EXPECT_NE(b["waveRef"].toString(), b["wave"].toString());
}

TEST(MetersEvent, ReferenceSourceAndTheSnapshotsFigures) {
    Engine engine;
    engine.feed(1024, true);
    struct Case {
        int32_t source;
        bool snapshotLoaded;
        const char* name;
    };
    const Case cases[] = {{0, false, "none"},     {1, false, "sidechain"}, {2, false, "peer"},
                          {0, true, "snapshot"},  {1, true, "sidechain"},  {2, true, "peer"},
                          {7, true, "none"},      {-1, false, "none"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MetersEventInputs in;
        in.engine = engine.e;
        engine_read_meters(engine.e, &in.meters);
        in.meters.refRms = 0.125f, in.meters.refPeak = 0.5f;
        in.referenceSource = c.source;
        in.snapshot = {c.snapshotLoaded, "Mix A", 0.0625, 0.75};
        const Built b(in);
        EXPECT_EQ(b["refSource"].toString(), c.name);
        const bool snap = std::string(c.name) == "snapshot";
        EXPECT_EQ(double(b["refRms"]), snap ? 0.0625 : 0.125);
        EXPECT_EQ(double(b["refPeak"]), snap ? 0.75 : 0.5);
        EXPECT_EQ(b["refSnapshot"].toString(), c.snapshotLoaded ? "Mix A" : "");
        EXPECT_EQ(b["waveRef"].toString(), "") << "no waveRef without refActive";
    }
}

TEST(MetersEvent, WithoutAnEngineTheArraysAreEmptyAndEveryKeyGoesOut) {
    MetersEventInputs in;
    const Built b(in);
    EXPECT_EQ(keysOf(b.event).size(), 39u);
    EXPECT_EQ(b["scope"].toString(), "");
    EXPECT_EQ(b["wave"].toString(), "");
    EXPECT_EQ(b["waveRef"].toString(), "");
}

TEST(MetersEvent, TheWindowInMillisecondsBeatsAndBars) {
    Engine engine;
    engine.feed(2048);
    struct Case {
        const char* what;
        double sr, bpm;
        int32_t sigNum, sigDen, windowMs;
        double beats, bars;
        double waveMs, waveBeats;
        bool envelope;
    };
    const Case cases[] = {
        {"default 100 ms", 48000, 120, 4, 4, 100, 0, 0, 100, 0, true},
        {"20 ms is 960 raw frames", 48000, 0, 4, 4, 20, 0, 0, 20, 0, false},
        {"one 4/4 bar at 120 bpm", 48000, 120, 4, 4, 100, 0, 1, 2000, 4, true},
        {"two 3/4 bars are six beats", 48000, 120, 3, 4, 100, 4, 2, 131072 * 1000.0 / 48000, 6, true},
        {"four beats", 48000, 120, 3, 4, 100, 4, 0, 2000, 4, true},
        {"a beat setting without tempo", 48000, 0, 4, 4, 250, 4, 1, 250, 0, true},
        {"6/8: eighth-note beats", 48000, 120, 6, 8, 100, 3, 0, 750, 3, true},
        {"beats capped at half the history", 96000, 60, 4, 4, 100, 64, 0, 131072 * 1000.0 / 96000, 64, true},
        {"ms capped at the history", 96000, 0, 4, 4, 5000, 0, 0, 262144 * 1000.0 / 96000, 0, true},
        {"a rate of 0 counts as 1000 Hz", 0, 0, 4, 4, 5, 0, 0, 5, 0, false},
        {"a NaN rate counts as 48000 Hz", std::nan(""), 120, 4, 4, 100, 1, 0, 500, 1, true},
        {"under 2 frames is 2", 0, 60000, 4, 4, 5, 0.001, 0, 2.0, 0.001, false},
        {"a numerator of 0 counts as 1", 48000, 120, 0, 4, 100, 0, 2, 1000, 2, true},
        {"a denominator of 0 counts as 1", 48000, 120, 1, 0, 100, 0.25, 0, 500, 0.25, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MetersEventInputs in;
        in.engine = engine.e;
        in.sampleRate = c.sr;
        in.transport = {true, c.bpm, 0.0, 0.0, c.sigNum, c.sigDen};
        in.scope = {c.windowMs, false, c.beats, c.bars, 1};
        const Built b(in);
        EXPECT_NEAR(double(b["waveMs"]), c.waveMs, 1e-9);
        EXPECT_EQ(double(b["waveBeats"]), c.waveBeats);
        EXPECT_EQ(bool(b["waveEnvelope"]), c.envelope);
        EXPECT_FALSE(bool(b["waveAnchored"])) << "nothing logged";
    }
}

// A beat log with entries placed relative to the engine's write position.
struct AnchorTest : ::testing::Test {
    Engine engine;
    BeatPositionLog log;
    int64_t write = 0;
    void SetUp() override {
        engine.feed(300000);
        write = static_cast<int64_t>(engine_write_position(engine.e));
    }
    int64_t ago(int64_t frames) const { return ((write - frames) % 524288 + 524288) % 524288; }
    // 4/4 at 120 bpm, one beat: 24,000 frames at 48 kHz.
    Built build(int32_t anchorBeat, int32_t sigNum = 4) {
        MetersEventInputs in;
        in.engine = engine.e;
        in.sampleRate = 48000.0;
        in.transport = {true, 120.0, 0.0, 0.0, sigNum, 4};
        in.scope = {100, true, 1.0, 0.0, anchorBeat};
        in.beatLog = &log;
        return Built(in);
    }
    std::vector<float> waveAt(int64_t start, size_t span = 24000) {
        std::vector<float> w(2400);
        const size_t n = engine_wave_at(engine.e, w.data(), nullptr, 1200, span, static_cast<int32_t>(start));
        w.resize(n * 2);
        return w;
    }
};

TEST_F(AnchorTest, AnchorBeatNWalksRowNMinusOne) {
    log.add(1, ago(30000));  // beat 2 of the bar
    auto b = build(2);
    EXPECT_TRUE(bool(b["waveAnchored"]));
    EXPECT_EQ(b["wave"].toString(), orvelline::floatsToBase64(waveAt(ago(30000)).data(), 1200 * 2));
    EXPECT_FALSE(bool(build(1)["waveAnchored"])) << "beat 1's row is empty";
    EXPECT_FALSE(bool(build(3)["waveAnchored"]));
}

TEST_F(AnchorTest, TheNewestEntryOldEnoughWinsAndTooOldOnesAreSkipped) {
    // Oldest first: too old (beyond capacity - span/4), fitting, fitting, too young.
    log.add(0, ago(262144 - 24000 / 4));
    log.add(0, ago(100000));
    log.add(0, ago(50000));
    log.add(0, ago(23999));
    const auto b = build(1);
    EXPECT_TRUE(bool(b["waveAnchored"]));
    EXPECT_EQ(b["wave"].toString(), orvelline::floatsToBase64(waveAt(ago(50000)).data(), 2400));

    log.clear();
    log.add(0, ago(262144 - 24000 / 4));
    log.add(0, ago(24000 - 1));
    EXPECT_FALSE(bool(build(1)["waveAnchored"]));
    log.add(0, ago(24000));
    EXPECT_TRUE(bool(build(1)["waveAnchored"])) << "exactly one span old fits";
}

TEST_F(AnchorTest, AnchorAboveTheSignatureUsesItsLastBeatAndBeat16StaysInTheLog) {
    log.add(2, ago(40000));
    EXPECT_TRUE(bool(build(4, 3)["waveAnchored"])) << "beat 4 of a 3/4 bar is beat 3";
    log.add(15, ago(40000));
    const auto b = build(16, 16);
    EXPECT_TRUE(bool(b["waveAnchored"]));
    EXPECT_EQ(b["wave"].toString(), orvelline::floatsToBase64(waveAt(ago(40000)).data(), 2400));
    log.clear();
    log.add(15, ago(40000));
    EXPECT_FALSE(bool(build(16, 15)["waveAnchored"])) << "beat 16 of a 15/4 bar is beat 15";
    log.add(14, ago(40000));
    EXPECT_TRUE(bool(build(16, 15)["waveAnchored"]));
}

TEST_F(AnchorTest, NoFittingBeatGivesTheNewestSpanWithoutTrigger) {
    log.add(0, ago(1000));
    const auto b = build(1);
    EXPECT_FALSE(bool(b["waveAnchored"]));
    std::vector<float> w(2400);
    const size_t n = engine_wave_triggered(engine.e, w.data(), nullptr, 1200, 24000, 0);
    EXPECT_EQ(b["wave"].toString(), orvelline::floatsToBase64(w.data(), n * 2));
    EXPECT_EQ(double(b["waveMs"]), 500.0);
}

TEST(MetersEvent, Base64IsStandardLittleEndianFloat32) {
    const float values[] = {1.0f, -2.0f, 0.5f};
    // 00 00 80 3F | 00 00 00 C0 | 00 00 00 3F
    EXPECT_EQ(orvelline::floatsToBase64(values, 3), "AACAPwAAAMAAAAA/");
    EXPECT_EQ(orvelline::floatsToBase64(values, 1), "AACAPw==");
    EXPECT_EQ(orvelline::floatsToBase64(values, 0), "");
}

}  // namespace
