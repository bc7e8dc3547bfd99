// Monitoring chain driven the way the processor drives it: all 35 parameters,
// then the block. Identity at the initial values, the exact stages (polarity,
// output gain, monitor matrix), the crossover bypass and redesign rules, level
// match, trainer crossfade and level, recovery from a burst of huge samples,
// denormal-free tails and no allocation on the audio thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine/src/engine_internal.h"
#include "support/alloc_guard.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#include "engine_test_util.h"
#define CHAIN_TEST_HAS_MXCSR 1
#endif

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

const float kInitial[ENGINE_PARAM_COUNT] = {10, 20000, 0, 1000, 2, 0, 0, 0, 1, 300, 4160, 0, 1, 1, 1, 0, 0, 0,
                                            0,  9,     0, 0,    0, 0, 0, 0, 0, 0,   0,    0, 0, 0, 0, 0, 0};

// Flush-to-zero and denormals-are-zero, as the processor sets them around its block.
class ScopedFlushToZero {
public:
    explicit ScopedFlushToZero(bool on) {
#ifdef CHAIN_TEST_HAS_MXCSR
        saved = _mm_getcsr();
        _mm_setcsr(on ? (saved | 0x8040u) : (saved & ~0x8040u));
#else
        (void)on;
#endif
    }
    ~ScopedFlushToZero() {
#ifdef CHAIN_TEST_HAS_MXCSR
        _mm_setcsr(saved);
#endif
    }

private:
    unsigned saved = 0;
};

using enginetest::EngineDeleter;

// One engine with the processor's parameter values; run() hands all 35 of them
// over before every block.
struct Rig {
    std::unique_ptr<AnalysisEngine, EngineDeleter> engine;
    float param[ENGINE_PARAM_COUNT];
    size_t block;

    explicit Rig(float sr = 48000.0f, size_t blockSize = 512) : engine(engine_create(sr, 512)), block(blockSize) {
        engine_prepare(engine.get(), sr, static_cast<int32_t>(blockSize));
        std::copy(std::begin(kInitial), std::end(kInitial), param);
    }
    AnalysisEngine* e() { return engine.get(); }
    Rig& set(uint32_t index, float value) {
        param[index] = value;
        return *this;
    }
    void oneBlock(float* l, float* r, const float* rl, const float* rr, size_t n) {
        for (uint32_t p = 0; p < ENGINE_PARAM_COUNT; ++p) engine_set_param(e(), p, param[p]);
        engine_process(e(), l, r, rl, rr, n);
    }
    // Processes l/r in place, block by block; the reference is optional.
    void run(std::vector<float>& l, std::vector<float>& r, const std::vector<float>* rl = nullptr,
             const std::vector<float>* rr = nullptr) {
        for (size_t pos = 0; pos < l.size(); pos += block) {
            const size_t n = std::min(block, l.size() - pos);
            oneBlock(l.data() + pos, r.data() + pos, rl ? rl->data() + pos : nullptr, rr ? rr->data() + pos : nullptr,
                     n);
        }
    }
    // Silence until every smoothed value has reached its target.
    void settle() {
        std::vector<float> l(100 * block), r(100 * block);
        run(l, r);
    }
    float matchGain() {
        VornMeters m;
        engine_read_meters(e(), &m);
        return m.matchGain;
    }
};

using enginetest::noise;

double rms(const std::vector<float>& v, size_t from = 0) {
    double s = 0.0;
    for (size_t i = from; i < v.size(); ++i) s += static_cast<double>(v[i]) * v[i];
    return std::sqrt(s / static_cast<double>(v.size() - from));
}

// Every parameter of the chain switched on (the trainer aside).
void everythingOn(Rig& rig) {
    rig.set(ENGINE_PARAM_HP_FREQ, 40).set(ENGINE_PARAM_LP_FREQ, 16000);
    rig.set(ENGINE_PARAM_BAND_MODE, 2).set(ENGINE_PARAM_BAND_FREQ, 2500).set(ENGINE_PARAM_BAND_Q, 8);
    for (uint32_t i = ENGINE_PARAM_LISTEN_SUB; i <= ENGINE_PARAM_TROUBLE_6K; ++i) rig.set(i, 1);
    rig.set(ENGINE_PARAM_XOVER_SLOPE, 1).set(ENGINE_PARAM_XOVER_SOLO_LOW, 1).set(ENGINE_PARAM_XOVER_SOLO_HIGH, 1);
    rig.set(ENGINE_PARAM_XOVER_GAIN_LOW, 1.5f).set(ENGINE_PARAM_LEVELMATCH, 1);
}

class Chain : public testing::Test {
protected:
    ScopedFlushToZero ftz{true};
};

TEST_F(Chain, InitialValuesPassTheInputSampleForSample) {
    for (float sr : {44100.0f, 48000.0f, 96000.0f}) {
        for (size_t block : {size_t{1}, size_t{64}, size_t{512}, size_t{4096}}) {
            SCOPED_TRACE(testing::Message() << sr << " Hz, block " << block);
            Rig rig(sr, block);
            std::vector<float> inL = noise(20000, 0.3f, 1), inR = noise(20000, 0.5f, 2);
            inL[17] = kNaN, inR[17] = kInf, inL[5000] = -kInf, inR[9999] = kNaN, inL[12345] = 1e30f;
            const std::vector<float> ref = noise(20000, 0.7f, 3);
            std::vector<float> l = inL, r = inR;
            rig.run(l, r, &ref, &ref);
            for (size_t i = 0; i < l.size(); ++i) {
                ASSERT_EQ(l[i], std::isfinite(inL[i]) ? inL[i] : 0.0f) << i;
                ASSERT_EQ(r[i], std::isfinite(inR[i]) ? inR[i] : 0.0f) << i;
            }
            EXPECT_EQ(rig.matchGain(), 1.0f);
        }
    }
}

TEST_F(Chain, PolarityOutputGainAndMonitorMatrixAreExact) {
    struct Case { bool polL, polR; float gain; int monitor; } cases[] = {
        {true, false, 1.0f, 0}, {false, true, 1.0f, 0}, {true, true, 0.5f, 0}, {false, false, 3.7f, 0},
        {false, false, 1.0f, 1}, {true, false, 2.0f, 2}, {false, false, 1.0f, 3}, {false, true, 0.25f, 3},
        {false, false, 0.0f, 0}, {false, false, 16.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.polL << c.polR << " gain " << c.gain << " monitor " << c.monitor);
        Rig rig;
        rig.set(ENGINE_PARAM_POLARITY_LEFT, c.polL).set(ENGINE_PARAM_POLARITY_RIGHT, c.polR);
        rig.set(ENGINE_PARAM_OUTPUT_GAIN, c.gain).set(ENGINE_PARAM_MONITOR, static_cast<float>(c.monitor));
        rig.settle();
        const std::vector<float> inL = noise(4096, 0.2f, 4), inR = noise(4096, 0.2f, 5);
        std::vector<float> l = inL, r = inR;
        rig.run(l, r);
        for (size_t i = 0; i < l.size(); ++i) {
            float a = (c.polL ? -inL[i] : inL[i]) * c.gain;
            float b = (c.polR ? -inR[i] : inR[i]) * c.gain;
            if (c.monitor == 1 || c.monitor == 2) a = b = (a + b) * 0.5f;
            if (c.monitor == 3) a = b = (a - b) * 0.5f;
            ASSERT_EQ(l[i], a) << i;
            ASSERT_EQ(r[i], b) << i;
        }
    }
    // equal channels under the side matrix are silence
    Rig side;
    side.set(ENGINE_PARAM_MONITOR, 3);
    std::vector<float> l = noise(2048, 0.3f, 6), r = l;
    side.run(l, r);
    EXPECT_EQ(*std::max_element(l.begin(), l.end()), 0.0f);
    EXPECT_EQ(*std::min_element(r.begin(), r.end()), 0.0f);
}

TEST_F(Chain, CrossoverIsBypassedWhileItWouldChangeNothing) {
    struct Case { float gainLow; bool runs; } cases[] = {{1.00005f, false}, {0.99991f, false}, {1.001f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gainLow);
        Rig rig;
        rig.set(ENGINE_PARAM_XOVER_GAIN_LOW, c.gainLow);
        rig.settle();
        const std::vector<float> in = noise(8192, 0.3f, 7);
        std::vector<float> l = in, r = in;
        rig.run(l, r);
        size_t differing = 0;
        for (size_t i = 0; i < l.size(); ++i) differing += l[i] != in[i];
        if (c.runs) {
            EXPECT_GT(differing, l.size() / 2);  // the three-band sum: an all-pass, not a wire
            EXPECT_NEAR(rms(l), rms(in), 0.01 * rms(in));
        } else {
            EXPECT_EQ(differing, 0u);
        }
    }
    // a solo alone also makes it run, even with every gain at 1
    Rig solo;
    solo.set(ENGINE_PARAM_XOVER_SOLO_MID, 1);
    const std::vector<float> in = noise(8192, 0.3f, 8);
    std::vector<float> l = in, r = in;
    solo.run(l, r);
    EXPECT_LT(rms(l), 0.9 * rms(in));
}

TEST_F(Chain, SlopeChangeClearsTheCrossoverAndEdgesFollowTheirRules) {
    for (bool toggle : {false, true}) {
        SCOPED_TRACE(toggle);
        Rig rig;
        rig.set(ENGINE_PARAM_XOVER_GAIN_LOW, 2.0f).set(ENGINE_PARAM_XOVER_LOW, 60.0f);
        rig.settle();
        std::vector<float> l = noise(4096, 0.3f, 9), r = l;
        rig.run(l, r);
        if (toggle) rig.set(ENGINE_PARAM_XOVER_SLOPE, 1);
        std::vector<float> z(512, 0.0f), zr(512, 0.0f);
        rig.run(z, zr);  // silence: only the crossover's stored tail can sound
        const float peak = std::fabs(*std::max_element(z.begin(), z.end(), [](float a, float b) {
            return std::fabs(a) < std::fabs(b);
        }));
        if (toggle)
            EXPECT_EQ(peak, 0.0f);
        else
            EXPECT_GT(peak, 1e-4f);
    }

    Rig rig;
    const orv::Crossover& xo = rig.e()->chain.xover;
    EXPECT_EQ(xo.low, 300.0f);
    EXPECT_EQ(xo.high, 4160.0f);
    rig.set(ENGINE_PARAM_XOVER_LOW, 1000.0f).set(ENGINE_PARAM_XOVER_HIGH, 500.0f);
    rig.settle();
    // (the design follows the smoothed edge until it is within 0.001 Hz)
    EXPECT_NEAR(xo.low, 1000.0f, 0.001f);
    EXPECT_NEAR(xo.high, 1050.0f, 0.002f);  // held at 1.05 x the low edge
    // a low edge near the limit pushes the high edge to 0.49 x rate, no further
    rig.set(ENGINE_PARAM_XOVER_LOW, 30000.0f);
    rig.settle();
    EXPECT_NEAR(xo.low, 23520.0f, 0.002f);
    EXPECT_NEAR(xo.high, 23520.0f, 0.002f);
}

TEST_F(Chain, CrossoverAndTroubleFiltersRedesignOnlyBeyondTheirThresholds) {
    Rig rig;
    orv::ChainState& c = rig.e()->chain;
    const auto redesignsAfter = [&](uint32_t index, float value, const float& designed) {
        const float before = designed;
        rig.set(index, value);
        rig.settle();
        return designed != before;
    };
    rig.set(ENGINE_PARAM_XOVER_GAIN_MID, 0.5f);  // the crossover runs
    EXPECT_FALSE(redesignsAfter(ENGINE_PARAM_XOVER_LOW, 300.0009f, c.xover.low));
    EXPECT_TRUE(redesignsAfter(ENGINE_PARAM_XOVER_LOW, 300.0025f, c.xover.low));
    EXPECT_FALSE(redesignsAfter(ENGINE_PARAM_XOVER_HIGH, 4160.0005f, c.xover.high));
    EXPECT_TRUE(redesignsAfter(ENGINE_PARAM_XOVER_HIGH, 4160.01f, c.xover.high));
    EXPECT_FALSE(redesignsAfter(ENGINE_PARAM_BAND_GAIN, 9.0008f, c.trouble.depth));
    EXPECT_TRUE(redesignsAfter(ENGINE_PARAM_BAND_GAIN, 9.0025f, c.trouble.depth));
    const float b0 = c.trouble.c[0].b0;
    rig.set(ENGINE_PARAM_TROUBLE_CUT, 1);
    rig.settle();
    EXPECT_TRUE(c.trouble.cut);
    EXPECT_NE(c.trouble.c[0].b0, b0);  // cut redesigns at the same depth

    // a depth of 0 dB keeps the trouble filters off even with every bit set
    Rig flat;
    for (uint32_t i = ENGINE_PARAM_TROUBLE_100; i <= ENGINE_PARAM_TROUBLE_6K; ++i) flat.set(i, 1);
    flat.set(ENGINE_PARAM_BAND_GAIN, 0.0f);
    flat.settle();
    const std::vector<float> in = noise(4096, 0.3f, 10);
    std::vector<float> l = in, r = in;
    flat.run(l, r);
    EXPECT_EQ(l, in);
}

TEST_F(Chain, LevelMatchFollowsTheReferenceWithinItsLimits) {
    struct Case { float refScale; bool match; bool withRef; float expected; } cases[] = {
        {4.0f, true, true, 4.0f},            // a reference 12 dB louder
        {0.5f, true, true, 0.5f},
        {100.0f, true, true, 16.0f},         // limited
        {0.001f, true, true, 1.0f / 16.0f},  // limited
        {4.0f, false, true, 1.0f},           // switched off
        {4.0f, true, false, 1.0f},           // no reference
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.refScale << " " << c.match << " " << c.withRef);
        Rig rig;
        rig.set(ENGINE_PARAM_LEVELMATCH, c.match);
        const std::vector<float> inL = noise(48000 * 6, 0.05f, 11), inR = noise(48000 * 6, 0.05f, 12);
        std::vector<float> refL(inL.size()), refR(inL.size());
        for (size_t i = 0; i < inL.size(); ++i) refL[i] = c.refScale * inL[i], refR[i] = c.refScale * inR[i];
        std::vector<float> l = inL, r = inR;
        float highest = 0.0f, lowest = 100.0f;
        for (size_t pos = 0; pos < l.size(); pos += rig.block) {
            const size_t n = std::min(rig.block, l.size() - pos);
            rig.oneBlock(l.data() + pos, r.data() + pos, c.withRef ? refL.data() + pos : nullptr,
                         c.withRef ? refR.data() + pos : nullptr, n);
            highest = std::max(highest, rig.matchGain());
            lowest = std::min(lowest, rig.matchGain());
        }
        EXPECT_NEAR(rig.matchGain(), c.expected, 0.02f * c.expected);
        EXPECT_LE(highest, 16.0f);
        EXPECT_GE(lowest, 1.0f / 16.0f);
        // the output carries the gain: compare the last second
        const size_t last = l.size() - 48000;
        EXPECT_NEAR(rms(l, last) / rms(std::vector<float>(inL.begin() + last, inL.end())), rig.matchGain(),
                    0.02 * rig.matchGain());
    }
}

TEST_F(Chain, LevelMatchMovesFivePercentOfTheGapPerBlock) {
    // Output mid 0.1 and reference mid 0.4 from the first block on: both
    // smoothed powers start at 0 and move with the same 0.3 s weight, so from
    // the second block on the target is sqrt(0.16 / 0.01) = 4, and after block
    // k the gain is 4 - 3 * 0.95^(k - 1).
    Rig rig;
    rig.set(ENGINE_PARAM_LEVELMATCH, 1);
    std::vector<float> l(512), r(512), ref(512, 0.4f);
    for (int k = 1; k <= 60; ++k) {
        std::fill(l.begin(), l.end(), 0.1f), std::fill(r.begin(), r.end(), 0.1f);
        rig.oneBlock(l.data(), r.data(), ref.data(), ref.data(), 512);
        const double expected = 4.0 - 3.0 * std::pow(0.95, k - 1);
        ASSERT_NEAR(rig.matchGain(), expected, 1e-4 * expected) << "block " << k;
        ASSERT_FLOAT_EQ(l[0], 0.1f * rig.matchGain()) << "the published gain is the one applied";
    }
}

// Two engines, one fed a small constant and one silence: with both inputs below
// the trainer's level floor their pink noise and gain are identical, so the
// difference of the outputs is the constant times (1 - crossfade position).
TEST_F(Chain, TrainerCrossfadesOverTenMilliseconds) {
    for (float sr : {48000.0f, 96000.0f}) {
        SCOPED_TRACE(sr);
        const size_t fade = static_cast<size_t>(0.01f * sr);
        const float dc = 0.01f;
        Rig a(sr), b(sr);
        a.set(ENGINE_PARAM_TRAINER, 1), b.set(ENGINE_PARAM_TRAINER, 1);
        const auto step = [&](size_t n, std::vector<float>& x) {
            std::vector<float> al(n, dc), ar(n, dc), bl(n, 0.0f), br(n, 0.0f);
            a.run(al, ar);
            b.run(bl, br);
            x.resize(n);
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(al[i] - bl[i], ar[i] - br[i]);
                x[i] = 1.0f - (al[i] - bl[i]) / dc;  // crossfade position
            }
        };
        std::vector<float> x;
        step(2 * fade, x);
        for (size_t i = 0; i < 2 * fade; ++i) {
            const float expected = std::min(1.0f, static_cast<float>(i + 1) / static_cast<float>(fade));
            ASSERT_NEAR(x[i], expected, 2e-3f) << i;
        }
        step(48000, x);  // pink only
        for (float v : x) ASSERT_NEAR(v, 1.0f, 1e-6f);
        a.set(ENGINE_PARAM_TRAINER, 0), b.set(ENGINE_PARAM_TRAINER, 0);
        step(2 * fade, x);
        for (size_t i = 0; i < 2 * fade; ++i) {
            const float expected = std::max(0.0f, 1.0f - static_cast<float>(i + 1) / static_cast<float>(fade));
            ASSERT_NEAR(x[i], expected, 2e-3f) << i;
        }
        // faded out: the input is back untouched
        std::vector<float> l(1024, dc), r(1024, dc);
        a.run(l, r);
        for (float v : l) ASSERT_EQ(v, dc);
    }
}

TEST_F(Chain, TrainerGainIsLimitedToEight) {
    Rig rig;
    rig.set(ENGINE_PARAM_TRAINER, 1);
    float highest = 0.0f;
    std::vector<float> l(512 * 1000), r(512);
    for (size_t pos = 0; pos < l.size(); pos += 512) {
        for (size_t i = 0; i < 512; ++i) l[pos + i] = r[i] = (i & 1) ? 4.0f : -4.0f;  // far above the pink level
        rig.oneBlock(l.data() + pos, r.data(), nullptr, nullptr, 512);
        highest = std::max(highest, rig.e()->chain.trainer.gain);
    }
    EXPECT_LE(highest, 8.0f);
    EXPECT_NEAR(rig.e()->chain.trainer.gain, 8.0f, 0.01f);
    // the output is pink noise alone, at 8 x its own level
    EXPECT_NEAR(rms(l, l.size() / 2), 8.0 * std::sqrt(rig.e()->chain.trainer.pinkPower), 0.05);
}

// A burst of huge samples overflows filter states and power sums; those are
// cleared at the end of the block, so the chain recovers instead of staying at
// NaN. The twin engine gets the same signal without the burst.
TEST_F(Chain, BurstOfHugeSamplesDoesNotLeaveTheChainStuck) {
    const auto burstInto = [](std::vector<float>& l, std::vector<float>& r, float burst) {
        for (size_t i = 24000; i < 24000 + 40; ++i) l[i] = r[i] = (i & 1) ? burst : -burst;
    };
    for (float burst : {1e19f, 1e30f, 3e38f, -3.4e38f}) {
        SCOPED_TRACE(burst);
        // every filter on: the output agrees with the twin once the tails have gone
        Rig hit, twin;
        everythingOn(hit), everythingOn(twin);
        hit.set(ENGINE_PARAM_LEVELMATCH, 0), twin.set(ENGINE_PARAM_LEVELMATCH, 0);
        const size_t n = 48000 * 3;
        const std::vector<float> inL = noise(n, 0.1f, 13), inR = noise(n, 0.1f, 14);
        std::vector<float> hl = inL, hr = inR, tl = inL, tr = inR;
        burstInto(hl, hr, burst);
        hit.run(hl, hr);
        twin.run(tl, tr);
        orv::ChainState& c = hit.e()->chain;
        bool finite = std::isfinite(c.preGainPower) && std::isfinite(c.trainer.inputPower);
        c.forEachStateValue([&](float& v) { finite = finite && std::isfinite(v); });
        EXPECT_TRUE(finite);
        for (size_t i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(hl[i]) && std::isfinite(hr[i])) << i;
        double err = 0.0;
        for (size_t i = n - 48000; i < n; ++i) err = std::max(err, static_cast<double>(std::fabs(hl[i] - tl[i])));
        EXPECT_LT(err, 2e-3 * rms(tl, n - 48000));  // what is left is float rounding

        // level match: the gain stays finite and comes back to the twin's once
        // the power smoothing has forgotten the burst
        Rig lmHit, lmTwin;
        lmHit.set(ENGINE_PARAM_LEVELMATCH, 1), lmTwin.set(ENGINE_PARAM_LEVELMATCH, 1);
        const size_t m = 48000 * 40;
        const std::vector<float> ref = noise(m, 0.2f, 15);
        std::vector<float> ml = noise(m, 0.1f, 16), mr = ml, tml = ml, tmr = ml;
        burstInto(ml, mr, burst);
        for (size_t pos = 0; pos < m; pos += 512) {
            lmHit.oneBlock(ml.data() + pos, mr.data() + pos, ref.data() + pos, ref.data() + pos, 512);
            lmTwin.oneBlock(tml.data() + pos, tmr.data() + pos, ref.data() + pos, ref.data() + pos, 512);
            ASSERT_TRUE(std::isfinite(lmHit.matchGain())) << pos;
        }
        EXPECT_NEAR(lmHit.matchGain(), lmTwin.matchGain(), 0.01f * lmTwin.matchGain());
        EXPECT_NEAR(lmTwin.matchGain(), 2.0f, 0.05f);
    }
}

// Without flush-to-zero (the worst case) and with it, a decaying tail never
// leaves a denormal number in any filter state at the end of a block, and
// silence after sound ends in exact zeros.
TEST(ChainDenormals, TailsDecayToZeroWithoutDenormals) {
    for (bool ftzOn : {false, true}) {
        SCOPED_TRACE(ftzOn);
        ScopedFlushToZero ftz(ftzOn);
        Rig rig;
        everythingOn(rig);
        rig.set(ENGINE_PARAM_LEVELMATCH, 0).set(ENGINE_PARAM_XOVER_SOLO_HIGH, 0);
        std::vector<float> l = noise(48000, 0.5f, 16), r = noise(48000, 0.5f, 17);
        rig.run(l, r);
        size_t denormalStates = 0, nonZeroStates = 0;
        std::vector<float> z(512), zr(512);
        for (int block = 0; block < 2000; ++block) {  // about 21 s of silence
            std::fill(z.begin(), z.end(), 0.0f), std::fill(zr.begin(), zr.end(), 0.0f);
            rig.run(z, zr);
            nonZeroStates = 0;
            rig.e()->chain.forEachStateValue([&](float& v) {
                denormalStates += v != 0.0f && std::fabs(v) < std::numeric_limits<float>::min();
                nonZeroStates += v != 0.0f;
            });
        }
        EXPECT_EQ(denormalStates, 0u);
        EXPECT_EQ(nonZeroStates, 0u);
        EXPECT_EQ(*std::max_element(z.begin(), z.end()), 0.0f);
        EXPECT_EQ(*std::min_element(z.begin(), z.end()), 0.0f);
    }
}

TEST(ChainRealtime, ProcessAndSetParamAllocateNothing) {
    if (!orvtest::allocGuardAvailable()) GTEST_SKIP() << "allocation counter unavailable in this build";
    Rig rig;
    everythingOn(rig);
    rig.set(ENGINE_PARAM_TRAINER, 1);
    std::vector<float> l = noise(512, 0.2f, 18), r = noise(512, 0.2f, 19), ref = noise(512, 0.3f, 20);
    rig.oneBlock(l.data(), r.data(), ref.data(), ref.data(), 512);
    orvtest::AllocGuard guard;
    for (int block = 0; block < 400; ++block) {
        // keep every redesign path busy: slope, edges, depth, cut, trainer
        rig.set(ENGINE_PARAM_XOVER_SLOPE, static_cast<float>(block / 50 % 2));
        rig.set(ENGINE_PARAM_XOVER_LOW, 100.0f + static_cast<float>(block));
        rig.set(ENGINE_PARAM_BAND_GAIN, static_cast<float>(block % 24));
        rig.set(ENGINE_PARAM_TROUBLE_CUT, static_cast<float>(block / 30 % 2));
        rig.set(ENGINE_PARAM_TRAINER, static_cast<float>(block / 70 % 2));
        rig.set(ENGINE_PARAM_HP_FREQ, 20.0f + static_cast<float>(block));
        rig.oneBlock(l.data(), r.data(), ref.data(), ref.data(), 512);
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.frees(), 0u);
}

}  // namespace
