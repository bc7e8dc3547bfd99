// Output levels, peaks, correlation, true peak and clips, harshness, the
// reference figures with their no-reference rule, and the meter reset.
#include <gtest/gtest.h>

#include <random>

#include "engine/src/engine_internal.h"
#include "engine_test_util.h"
#include "support/alloc_guard.h"

namespace {

using namespace enginetest;

Stereo silence(size_t n) { return Stereo{std::vector<float>(n), std::vector<float>(n)}; }

Stereo noise(size_t n, float rms, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, rms);
    Stereo s = silence(n);
    for (size_t i = 0; i < n; ++i) {
        s.l[i] = d(rng);
        s.r[i] = d(rng);
    }
    return s;
}

TEST(OutputMeters, SilenceReadsTheFloors) {
    auto e = make();
    feed(e.get(), silence(48000 * 4), 512, nullptr);
    const VornMeters m = meters(e.get());
    for (float v : {m.rmsL, m.rmsR, m.peakL, m.peakR, m.corr, m.truePeakL, m.truePeakR, m.maxTruePeak, m.clips,
                    m.lra, m.harshCrest[0], m.harshCrest[1]})
        EXPECT_EQ(v, 0.0f);
    for (float v : {m.lufsM, m.lufsS, m.lufsI, m.maxM, m.maxS, m.harshLevel[0], m.harshLevel[1]})
        EXPECT_EQ(v, -100.0f);
}

TEST(OutputMeters, RmsPeakAndCorrelation) {
    struct Case { const char* name; float rightSign; float expectedCorr; } cases[] = {
        {"identical channels", 1.0f, 1.0f}, {"right inverted", -1.0f, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = make();
        Stereo s = sine(48000.0, 440.0, -6.0, 2.0);
        for (float& r : s.r) r *= c.rightSign;
        feed(e.get(), s, 512);
        const VornMeters m = meters(e.get());
        const double a = dbToGain(-6.0);
        EXPECT_NEAR(m.rmsL, a / std::sqrt(2.0), 1e-3);
        EXPECT_NEAR(m.rmsR, a / std::sqrt(2.0), 1e-3);
        EXPECT_NEAR(m.peakL, a, 1e-4);
        EXPECT_NEAR(m.corr, c.expectedCorr, 1e-4);
    }
    // unrelated noise in the two channels: correlation near 0
    auto e = make();
    feed(e.get(), noise(48000, 0.1f, 3), 512);
    EXPECT_NEAR(meters(e.get()).corr, 0.0f, 0.05f);
}

TEST(OutputMeters, PeakDecaysOverOneSecondAndTruePeakOver200ms) {
    auto e = make();
    std::vector<float> l(480, 0.0f), r(480, 0.0f);
    l[100] = 0.8f;
    engine_process(e.get(), l.data(), r.data(), nullptr, nullptr, l.size());
    // the sample itself is the largest value; the hold decays frame by frame
    const double perFrame = std::exp(-1.0 / (0.2 * 48000.0));
    EXPECT_EQ(meters(e.get()).maxTruePeak, 0.8f);
    EXPECT_NEAR(meters(e.get()).truePeakL, 0.8 * std::pow(perFrame, 379), 1e-4);
    feed(e.get(), silence(48000), 480);  // one second later
    const VornMeters m = meters(e.get());
    EXPECT_NEAR(m.peakL, 0.8 * std::exp(-1.0), 1e-4);
    EXPECT_NEAR(m.truePeakL, 0.8 * std::pow(perFrame, 379 + 48000), 1e-5);  // five more 200 ms time constants
    EXPECT_EQ(m.peakR, 0.0f);
    EXPECT_EQ(m.maxTruePeak, 0.8f);  // the maximum is held until a reset
}

TEST(OutputMeters, QuarterRateSineShowsItsPeakBetweenTheSamples) {
    // samples of +-0.8132 at a quarter of the rate: amplitude 1.15, phase 45 degrees
    auto e = make();
    Stereo s = sine(48000.0, 12000.0, gainToDb(1.15), 0.5, 0, M_PI / 4.0);
    feed(e.get(), s, 512);
    const VornMeters m = meters(e.get());
    EXPECT_NEAR(m.peakL, 0.8132, 1e-3);
    EXPECT_NEAR(m.truePeakL, 1.15, 0.02);
    EXPECT_GE(m.maxTruePeak, 1.15f);  // not clamped at full scale
    EXPECT_EQ(m.clips, 0.0f);
}

TEST(OutputMeters, ClipsCountFramesNotChannels) {
    struct Case { std::vector<float> l, r; float clips; } cases[] = {
        {{1.0f}, {0.0f}, 1},          {{1.0f}, {1.0f}, 1},       {{0.99999f}, {-0.99999f}, 0},
        {{0.0f}, {-1.0f}, 1},         {{1.5f, 0.0f, -2.0f}, {1.5f, 0.0f, 0.0f}, 2},
    };
    for (const Case& c : cases) {
        auto e = make();
        std::vector<float> l = c.l, r = c.r;
        engine_process(e.get(), l.data(), r.data(), nullptr, nullptr, l.size());
        EXPECT_EQ(meters(e.get()).clips, c.clips) << c.l[0] << " " << c.r[0];
    }
}

TEST(OutputMeters, HarshnessOfASteadyToneAndOfClicks) {
    // a steady 3 kHz tone lies at the centre of the first band: its mean level
    // is the tone's power and its crest is small; the 7 kHz band hardly sees it
    auto e = make();
    feed(e.get(), sine(48000.0, 3000.0, -10.0, 4.0), 512);
    VornMeters m = meters(e.get());
    EXPECT_NEAR(m.harshLevel[0], -10.0 - 3.0103, 0.1);
    EXPECT_LT(m.harshCrest[0], 3.5f);
    EXPECT_LT(m.harshLevel[1], m.harshLevel[0] - 10.0f);

    // sparse clicks: high crest, limited to 40 dB
    auto f = make();
    Stereo clicks = silence(48000 * 3);
    for (size_t i = 0; i < clicks.size(); i += 24000) clicks.l[i] = clicks.r[i] = 0.9f;
    feed(f.get(), clicks, 512);
    m = meters(f.get());
    EXPECT_GT(m.harshCrest[0], 10.0f);
    EXPECT_LE(m.harshCrest[0], 40.0f);
    EXPECT_LE(m.harshCrest[1], 40.0f);
}

// Low-end identities: the same low end in output and reference sums to +3 dB
// with correlation 1, an inverted one cancels (-60 dB, -1), unrelated signals
// of equal power sum to about 0 dB.
TEST(ReferenceMeters, LowEndIdentities) {
    const Stereo bass = sine(48000.0, 70.0, -12.0, 3.0);
    Stereo inverted = bass;
    for (size_t i = 0; i < inverted.size(); ++i) inverted.l[i] = inverted.r[i] = -bass.l[i];
    struct Case { const char* name; Stereo ref; float sum, corr; float tolerance; } cases[] = {
        {"same", bass, 3.0103f, 1.0f, 0.01f},
        {"inverted", inverted, -60.0f, -1.0f, 0.001f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = make();
        feed(e.get(), bass, 512, &c.ref);
        const VornMeters m = meters(e.get());
        EXPECT_NEAR(m.refLowSum, c.sum, c.tolerance);
        EXPECT_NEAR(m.refLowCorr, c.corr, 1e-3);
        EXPECT_NEAR(m.refLowBandSum[1], c.sum, c.tolerance);  // the 70 Hz band
        EXPECT_NEAR(m.refCorr, c.corr, 1e-3);
        EXPECT_EQ(m.refActive, 1.0f);
        EXPECT_NEAR(m.refRms, 0.25 / std::sqrt(2.0), 1e-3);
        EXPECT_NEAR(m.refPeak, 0.25, 1e-3);
        // 70 Hz sits at the centre of its band: the band level is the tone's power
        EXPECT_NEAR(m.refLowBandLevel[1], -12.0 - 3.0103, 0.1);
    }
    // unrelated low ends of equal power
    auto e = make();
    const Stereo a = noise(48000 * 4, 0.2f, 5), b = noise(48000 * 4, 0.2f, 6);
    feed(e.get(), a, 512, &b);
    const VornMeters m = meters(e.get());
    EXPECT_NEAR(m.refLowSum, 0.0f, 1.0f);
    EXPECT_NEAR(m.refLowCorr, 0.0f, 0.2f);
    EXPECT_NEAR(m.refCorr, 0.0f, 0.1f);
}

TEST(ReferenceMeters, BlockWithoutReferenceKeepsTheFigures) {
    auto e = make();
    const Stereo s = noise(48000, 0.2f, 1), ref = noise(48000, 0.1f, 2);
    feed(e.get(), s, 512, &ref);
    const VornMeters before = meters(e.get());
    ASSERT_EQ(before.refActive, 1.0f);
    feed(e.get(), noise(4800, 0.5f, 9), 512);  // no reference
    const VornMeters after = meters(e.get());
    EXPECT_EQ(after.refActive, 0.0f);
    for (int i : {5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16})
        EXPECT_EQ(reinterpret_cast<const float*>(&after)[i], reinterpret_cast<const float*>(&before)[i]) << i;
    EXPECT_NE(after.rmsL, before.rmsL);  // the output meters go on
    // the smoothed reference mid power (the level match's reference side) stays too
    EXPECT_FLOAT_EQ(e->meter.refMidPower, before.refRms * before.refRms);
}

TEST(MeterReset, ClearsMaximaHistogramsAndTruePeakHistoryOnly) {
    auto e = make();
    // a quieter start gives the loudness range something to measure; the
    // last 3.5 s are one steady level
    Stereo loud = toneSequence(48000.0, {{-13.0, 1.5}, {-3.0, 3.5}});
    loud.l[1000] = loud.r[1000] = 1.0f;  // one clip
    feed(e.get(), loud, 480);
    const VornMeters before = meters(e.get());
    ASSERT_EQ(before.clips, 1.0f);
    ASSERT_GT(before.lra, 1.0f);
    ASSERT_GT(before.lufsI, -13.0f);
    ASSERT_LT(before.lufsI, -3.2f);
    ASSERT_NEAR(before.lufsS, -3.0, 0.1);

    engine_request_meter_reset(e.get());
    EXPECT_EQ(meters(e.get()).lufsI, before.lufsI);  // nothing before the next block
    // the next block is silent and completes one 100 ms step
    feed(e.get(), silence(4800), 4800);
    const VornMeters m = meters(e.get());
    EXPECT_EQ(m.maxTruePeak, 0.0f);  // the interpolation history was cleared too
    EXPECT_EQ(m.truePeakL, 0.0f);
    EXPECT_EQ(m.truePeakR, 0.0f);
    EXPECT_EQ(m.clips, 0.0f);
    EXPECT_EQ(m.lra, 0.0f);
    // the step that completed still holds three steps of tone: I starts over with it
    EXPECT_NEAR(m.lufsM, -3.0 + 10.0 * std::log10(0.75), 0.2);
    EXPECT_EQ(m.maxM, m.lufsM);
    EXPECT_EQ(m.maxS, m.lufsS);
    EXPECT_NEAR(m.lufsI, m.lufsM, 1e-4);
    // short-term continues without a break, as do the other meters
    EXPECT_NEAR(m.lufsS, before.lufsS + 10.0 * std::log10(29.0 / 30.0), 0.05);
    EXPECT_NEAR(m.rmsL, before.rmsL * std::sqrt(2.0 / 3.0), 1e-3);  // 100 ms of silence, 300 ms smoothing
    EXPECT_NEAR(m.peakL, before.peakL * std::exp(-0.1), 1e-3);
}

TEST(MeterReset, PrepareAndResetClearEveryMeter) {
    auto e = make();
    const Stereo s = sine(48000.0, 100.0, -6.0, 4.0);
    feed(e.get(), s, 512, &s);
    const VornMeters before = meters(e.get());
    engine_reset(e.get());
    VornMeters m = meters(e.get());
    EXPECT_EQ(m.lufsM, -100.0f);
    EXPECT_EQ(m.lufsS, -100.0f);
    EXPECT_EQ(m.rmsL, 0.0f);
    EXPECT_EQ(m.refRms, 0.0f);
    EXPECT_EQ(m.harshLevel[0], -100.0f);
    for (int b = 0; b < 3; ++b) {  // the band figures are kept
        ASSERT_GT(before.refLowBandLevel[b], -60.0f) << b;
        EXPECT_EQ(m.refLowBandLevel[b], before.refLowBandLevel[b]) << b;
        EXPECT_EQ(m.refLowBandSum[b], before.refLowBandSum[b]) << b;
    }
    // after the reset the loudness starts from scratch: one step of a
    // quieter tone reads a quarter of its power in the momentary window
    feed(e.get(), sine(48000.0, 1000.0, -20.0, 0.1), 480);
    m = meters(e.get());
    EXPECT_NEAR(m.lufsM, -20.0 + 10.0 * std::log10(0.25), 0.2);
    EXPECT_EQ(m.lufsI, -100.0f);

    engine_prepare(e.get(), 44100.0f, 512);
    EXPECT_EQ(e->loudnessStepLength, 4410);
    feed(e.get(), sine(44100.0, 1000.0, -23.0, 3.5), 441);
    m = meters(e.get());
    EXPECT_NEAR(m.lufsS, -23.0, 0.1);
    EXPECT_NEAR(m.lufsI, -23.0, 0.1);
}

// Samples near the float limit overflow squares and filter states. No meter
// may stay at infinity or NaN afterwards, and the figures with short memories
// come back to those of a twin engine that never saw the burst (decaying peaks
// and the slowly smoothed low-end powers take longer to forget it).
TEST(OutputMeters, RecoverFromABurstNearTheFloatLimit) {
    for (float burst : {1e30f, 3.4e38f}) {
        SCOPED_TRACE(burst);
        const Stereo s = noise(48000 * 8, 0.1f, 21), ref = noise(48000 * 8, 0.1f, 22);
        Stereo hit = s, hitRef = ref;
        for (size_t i = 24000; i < 24040; ++i) {
            hit.l[i] = hit.r[i] = (i & 1) ? burst : -burst;
            hitRef.l[i] = -burst;
        }
        auto a = make(), b = make();
        feed(a.get(), hit, 512, &hitRef);
        feed(b.get(), s, 512, &ref);
        const VornMeters x = meters(a.get()), y = meters(b.get());
        const float* xv = reinterpret_cast<const float*>(&x);
        const float* yv = reinterpret_cast<const float*>(&y);
        for (int i = 0; i < ENGINE_METER_COUNT; ++i) EXPECT_TRUE(std::isfinite(xv[i])) << "meter " << i;
        for (int i : {0, 1, 4, 5, 7, 17, 18, 19, 20, 26, 27})
            EXPECT_NEAR(xv[i], yv[i], 0.01f * std::max(1.0f, std::fabs(yv[i]))) << "meter " << i;
        EXPECT_EQ(x.clips, 40.0f);
        EXPECT_GE(x.maxTruePeak, burst);
        EXPECT_LT(x.peakL, burst * 1e-3f);  // decaying
    }
}

TEST(MeterRealTime, ProcessingAllocatesNothing) {
    if (!orvtest::allocGuardAvailable()) GTEST_SKIP() << "allocation counting is not available in this build";
    auto e = make();
    const Stereo s = noise(48000 * 4, 0.3f, 4), ref = noise(48000 * 4, 0.3f, 8);
    std::vector<float> l(512), r(512);
    size_t allocations = 0;
    {
        orvtest::AllocGuard guard;
        for (size_t pos = 0; pos + 512 <= s.size(); pos += 512) {
            std::copy_n(s.l.begin() + pos, 512, l.begin());
            std::copy_n(s.r.begin() + pos, 512, r.begin());
            if (pos == 48000 * 2) engine_request_meter_reset(e.get());
            const bool withRef = (pos / 512) % 3 != 0;
            engine_process(e.get(), l.data(), r.data(), withRef ? ref.l.data() + pos : nullptr,
                           withRef ? ref.r.data() + pos : nullptr, 512);
        }
        allocations = guard.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(meters(e.get()).lufsI, -30.0f);  // the loudness steps and histograms ran
}

}  // namespace
