// The processor runs headlessly: buses, the per-block flow into the engine,
// the host transport, the beat-position log and the reference choice.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "engine/src/engine_internal.h"
#include "processor/InstanceRegistry.h"
#include "processor/PluginProcessor.h"
#include "support/alloc_guard.h"

// Exact comparisons are intended: the values pass through unchanged.
#pragma GCC diagnostic ignored "-Wfloat-equal"

namespace {

constexpr int64_t kRing = 524288;

// A play head that answers whatever the test put into it.
struct ScriptedPlayHead : juce::AudioPlayHead {
    PositionInfo info;
    bool hasPosition = true;
    juce::Optional<PositionInfo> getPosition() const override {
        if (!hasPosition) return juce::nullopt;
        return info;
    }
};

using Layout = juce::AudioProcessor::BusesLayout;

Layout makeLayout(juce::AudioChannelSet main, juce::AudioChannelSet side) {
    Layout layout;
    layout.inputBuses.add(main);
    layout.inputBuses.add(side);
    layout.outputBuses.add(main);
    return layout;
}

// A processor with a play head, prepared for a rate and block length.
struct Rig {
    juce::ScopedJuceInitialiser_GUI juce;
    OrvellineAudioProcessor p;
    ScriptedPlayHead head;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    explicit Rig(double sampleRate = 48000.0, int block = 512,
                 Layout layout = makeLayout(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())) {
        EXPECT_TRUE(p.setBusesLayout(layout));
        p.setRateAndBufferSizeDetails(sampleRate, block);
        p.prepareToPlay(sampleRate, block);
        p.setPlayHead(&head);
        buffer.setSize(std::max(p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), block);
        buffer.clear();
    }

    void process(int n) {
        buffer.setSize(buffer.getNumChannels(), n, true, true, true);
        p.processBlock(buffer, midi);
    }

    AnalysisEngine& engine() { return *p.getEngine(); }
    float ringA(int64_t frame, int ch) { return engine().ringA.samples[2 * frame + ch].load(); }
    float ringB(int64_t frame, int ch) { return engine().ringB.samples[2 * frame + ch].load(); }
};

// The frames of one beat row, oldest first, walking back from the newest.
std::vector<int64_t> rowFrames(const BeatPositionLog& log, int beat) {
    std::vector<int64_t> frames;
    int index = log.newest(beat);
    for (int i = 0; i < BeatPositionLog::kEntries; ++i) {
        const int64_t f = log.entry(beat, index);
        if (f < 0) break;
        frames.insert(frames.begin(), f);
        index = (index + BeatPositionLog::kEntries - 1) % BeatPositionLog::kEntries;
    }
    return frames;
}

// ---------------------------------------------------------------------------

TEST(Processor, BusesAndFixedAnswers) {
    juce::ScopedJuceInitialiser_GUI juce;
    OrvellineAudioProcessor p;
    ASSERT_EQ(p.getBusCount(true), 2);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getBus(true, 1)->getName(), "Reference");
    for (auto* bus : {p.getBus(true, 0), p.getBus(false, 0), p.getBus(true, 1)}) {
        EXPECT_EQ(bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE(bus->isEnabledByDefault());
    }
    EXPECT_NE(p.getEngine(), nullptr);
    EXPECT_EQ(p.getName(), "Orvelline");
    EXPECT_EQ(p.getProgramName(3), "Default");
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.referenceSource.load(), 0);
    EXPECT_EQ(p.peerSlot.load(), -1);
    EXPECT_EQ(p.parameters.state.getType().toString(), "OrvellineState");
    const auto t = p.hostTransport.load();
    EXPECT_FALSE(t.playing);
    EXPECT_EQ(t.sigNum, 4);
    EXPECT_EQ(t.sigDen, 4);
    for (int k = 0; k < BeatPositionLog::kBeats; ++k) EXPECT_TRUE(rowFrames(p.beatPositionLog, k).empty());
}

TEST(Processor, BusLayouts) {
    juce::ScopedJuceInitialiser_GUI juce;
    OrvellineAudioProcessor p;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto off = juce::AudioChannelSet::disabled();
    const auto quad = juce::AudioChannelSet::quadraphonic();
    struct Case {
        Layout layout;
        bool supported;
    };
    Layout stereoIntoMono = makeLayout(stereo, off);
    stereoIntoMono.outputBuses.getReference(0) = mono;
    const Case cases[] = {
        {makeLayout(stereo, stereo), true}, {makeLayout(stereo, mono), true}, {makeLayout(stereo, off), true},
        {makeLayout(mono, stereo), true},   {makeLayout(mono, off), true},    {makeLayout(quad, off), false},
        {makeLayout(stereo, quad), false},  {makeLayout(off, off), false},    {stereoIntoMono, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(p.checkBusesLayoutSupported(cases[i].layout), cases[i].supported) << "case " << i;
}

TEST(Processor, SendsAll35ValuesInTheFixedOrder) {
    juce::ScopedJuceInitialiser_GUI juce;
    OrvellineAudioProcessor p;
    auto set = [&](const char* id, float plain) {
        auto* param = p.parameters.getParameter(id);
        param->setValueNotifyingHost(param->convertTo0to1(plain));
    };
    set("output.gain", -24.0f);
    set("xover.gain.low", 24.0f);
    set("xover.gain.mid", -6.0f);
    set("hp.freq", 80.0f);
    set("band.q", 4.0f);
    set("band.gain", 12.0f);
    set("simulate", 7.0f);
    set("listen.air", 1.0f);
    set("trouble.4k", 1.0f);
    set("polarity.right", 1.0f);
    set("monitor", 2.0f);

    std::vector<std::pair<uint32_t, float>> sent;
    p.forEachEngineValue([&](uint32_t index, float value) { sent.emplace_back(index, value); });

    const uint32_t order[] = {0,  1,  2,  3,  4,  19, 20, 34, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30,
                              31, 32, 33, 5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18};
    ASSERT_EQ(sent.size(), 35u);
    for (size_t i = 0; i < 35; ++i) EXPECT_EQ(sent[i].first, order[i]) << "position " << i;

    std::map<uint32_t, float> value(sent.begin(), sent.end());
    EXPECT_NEAR(value[ENGINE_PARAM_OUTPUT_GAIN], std::pow(10.0, -1.2), 1e-6);
    EXPECT_NEAR(value[ENGINE_PARAM_XOVER_GAIN_LOW], std::pow(10.0, 1.2), 1e-4);
    EXPECT_NEAR(value[ENGINE_PARAM_XOVER_GAIN_MID], 0.501187, 1e-5);
    EXPECT_EQ(value[ENGINE_PARAM_XOVER_GAIN_HIGH], 1.0f);  // 0 dB
    EXPECT_NEAR(value[ENGINE_PARAM_HP_FREQ], 80.0f, 1e-3f);
    EXPECT_EQ(value[ENGINE_PARAM_LP_FREQ], 20000.0f);
    EXPECT_NEAR(value[ENGINE_PARAM_BAND_Q], 4.0f, 1e-5f);
    EXPECT_NEAR(value[ENGINE_PARAM_BAND_GAIN], 12.0f, 1e-5f);  // band gain stays in dB
    EXPECT_EQ(value[ENGINE_PARAM_SIMULATE], 7.0f);
    EXPECT_EQ(value[ENGINE_PARAM_LISTEN_AIR], 1.0f);
    EXPECT_EQ(value[ENGINE_PARAM_LISTEN_SUB], 0.0f);
    EXPECT_EQ(value[ENGINE_PARAM_TROUBLE_4K], 1.0f);
    EXPECT_EQ(value[ENGINE_PARAM_POLARITY_RIGHT], 1.0f);
    EXPECT_EQ(value[ENGINE_PARAM_MONITOR], 2.0f);
    EXPECT_NEAR(value[ENGINE_PARAM_XOVER_LOW], 300.0f, 1e-3f);

    // The block hands the same values to the engine.
    p.setRateAndBufferSizeDetails(48000.0, 64);
    p.prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(4, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    for (const auto& [index, v] : sent) EXPECT_EQ(p.getEngine()->params.target[index], v) << "index " << index;
}

// ---------------------------------------------------------------------------
// Host transport

TEST(ProcessorTransport, CopiesWhatThePositionCarriesAndKeepsTheRest) {
    Rig rig;
    auto& info = rig.head.info;
    info.setIsPlaying(true);
    info.setBpm(128.0);
    info.setPpqPosition(17.25);
    info.setPpqPositionOfLastBarStart(16.0);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{7, 8});
    rig.process(512);
    auto t = rig.p.hostTransport.load();
    EXPECT_TRUE(t.playing);
    EXPECT_EQ(t.bpm, 128.0);
    EXPECT_EQ(t.ppq, 17.25);
    EXPECT_EQ(t.barStartPpq, 16.0);
    EXPECT_EQ(t.sigNum, 7);
    EXPECT_EQ(t.sigDen, 8);

    // A position with only the playing flag leaves the other fields alone.
    info = {};
    info.setIsPlaying(false);
    rig.process(512);
    t = rig.p.hostTransport.load();
    EXPECT_FALSE(t.playing);
    EXPECT_EQ(t.bpm, 128.0);
    EXPECT_EQ(t.ppq, 17.25);
    EXPECT_EQ(t.sigNum, 7);

    // No position, or no play head at all: nothing changes.
    info.setIsPlaying(true);
    rig.head.hasPosition = false;
    rig.process(512);
    rig.p.setPlayHead(nullptr);
    rig.process(512);
    EXPECT_FALSE(rig.p.hostTransport.load().playing);
}

TEST(ProcessorTransport, ABarStartLaterThanThePositionIsTakenFromThePosition) {
    // Ardour 7.3's VST3 host reports the next bar's start at the start of a
    // roll; an earlier bar start is the host's, even one that is not a
    // multiple of the bar length.
    struct Case {
        double ppq, hostBarStart, expected;
        int num, den;
    };
    const Case cases[] = {{0.0, 4.0, 0.0, 4, 4},    {5.5, 8.0, 4.0, 4, 4},   {9.25, 12.0, 9.0, 6, 8},
                          {5.5, 4.0, 4.0, 4, 4},    {7.0, 5.0, 5.0, 4, 4},   {3.9999999, 4.0, 4.0, 4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ppq " << c.ppq << " bar start " << c.hostBarStart);
        Rig rig;
        auto& info = rig.head.info;
        info.setIsPlaying(true);
        info.setBpm(120.0);
        info.setPpqPosition(c.ppq);
        info.setPpqPositionOfLastBarStart(c.hostBarStart);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{c.num, c.den});
        rig.process(512);
        EXPECT_DOUBLE_EQ(rig.p.hostTransport.load().barStartPpq, c.expected);
    }
}

TEST(ProcessorTransport, UnusableHostValuesFallBackToDefaults) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double bpm, ppq, barStart;
        int num, den;
        bool beats;  // whether the block may still hold beats
    };
    // 3.3 quarter notes: no beat starts in a 512-sample block at 120 bpm.
    const Case cases[] = {
        {nan, 3.3, 0.0, 4, 4, false},     {inf, 3.3, 0.0, 4, 4, false},   {-120.0, 3.3, 0.0, 4, 4, false},
        {0.0, 3.3, 0.0, 4, 4, false},     {120.0, nan, 0.0, 4, 4, false}, {120.0, inf, 0.0, 4, 4, false},
        {120.0, -inf, nan, 4, 4, false},  {120.0, 3.3, inf, 0, 0, false}, {120.0, 3.3, 0.0, -3, -8, false},
        {120.0, 1e300, 0.0, 4, 4, false}, {120.0, 3.3, -1e300, 4, 4, false}, {1e-300, 3.3, 0.0, 4, 4, false},
        // Beats a few billionths of a quarter note long: at most 64 per block.
        {120.0, 3.3, 0.0, 1, 1 << 30, true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        Rig rig;
        auto& info = rig.head.info;
        info.setIsPlaying(true);
        info.setBpm(c.bpm);
        info.setPpqPosition(c.ppq);
        info.setPpqPositionOfLastBarStart(c.barStart);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{c.num, c.den});
        info.setTimeInSamples(1000);
        rig.process(512);
        const auto t = rig.p.hostTransport.load();
        EXPECT_EQ(t.bpm, std::isfinite(c.bpm) && c.bpm > 0 ? c.bpm : 0.0);
        EXPECT_EQ(t.ppq, std::isfinite(c.ppq) ? c.ppq : 0.0);
        EXPECT_EQ(t.barStartPpq, std::isfinite(c.barStart) ? c.barStart : 0.0);
        EXPECT_EQ(t.sigNum, c.num > 0 ? c.num : 4);
        EXPECT_EQ(t.sigDen, c.den > 0 ? c.den : 4);
        int logged = 0;
        for (int k = 0; k < BeatPositionLog::kBeats; ++k)
            logged += static_cast<int>(rowFrames(rig.p.beatPositionLog, k).size());
        if (c.beats)
            EXPECT_EQ(rowFrames(rig.p.beatPositionLog, 0), std::vector<int64_t>(8, 0));
        else
            EXPECT_EQ(logged, 0);
    }
}

// ---------------------------------------------------------------------------
// Beat-position log

struct BeatCase {
    const char* name;
    double bpm;
    int num, den;
    int block;
    int blocks;
    double barOffset = 0.0;    // quarter-note position of some bar start
    int engineAhead = 0;       // frames the engine wrote before the transport started
    int expectedRows = -1;     // rows that must hold beats (checked when >= 0)
    int64_t startSample = 0;   // timeline sample of the first block
};

class BeatLog : public ::testing::TestWithParam<BeatCase> {};

// The oracle: beat j of the timeline lies at sample j * beat length exactly;
// its row is its place in the bar, and a row keeps its 8 newest beats.
TEST_P(BeatLog, LogsEveryBeatAtItsRingFrame) {
    const auto& c = GetParam();
    Rig rig(48000.0, c.block);
    const double sr = 48000.0;
    const double qps = c.bpm / 60.0 / sr;
    const double beatLen = 4.0 / c.den;
    const double barLen = beatLen * c.num;

    rig.p.setPlayHead(nullptr);
    for (int done = 0; done < c.engineAhead; done += c.block) rig.process(c.block);
    const int64_t engineStart = static_cast<int64_t>(engine_write_position(&rig.engine()));
    rig.p.setPlayHead(&rig.head);

    auto& info = rig.head.info;
    for (int b = 0; b < c.blocks; ++b) {
        const int64_t sample = c.startSample + static_cast<int64_t>(b) * c.block;
        const double ppq = static_cast<double>(sample) * qps;
        info.setIsPlaying(true);
        info.setBpm(c.bpm);
        info.setPpqPosition(ppq);
        info.setPpqPositionOfLastBarStart(c.barOffset + std::floor((ppq - c.barOffset) / barLen) * barLen);
        info.setTimeSignature(juce::AudioPlayHead::TimeSignature{c.num, c.den});
        info.setTimeInSamples(sample);
        rig.process(c.block);
    }

    const int64_t total = static_cast<int64_t>(c.blocks) * c.block;
    const double samplesPerBeat = beatLen / qps;
    std::vector<std::vector<int64_t>> expected(BeatPositionLog::kBeats);
    std::vector<int> written(BeatPositionLog::kBeats, 0);
    for (int64_t j = 0; std::llround(j * samplesPerBeat) < c.startSample + total; ++j) {
        const int64_t at = std::llround(j * samplesPerBeat) - c.startSample;  // frames into the run
        if (at < 0) continue;
        const int64_t beatInBar = ((j - std::llround(c.barOffset / beatLen)) % c.num + c.num) % c.num;
        if (beatInBar >= BeatPositionLog::kBeats) continue;
        auto& row = expected[static_cast<size_t>(beatInBar)];
        row.push_back((engineStart + at) % kRing);
        if (row.size() > 8) row.erase(row.begin());
        ++written[static_cast<size_t>(beatInBar)];
    }
    int rowsUsed = 0;
    for (int k = 0; k < BeatPositionLog::kBeats; ++k) {
        EXPECT_EQ(rowFrames(rig.p.beatPositionLog, k), expected[static_cast<size_t>(k)]) << "row " << k;
        // The first entry of a row lands at position 1, the next at 2, ...
        EXPECT_EQ(rig.p.beatPositionLog.newest(k), written[static_cast<size_t>(k)] % 8) << "row " << k;
        rowsUsed += expected[static_cast<size_t>(k)].empty() ? 0 : 1;
    }
    if (c.expectedRows >= 0) {
        EXPECT_EQ(rowsUsed, c.expectedRows);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Timelines, BeatLog,
    ::testing::Values(
        // 120 bpm at 48 kHz: a quarter note every 24,000 samples, mid-block.
        BeatCase{"FourFour", 120.0, 4, 4, 512, 300, 0.0, 0, 4},
        // Blocks of 480: every beat lands exactly on a block start.
        BeatCase{"BeatAtBlockStart", 120.0, 4, 4, 480, 260, 0.0, 0, 4},
        // 5625 bpm: exactly one beat per 512-sample block, each at the next block's start.
        BeatCase{"BeatAtBlockEnd", 5625.0, 4, 4, 512, 40, 0.0, 0, 4},
        // Eighth-note beats of half a quarter note, rows 0..5.
        BeatCase{"SixEight", 120.0, 6, 8, 512, 200, 0.0, 0, 6},
        // Seventeen beats to the bar: the 17th is never logged.
        BeatCase{"SeventeenFour", 600.0, 17, 4, 512, 200, 0.0, 0, 16},
        // Ten bars: each row keeps only its 8 newest beats.
        BeatCase{"RowsKeepEightNewest", 960.0, 4, 4, 256, 200, 0.0, 0, 4},
        // A bar that starts on quarter note 2 (after a 2/4 bar): beat 2 is row 0.
        BeatCase{"BarStartOffTheGrid", 240.0, 4, 4, 512, 100, 2.0, 0, 4},
        // The engine's ring wraps 288 frames into a block whose beat is 500 frames in.
        BeatCase{"RingWraps", 120.0, 4, 4, 1000, 60, 0.0, 523776, 3, 23500}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(BeatLogCases, NothingIsLoggedWithoutAUsableTempoOrWhenStopped) {
    struct Case {
        const char* name;
        bool playing;
        bool hasBpm;
        double bpm;
        bool hasPpq;
    };
    const Case cases[] = {
        {"bpm 0", true, true, 0.0, true},
        {"no bpm", true, false, 0.0, true},
        {"no ppq", true, true, 120.0, false},
        {"stopped", false, true, 120.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(48000.0, 480);
        auto& info = rig.head.info;
        for (int b = 0; b < 200; ++b) {
            info = {};
            info.setIsPlaying(c.playing);
            if (c.hasBpm) info.setBpm(c.bpm);
            if (c.hasPpq) info.setPpqPosition(b * 480.0 / 24000.0);
            info.setPpqPositionOfLastBarStart(0.0);
            info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
            info.setTimeInSamples(b * 480);
            rig.process(480);
        }
        for (int k = 0; k < BeatPositionLog::kBeats; ++k)
            EXPECT_TRUE(rowFrames(rig.p.beatPositionLog, k).empty()) << "row " << k;
    }
}

TEST(BeatLogCases, BeatsAreLoggedWithoutATimeInSamples) {
    Rig rig(48000.0, 512);
    auto& info = rig.head.info;
    info.setIsPlaying(true);
    info.setBpm(120.0);
    info.setPpqPosition(0.99);  // the beat at quarter note 1 is 240 samples in
    info.setPpqPositionOfLastBarStart(0.0);
    info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
    ASSERT_FALSE(info.getTimeInSamples().hasValue());
    rig.process(512);
    EXPECT_EQ(rowFrames(rig.p.beatPositionLog, 1), std::vector<int64_t>{240});
}

// ---------------------------------------------------------------------------
// Reference and channels

TEST(ProcessorReference, SidechainFeedsTheReferenceWhenPresent) {
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    struct Case {
        const char* name;
        juce::AudioChannelSet side;
        int expectedSource;
    };
    const Case cases[] = {{"stereo sidechain", stereo, 1},
                          {"mono sidechain", mono, 1},
                          {"no sidechain", juce::AudioChannelSet::disabled(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(48000.0, 256, makeLayout(stereo, c.side));
        const int sideChannels = c.side.size();
        ASSERT_EQ(rig.buffer.getNumChannels(), 2 + sideChannels);
        for (int i = 0; i < 256; ++i) {
            rig.buffer.setSample(0, i, 0.25f);
            rig.buffer.setSample(1, i, -0.25f);
            for (int ch = 0; ch < sideChannels; ++ch) rig.buffer.setSample(2 + ch, i, 0.001f * i + 0.5f * ch);
        }
        rig.p.processBlock(rig.buffer, rig.midi);
        EXPECT_EQ(rig.p.referenceSource.load(), c.expectedSource);
        for (int i = 0; i < 256; i += 17) {
            const float refL = sideChannels > 0 ? 0.001f * i : 0.0f;
            const float refR = sideChannels > 1 ? 0.001f * i + 0.5f : refL;
            EXPECT_EQ(rig.ringB(i, 0), refL) << "frame " << i;
            EXPECT_EQ(rig.ringB(i, 1), refR) << "frame " << i;
        }
    }
}

TEST(ProcessorReference, ASidechainSilentForThreeSecondsIsNoReference) {
    // What an LV2 host feeds a side chain it leaves unconnected: silence.
    // After 3 s of it the engine gets no reference (and does none of its
    // reference work); the first sound brings the reference back at once.
    Rig rig(48000.0, 480);
    auto block = [&](float side) {
        for (int i = 0; i < 480; ++i)
            for (int ch = 0; ch < rig.buffer.getNumChannels(); ++ch)
                rig.buffer.setSample(ch, i, ch < 2 ? 0.25f : (i == 100 ? side : 0.0f));
        rig.p.processBlock(rig.buffer, rig.midi);
        return rig.p.referenceSource.load();
    };
    for (int b = 0; b < 299; ++b) ASSERT_EQ(block(0.0f), 1) << "block " << b;  // 2.99 s
    EXPECT_EQ(block(-0.0f), 0);  // 3 s: either sign of zero is silence
    VornMeters m{};
    engine_read_meters(rig.p.getEngine(), &m);
    EXPECT_EQ(m.refActive, 0.0f);
    EXPECT_EQ(block(0.0f), 0);
    EXPECT_EQ(block(1e-30f), 1);
    EXPECT_EQ(block(0.0f), 1);
}

TEST(Processor, TheDefaultProgramRestoresEveryParameter) {
    Rig rig;
    rig.p.setInstanceName("Kept");
    for (auto* param : rig.p.getParameters()) param->setValueNotifyingHost(param->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
    rig.p.setCurrentProgram(0);
    for (auto* param : rig.p.getParameters())
        EXPECT_FLOAT_EQ(param->getValue(), param->getDefaultValue()) << param->getName(64);
    EXPECT_EQ(rig.p.parameters.state.getProperty("instanceName").toString(), "Kept");
}

TEST(ProcessorReference, NoPeerMeansTheSidechainStays) {
    // The chosen peer is resolved (its slot and number match) but has
    // published fewer frames than this block holds: the sidechain stays the
    // reference until the peer has published enough.
    Rig rig(48000.0, 256);
    OrvellineAudioProcessor peer;
    peer.setRateAndBufferSizeDetails(48000.0, 128);
    peer.prepareToPlay(48000.0, 128);
    peer.setInstanceName("Short peer");
    rig.p.setReferencePeer("Short peer");
    ASSERT_EQ(rig.p.peerSlot.load(), peer.registrySlot);
    ASSERT_EQ(rig.p.peerNumber.load(), InstanceRegistry::instance().slotNumber(peer.registrySlot));

    juce::AudioBuffer<float> peerBuffer(2, 128);
    juce::MidiBuffer midi;
    auto publishPeer = [&] {
        for (int i = 0; i < 128; ++i) peerBuffer.setSample(0, i, 0.5f), peerBuffer.setSample(1, i, -0.5f);
        peer.processBlock(peerBuffer, midi);
    };
    auto oneBlock = [&] {
        for (int i = 0; i < 256; ++i) {
            rig.buffer.setSample(0, i, 0.1f);
            rig.buffer.setSample(1, i, 0.1f);
            rig.buffer.setSample(2, i, 0.25f);
            rig.buffer.setSample(3, i, -0.25f);
        }
        rig.p.processBlock(rig.buffer, rig.midi);
    };
    const auto start = static_cast<int64_t>(engine_write_position(&rig.engine()));
    publishPeer();  // 128 frames
    oneBlock();
    EXPECT_EQ(rig.p.referenceSource.load(), 1);
    EXPECT_EQ(rig.ringB(start, 0), 0.25f);
    EXPECT_EQ(rig.ringB(start, 1), -0.25f);

    publishPeer();  // 256 frames: now the peer feeds the reference
    oneBlock();
    EXPECT_EQ(rig.p.referenceSource.load(), 2);
    EXPECT_EQ(rig.ringB(start + 256, 0), 0.5f);
    EXPECT_EQ(rig.ringB(start + 256, 1), -0.5f);
}

TEST(ProcessorChannels, MonoBusGivesTheEngineACopyOfLeftAsRight) {
    const auto mono = juce::AudioChannelSet::mono();
    for (int block : {256, 512}) {  // 512 is longer than prepared: left goes as both channels
        SCOPED_TRACE(block);
        Rig rig(48000.0, 256, makeLayout(mono, juce::AudioChannelSet::disabled()));
        ASSERT_EQ(rig.buffer.getNumChannels(), 1);
        rig.buffer.setSize(1, block);
        for (int i = 0; i < block; ++i) rig.buffer.setSample(0, i, std::sin(0.05f * i) * 0.5f);
        rig.p.processBlock(rig.buffer, rig.midi);
        EXPECT_EQ(engine_write_position(&rig.engine()), static_cast<uint64_t>(block));
        bool anyNonZero = false;
        for (int i = 0; i < block; ++i) {
            ASSERT_EQ(rig.ringA(i, 0), rig.ringA(i, 1)) << "frame " << i;
            ASSERT_EQ(rig.ringA(i, 0), rig.buffer.getSample(0, i)) << "frame " << i;  // left reaches the output
            anyNonZero = anyNonZero || rig.ringA(i, 0) != 0.0f;
        }
        EXPECT_TRUE(anyNonZero);
        EXPECT_EQ(rig.p.referenceSource.load(), 0);
    }
}

TEST(ProcessorChannels, MonoBusWithMonoSidechain) {
    const auto mono = juce::AudioChannelSet::mono();
    Rig rig(48000.0, 128, makeLayout(mono, mono));
    ASSERT_EQ(rig.buffer.getNumChannels(), 2);
    for (int i = 0; i < 128; ++i) {
        rig.buffer.setSample(0, i, 0.3f);
        rig.buffer.setSample(1, i, -0.002f * i);
    }
    rig.p.processBlock(rig.buffer, rig.midi);
    EXPECT_EQ(rig.p.referenceSource.load(), 1);
    EXPECT_EQ(rig.ringB(100, 0), -0.2f);
    EXPECT_EQ(rig.ringB(100, 1), -0.2f);
    EXPECT_EQ(rig.ringA(100, 0), rig.ringA(100, 1));
}

TEST(ProcessorChannels, EmptyBlocksAndUnusedOutputs) {
    Rig rig(48000.0, 256);
    rig.process(0);
    EXPECT_EQ(engine_write_position(&rig.engine()), 0u);
    juce::AudioBuffer<float> none(0, 256);
    rig.p.processBlock(none, rig.midi);
    EXPECT_EQ(engine_write_position(&rig.engine()), 0u);
}

// The standalone's feedback guard: the input is analysed and published, the
// output is silent; without the guard the block passes through.
TEST(ProcessorChannels, FeedbackGuardSilencesOnlyTheOutput) {
    for (bool muted : {true, false}) {
        SCOPED_TRACE(muted);
        Rig rig(48000.0, 256, makeLayout(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled()));
        rig.p.outputMuted.store(muted);
        std::vector<float> input(256 * 8);
        for (size_t i = 0; i < input.size(); ++i) input[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        for (int block = 0; block < 8; ++block) {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i) rig.buffer.setSample(ch, i, input[static_cast<size_t>(block * 256 + i)]);
            rig.p.processBlock(rig.buffer, rig.midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ(rig.buffer.getSample(ch, i), muted ? 0.0f : input[static_cast<size_t>(block * 256 + i)]);
        }
        for (int i = 0; i < 256 * 8; i += 37) ASSERT_EQ(rig.ringA(i, 0), input[static_cast<size_t>(i)]) << i;
        VornMeters m{};
        engine_read_meters(&rig.engine(), &m);
        double meanSquare = 0.0;  // smoothed per block with a 0.3 s weight
        for (int block = 0; block < 8; ++block) {
            double sum = 0.0;
            for (int i = 0; i < 256; ++i) sum += std::pow(input[static_cast<size_t>(block * 256 + i)], 2.0);
            meanSquare += 256.0 / (0.3 * 48000.0) * (sum / 256.0 - meanSquare);
        }
        EXPECT_NEAR(m.rmsL, std::sqrt(meanSquare), 1e-4) << "the input is measured";
        float published[256];
        float publishedR[256];
        ASSERT_TRUE(InstanceRegistry::instance().readPeerAudio(rig.p.registrySlot, published, publishedR, 256, -1, -1));
        EXPECT_EQ(published[255], input.back()) << "the processed audio reaches the registry";
    }
}

// ---------------------------------------------------------------------------
// Real-time behaviour

TEST(ProcessorRealtime, BlocksAllocateNothing) {
    if (!orvtest::allocGuardAvailable()) GTEST_SKIP() << "allocation counting unavailable in this build";
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    for (const auto& layout : {makeLayout(stereo, stereo), makeLayout(mono, mono), makeLayout(mono, {})}) {
        Rig rig(44100.0, 512, layout);
        // Another instance whose audio this one takes as its reference.
        Rig peer(44100.0, 512, layout);
        peer.p.setPlayHead(nullptr);
        peer.p.processBlock(peer.buffer, peer.midi);
        rig.p.setReferencePeer(InstanceRegistry::instance().slotName(peer.p.registrySlot));
        ASSERT_EQ(rig.p.peerSlot.load(), peer.p.registrySlot);
        auto& info = rig.head.info;
        for (int i = 0; i < rig.buffer.getNumChannels(); ++i)
            for (int s = 0; s < 512; ++s) rig.buffer.setSample(i, s, std::sin(0.01f * s + i));
        orvtest::AllocGuard guard;
        for (int b = 0; b < 400; ++b) {
            peer.p.processBlock(peer.buffer, peer.midi);
            info.setIsPlaying(true);
            info.setBpm(174.0);
            info.setPpqPosition(b * 512 * 174.0 / 60.0 / 44100.0);
            info.setPpqPositionOfLastBarStart(0.0);
            info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
            info.setTimeInSamples(b * 512);
            rig.p.processBlock(rig.buffer, rig.midi);
        }
        EXPECT_EQ(guard.allocations(), 0u);
        EXPECT_EQ(guard.frees(), 0u);
        EXPECT_FALSE(rowFrames(rig.p.beatPositionLog, 0).empty());
        EXPECT_EQ(rig.p.referenceSource.load(), 2);
    }
}

// The message thread reads the transport and the beat log while the audio
// thread writes them; every value read must be one that was written.
TEST(ProcessorRealtime, ReadersSeeWholeValuesWhileBlocksRun) {
    Rig rig(48000.0, 64);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        auto& info = rig.head.info;
        for (int b = 0; b < 20000; ++b) {
            const bool fast = (b & 1) != 0;
            info.setIsPlaying(true);
            info.setBpm(fast ? 1.0e6 / 3.0 : 12000.0);
            info.setPpqPosition(fast ? 1.0 / 3.0 + b : 0.125 * b);
            info.setPpqPositionOfLastBarStart(fast ? 1.0 / 7.0 : 0.0);  // never after the position
            info.setTimeSignature(juce::AudioPlayHead::TimeSignature{fast ? 7 : 3, fast ? 16 : 4});
            info.setTimeInSamples(b * 64);
            rig.p.processBlock(rig.buffer, rig.midi);
        }
        stop = true;
    });
    int64_t reads = 0;
    while (!stop) {
        const auto t = rig.p.hostTransport.load();
        ASSERT_TRUE(t.bpm == 0.0 || t.bpm == 12000.0 || t.bpm == 1.0e6 / 3.0) << t.bpm;
        ASSERT_TRUE(t.barStartPpq == 0.0 || t.barStartPpq == 1.0 / 7.0) << t.barStartPpq;
        ASSERT_TRUE(t.sigNum == 3 || t.sigNum == 4 || t.sigNum == 7);
        ASSERT_TRUE(t.sigDen == 4 || t.sigDen == 16);
        for (int k = 0; k < BeatPositionLog::kBeats; ++k) {
            const int w = rig.p.beatPositionLog.newest(k);
            ASSERT_TRUE(w >= 0 && w < BeatPositionLog::kEntries);
            const int64_t f = rig.p.beatPositionLog.entry(k, w);
            ASSERT_TRUE(f >= -1 && f < kRing) << f;
        }
        ASSERT_LE(rig.p.referenceSource.load(), 2);
        ++reads;
    }
    audio.join();
    EXPECT_GT(reads, 0);
}

}  // namespace
