// The engine's flat interface: handle lifecycle, null handles, parameter
// clamps and smoothing, the meter record's start values and the meter reset.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "engine/src/engine_internal.h"
#include "engine_test_util.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using enginetest::EnginePtr;

EnginePtr make(float sr = 48000.0f) { return EnginePtr(engine_create(sr, 512)); }

VornMeters meters(const AnalysisEngine* e) {
    VornMeters m;
    std::fill_n(reinterpret_cast<float*>(&m), ENGINE_METER_COUNT, 12345.0f);
    engine_read_meters(e, &m);
    return m;
}

void process(AnalysisEngine* e, std::vector<float> l, std::vector<float> r, bool withRef = false) {
    std::vector<float> rl(l.size(), 0.25f), rr(l.size(), -0.25f);
    engine_process(e, l.data(), r.data(), withRef ? rl.data() : nullptr, withRef ? rr.data() : nullptr,
                   l.size());
}

TEST(EngineLifecycle, SampleRateClamp) {
    struct Case { float given, expected; } cases[] = {
        {0.0f, 48000.0f}, {kNaN, 48000.0f}, {1000.0f, 48000.0f}, {-44100.0f, 48000.0f},
        {kInf, 48000.0f}, {1000.5f, 1000.5f}, {44100.0f, 44100.0f}, {96000.0f, 96000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        auto e = make(c.given);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(engine_sample_rate(e.get()), c.expected);
        EXPECT_EQ(e->loudnessStepLength, std::lround(0.1 * c.expected));
        auto p = make(44100.0f);
        engine_prepare(p.get(), c.given, 512);
        EXPECT_EQ(engine_sample_rate(p.get()), c.expected);
    }
    EXPECT_EQ(engine_sample_rate(nullptr), 48000.0f);
}

TEST(EngineLifecycle, NullHandlesDoNothing) {
    float buf[16] = {};
    VornMeters m{};
    m.lufsI = 7.0f;
    engine_destroy(nullptr);
    engine_prepare(nullptr, 44100.0f, 64);
    engine_reset(nullptr);
    engine_process(nullptr, buf, buf, buf, buf, 8);
    engine_set_param(nullptr, 0, 100.0f);
    engine_read_meters(nullptr, &m);
    engine_request_meter_reset(nullptr);
    EXPECT_EQ(m.lufsI, 7.0f);
    EXPECT_EQ(engine_write_position(nullptr), 0u);
    EXPECT_EQ(engine_copy_history(nullptr, buf, 8), 0u);
    EXPECT_EQ(engine_wave_triggered(nullptr, buf, buf, 8, 8, 1), 0u);
    EXPECT_EQ(engine_wave_at(nullptr, buf, buf, 8, 8, 0), 0u);
    EXPECT_EQ(engine_history_capacity(), 262144u);

    auto e = make();
    engine_read_meters(e.get(), nullptr);  // no record: nothing happens
    engine_process(e.get(), nullptr, buf, nullptr, nullptr, 8);
    engine_process(e.get(), buf, nullptr, nullptr, nullptr, 8);
    engine_process(e.get(), buf, buf, nullptr, nullptr, 0);
    EXPECT_EQ(engine_write_position(e.get()), 0u);
    EXPECT_EQ(engine_copy_history(e.get(), nullptr, 8), 0u);
    EXPECT_EQ(engine_copy_history(e.get(), buf, 0), 0u);
}

TEST(EngineLifecycle, CreateColumnOfTheMeterRecord) {
    auto e = make();
    const VornMeters m = meters(e.get());
    const float* v = reinterpret_cast<const float*>(&m);
    for (int i = 0; i < ENGINE_METER_COUNT; ++i) {
        float expected = 0.0f;
        if (i == 19 || i == 20 || i == 26 || i == 27 || i == 28 || i == 30 || i == 31) expected = -100.0f;
        if (i == 21) expected = 1.0f;
        EXPECT_EQ(v[i], expected) << "meter " << i;
    }
}

TEST(EngineLifecycle, ResetKeepsRingsAndTargets) {
    auto e = make();
    engine_set_param(e.get(), ENGINE_PARAM_HP_FREQ, 500.0f);
    process(e.get(), {0.5f, -0.5f, 0.25f}, {0.1f, 0.2f, 0.3f}, true);
    EXPECT_EQ(meters(e.get()).refActive, 1.0f);
    e->published.set(orv::M_REF_LOW_BAND_SUM0, 3.0f);  // kept by prepare and reset
    float before[6];  // the high-pass has shaped what the ring holds
    ASSERT_EQ(engine_copy_history(e.get(), before, 3), 3u);
    engine_reset(e.get());
    EXPECT_EQ(engine_write_position(e.get()), 3u);
    float hist[6];
    ASSERT_EQ(engine_copy_history(e.get(), hist, 3), 3u);
    EXPECT_EQ(std::vector<float>(hist, hist + 6), std::vector<float>(before, before + 6));
    const VornMeters m = meters(e.get());
    EXPECT_EQ(m.matchGain, 1.0f);
    EXPECT_EQ(m.lufsM, -100.0f);
    EXPECT_EQ(m.refActive, 0.0f);
    EXPECT_EQ(m.refLowBandSum[0], 3.0f);
    // the target survives and the smoothed value is snapped to it
    EXPECT_EQ(e->params.target[ENGINE_PARAM_HP_FREQ], 500.0f);
    EXPECT_EQ(e->params.current[ENGINE_PARAM_HP_FREQ], 500.0f);
    engine_prepare(e.get(), 96000.0f, 512);
    EXPECT_EQ(meters(e.get()).refLowBandSum[0], 3.0f);
    EXPECT_EQ(engine_write_position(e.get()), 3u);
}

TEST(EngineParams, ClampsAndRounding) {
    struct Case { float sr; uint32_t index; float value; float stored; } cases[] = {
        {48000, ENGINE_PARAM_BAND_MODE, 2.5f, 3},     // halves round away from zero
        {48000, ENGINE_PARAM_BAND_MODE, 2.49f, 2},
        {48000, ENGINE_PARAM_BAND_MODE, -0.4f, 0},
        {48000, ENGINE_PARAM_BAND_MODE, 9.0f, 4},
        {48000, ENGINE_PARAM_MONITOR, -3.0f, 0},
        {48000, ENGINE_PARAM_MONITOR, 3.5f, 3},
        {48000, ENGINE_PARAM_SIMULATE, 12.0f, 10},
        {48000, ENGINE_PARAM_SIMULATE, 0.5f, 1},
        {44100, ENGINE_PARAM_LP_FREQ, 30000.0f, 21609.0f},
        {32000, ENGINE_PARAM_LP_FREQ, 30000.0f, 20000.0f},
        {48000, ENGINE_PARAM_LP_FREQ, 2.0f, 10.0f},
        {48000, ENGINE_PARAM_HP_FREQ, 5.0f, 10.0f},
        {48000, ENGINE_PARAM_HP_FREQ, 30000.0f, 23520.0f},
        {44100, ENGINE_PARAM_BAND_FREQ, 1e9f, 21609.0f},
        {48000, ENGINE_PARAM_BAND_Q, 0.0f, 0.1f},
        {48000, ENGINE_PARAM_BAND_Q, 100.0f, 40.0f},
        {48000, ENGINE_PARAM_OUTPUT_GAIN, 20.0f, 16.0f},
        {48000, ENGINE_PARAM_OUTPUT_GAIN, -1.0f, 0.0f},
        {48000, ENGINE_PARAM_XOVER_LOW, 5.0f, 20.0f},
        {96000, ENGINE_PARAM_XOVER_HIGH, 60000.0f, 47040.0f},
        {48000, ENGINE_PARAM_XOVER_GAIN_MID, 17.0f, 16.0f},
        {48000, ENGINE_PARAM_BAND_GAIN, -3.0f, 0.0f},
        {48000, ENGINE_PARAM_BAND_GAIN, 30.0f, 24.0f},
        {48000, ENGINE_PARAM_POLARITY_LEFT, 0.5f, 1.0f},
        {48000, ENGINE_PARAM_POLARITY_LEFT, 0.49f, 0.0f},
        {48000, ENGINE_PARAM_TROUBLE_CUT, 7.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sr " << c.sr << " index " << c.index << " value " << c.value);
        auto e = make(c.sr);
        engine_set_param(e.get(), c.index, c.value);
        EXPECT_FLOAT_EQ(e->params.target[c.index], c.stored);
    }
}

TEST(EngineParams, InitialValues) {
    auto e = make();
    const float expected[ENGINE_PARAM_COUNT] = {10, 20000, 0, 1000, 2, 0, 0, 0, 1, 300, 4160, 0, 1, 1, 1, 0, 0, 0,
                                                0,  9,     0, 0,    0, 0, 0, 0, 0, 0,   0,    0, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < ENGINE_PARAM_COUNT; ++i) {
        EXPECT_EQ(e->params.target[i], expected[i]) << "index " << i;
        EXPECT_EQ(e->params.current[i], expected[i]) << "index " << i;
    }
}

TEST(EngineParams, NonFiniteValuesAndUnknownIndicesAreIgnored) {
    auto e = make();
    const orv::Params before = e->params;
    engine_set_param(e.get(), 35, 1.0f);
    engine_set_param(e.get(), 1000, 1.0f);
    engine_set_param(e.get(), 0, kInf);
    engine_set_param(e.get(), 0, -kInf);
    engine_set_param(e.get(), 8, kNaN);
    for (uint32_t i = 0; i < ENGINE_PARAM_COUNT; ++i) EXPECT_EQ(e->params.target[i], before.target[i]) << i;
}

TEST(EngineParams, SmoothingMovesAQuarterPerBlockAndSnaps) {
    auto e = make();
    engine_set_param(e.get(), ENGINE_PARAM_HP_FREQ, 1000.0f);
    engine_set_param(e.get(), ENGINE_PARAM_BAND_MODE, 2.0f);
    EXPECT_EQ(e->params.current[ENGINE_PARAM_HP_FREQ], 10.0f);  // nothing moves before a block
    process(e.get(), {0, 0}, {0, 0});
    EXPECT_FLOAT_EQ(e->params.current[ENGINE_PARAM_HP_FREQ], 10.0f + 0.25f * 990.0f);
    EXPECT_EQ(e->params.current[ENGINE_PARAM_BAND_MODE], 2.0f);  // choices act at once
    process(e.get(), {0, 0}, {0, 0});
    EXPECT_FLOAT_EQ(e->params.current[ENGINE_PARAM_HP_FREQ], 257.5f + 0.25f * 742.5f);
    int blocks = 2;
    while (e->params.current[ENGINE_PARAM_HP_FREQ] != 1000.0f && blocks < 200) {
        process(e.get(), {0}, {0});
        ++blocks;
    }
    // 990 * 0.75^n falls below 1e-4 after about 56 blocks, and then snaps exactly
    EXPECT_EQ(e->params.current[ENGINE_PARAM_HP_FREQ], 1000.0f);
    EXPECT_GT(blocks, 40);
    EXPECT_LT(blocks, 80);

    // prepare snaps at once
    engine_set_param(e.get(), ENGINE_PARAM_OUTPUT_GAIN, 4.0f);
    engine_prepare(e.get(), 44100.0f, 256);
    EXPECT_EQ(e->params.current[ENGINE_PARAM_OUTPUT_GAIN], 4.0f);
}

TEST(EngineProcess, PassesAudioThroughAndWritesBothRings) {
    auto e = make();
    std::vector<float> l = {0.5f, kNaN, -kInf, 0.125f};
    std::vector<float> r = {-0.5f, 0.25f, kInf, 1.0f};
    std::vector<float> rl = {0.1f, kNaN, 0.3f, 0.4f}, rr = {0.5f, 0.6f, kInf, 0.8f};
    engine_process(e.get(), l.data(), r.data(), rl.data(), rr.data(), l.size());
    EXPECT_EQ(l, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.125f}));
    EXPECT_EQ(r, (std::vector<float>{-0.5f, 0.25f, 0.0f, 1.0f}));
    EXPECT_EQ(engine_write_position(e.get()), 4u);
    float hist[8];
    ASSERT_EQ(engine_copy_history(e.get(), hist, 4), 4u);
    EXPECT_EQ(std::vector<float>(hist, hist + 8),
              (std::vector<float>{0.5f, -0.5f, 0.0f, 0.25f, 0.0f, 0.0f, 0.125f, 1.0f}));
    const std::atomic<float>* b = e->ringB.samples;
    EXPECT_EQ(b[2].load(), 0.0f);  // non-finite reference samples are stored as 0
    EXPECT_EQ(b[5].load(), 0.0f);
    EXPECT_EQ(b[7].load(), 0.8f);
    EXPECT_EQ(meters(e.get()).refActive, 1.0f);

    // a single reference pointer counts as no reference: ring B gets silence
    engine_process(e.get(), l.data(), r.data(), rl.data(), nullptr, 1);
    EXPECT_EQ(b[8].load(), 0.0f);
    EXPECT_EQ(meters(e.get()).refActive, 0.0f);
}

TEST(EngineProcess, RingWrapsAfter524288Frames) {
    auto e = make();
    std::vector<float> l(100000), r(100000);
    for (int block = 0; block < 6; ++block) {
        for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = static_cast<float>(block * 100000 + i) * 1e-6f;
        engine_process(e.get(), l.data(), r.data(), nullptr, nullptr, l.size());
    }
    EXPECT_EQ(engine_write_position(e.get()), 600000u - 524288u);
    std::vector<float> hist(2 * 524288 + 2);
    EXPECT_EQ(engine_copy_history(e.get(), hist.data(), 524289), 524288u);  // at most one ring
    float newest[4];
    ASSERT_EQ(engine_copy_history(e.get(), newest, 2), 2u);
    EXPECT_FLOAT_EQ(newest[0], 599998 * 1e-6f);
    EXPECT_FLOAT_EQ(newest[2], 599999 * 1e-6f);
    EXPECT_FLOAT_EQ(hist[0], (600000 - 524288) * 1e-6f);
}

TEST(EngineMeterReset, TakesEffectAtTheNextBlock) {
    auto e = make();
    // Four seconds of a tone that gets louder: the integrated loudness, both
    // maxima and the loudness range all hold values before the reset.
    enginetest::feed(e.get(), enginetest::toneSequence(48000.0, {{-20.0, 2.0}, {-8.0, 2.0}}), 512);
    const VornMeters played = meters(e.get());
    ASSERT_GT(played.lufsI, -30.0f);
    ASSERT_GT(played.maxM, -10.0f);
    ASSERT_GT(played.maxS, -12.0f);
    ASSERT_GT(played.lra, 1.0f);
    process(e.get(), {1.0f, 0.5f, -1.0f, 0.2f}, {0.0f, 0.0f, 0.0f, 1.5f});
    EXPECT_EQ(meters(e.get()).clips, 3.0f);
    engine_request_meter_reset(e.get());
    engine_request_meter_reset(e.get());  // several requests count as one
    EXPECT_EQ(meters(e.get()).clips, 3.0f);  // nothing changes before the next block
    EXPECT_EQ(meters(e.get()).lra, played.lra);
    EXPECT_EQ(e->meterResetRequest.load(), 1);
    process(e.get(), {1.0f, 0.0f}, {0.0f, 0.0f});
    EXPECT_EQ(meters(e.get()).clips, 1.0f);  // only the new block counts
    EXPECT_EQ(e->meterResetRequest.load(), 0);
    const VornMeters m = meters(e.get());
    EXPECT_EQ(m.lufsI, -100.0f);
    EXPECT_EQ(m.maxM, -100.0f);
    EXPECT_EQ(m.maxS, -100.0f);
    EXPECT_EQ(m.lra, 0.0f);
    process(e.get(), {1.0f}, {1.0f});
    EXPECT_EQ(meters(e.get()).clips, 2.0f);  // the count goes on after the reset block
}

TEST(EngineMeterReset, ClipCounterSaturates) {
    auto e = make();
    e->meter.clipCount = std::numeric_limits<uint32_t>::max() - 1;
    process(e.get(), {1.0f, 1.0f, 1.0f}, {0, 0, 0});
    EXPECT_EQ(e->meter.clipCount, std::numeric_limits<uint32_t>::max());
}

// Readers on another thread read the record and the rings while the audio
// thread writes them; under ThreadSanitizer this must report nothing.
TEST(EngineThreads, ReadersDoNotRaceTheAudioThread) {
    auto e = make();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> l(512), r(512), rl(512), rr(512);
        for (int block = 0; block < 400; ++block) {
            for (int i = 0; i < 512; ++i) {
                l[i] = std::sin(0.01f * (block * 512 + i));
                r[i] = rl[i] = rr[i] = 0.5f * l[i];
            }
            for (uint32_t p = 0; p < ENGINE_PARAM_COUNT; ++p) engine_set_param(e.get(), p, e->params.target[p]);
            engine_process(e.get(), l.data(), r.data(), rl.data(), rr.data(), 512);
        }
        done.store(true);
    });
    std::vector<float> hist(2 * 4096);
    double sum = 0.0;
    while (!done.load()) {
        VornMeters m;
        engine_read_meters(e.get(), &m);
        sum += m.clips + static_cast<double>(engine_write_position(e.get()));
        sum += engine_copy_history(e.get(), hist.data(), 4096);
        sum += engine_sample_rate(e.get());
        engine_request_meter_reset(e.get());
    }
    audio.join();
    EXPECT_GT(sum, 0.0);
    EXPECT_EQ(engine_write_position(e.get()), (400u * 512u) % 524288u);
}

}  // namespace
