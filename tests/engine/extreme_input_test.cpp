// Extreme input: every accepted sample rate from just above 1000 Hz to the
// upper bound, rates beyond it, and blocks of full-range samples. Meters,
// scenes, analysers and band dynamics stay finite and read right afterwards.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "engine_test_util.h"

namespace {

using namespace enginetest;

// Runs `seconds` of noise through the engine in blocks of 512.
void playNoise(AnalysisEngine* e, double seconds, unsigned seed, float sigma = 0.1f) {
    const auto frames = static_cast<size_t>(seconds * engine_sample_rate(e));
    auto l = noise(frames, sigma, seed), r = noise(frames, sigma, seed + 1);
    for (size_t at = 0; at < frames; at += 512) {
        const size_t n = std::min<size_t>(512, frames - at);
        engine_process(e, l.data() + at, r.data() + at, nullptr, nullptr, n);
    }
}

TEST(ExtremeRates, RatesBeyondTheBoundAreTakenAs48000) {
    const float cases[] = {ENGINE_MAX_SAMPLE_RATE * 1.0001f, 3.7e19f, 1e38f, FLT_MAX};
    for (float sr : cases) {
        SCOPED_TRACE(sr);
        auto e = make(sr);
        EXPECT_EQ(engine_sample_rate(e.get()), 48000.0f);
        // A test scene at that rate once divided by zero.
        engine_set_param(e.get(), ENGINE_PARAM_SIMULATE, 5.0f);
        std::vector<float> l(512, 0.0f), r(512, 0.0f);
        engine_process(e.get(), l.data(), r.data(), nullptr, nullptr, l.size());
        for (float x : l) ASSERT_TRUE(std::isfinite(x));
    }
    EXPECT_EQ(engine_sample_rate(make(ENGINE_MAX_SAMPLE_RATE).get()), ENGINE_MAX_SAMPLE_RATE);
}

// Noise at each accepted rate: loudness, levels, a test scene, an analyser
// and the band dynamics give finite figures.
TEST(ExtremeRates, EveryAcceptedRateMetersNoiseFinitely) {
    const float rates[] = {1000.5f, 1001.0f, 2000.0f, 3000.0f, 3300.0f, 3364.0f, 3400.0f, 8000.0f,
                           44100.0f, 192000.0f, 768000.0f, ENGINE_MAX_SAMPLE_RATE};
    for (float sr : rates) {
        SCOPED_TRACE(sr);
        auto e = make(sr);
        ASSERT_EQ(engine_sample_rate(e.get()), sr);
        playNoise(e.get(), 0.6, 7);
        const VornMeters m = meters(e.get());
        const float* f = reinterpret_cast<const float*>(&m);
        for (int i = 0; i < ENGINE_METER_COUNT; ++i) EXPECT_TRUE(std::isfinite(f[i])) << "meter " << i;
        EXPECT_GT(m.lufsM, -60.0f);
        EXPECT_GT(m.lufsS, -60.0f);
        EXPECT_GT(m.lufsI, -60.0f);
        EXPECT_LT(m.maxM, 20.0f);

        AnalyserPtr a(analyser_create(4096, sr));
        analyser_analyse(a.get(), e.get(), 0, 2, 4);
        std::vector<float> bins(analyser_bin_count(a.get()));
        analyser_copy_bins(a.get(), bins.data(), nullptr, bins.size());
        for (float b : bins) ASSERT_TRUE(std::isfinite(b));
        BandDynamics d[ENGINE_DYNAMICS_BANDS];
        ASSERT_EQ(engine_dynamics(e.get(), 65536, d, ENGINE_DYNAMICS_BANDS), size_t{ENGINE_DYNAMICS_BANDS});
        for (const auto& band : d)
            EXPECT_TRUE(std::isfinite(band.transientDb) && std::isfinite(band.correlation) && std::isfinite(band.midDb) &&
                        std::isfinite(band.sideDb));

        for (int scene = 1; scene <= 10; ++scene) {
            engine_set_param(e.get(), ENGINE_PARAM_SIMULATE, static_cast<float>(scene));
            std::vector<float> l(512, 0.0f), r(512, 0.0f);
            for (int k = 0; k < 4; ++k) engine_process(e.get(), l.data(), r.data(), nullptr, nullptr, l.size());
            for (size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << scene;
        }
    }
}

// One block of samples at the float limit overflows the transform and the
// band filters. The spectrum, chroma, key score and band dynamics stay finite
// and, once clean audio has replaced that block, read the clean audio again.
TEST(FullRangeSamples, AnalyserAndDynamicsRecoverAfterOneBlock) {
    auto e = make(48000.0f);
    AnalyserPtr a(analyser_create(4096, 48000.0f));
    AnalyserPtr clean(analyser_create(4096, 48000.0f));
    playNoise(e.get(), 0.2, 3);
    std::vector<float> l(512), r(512);
    for (size_t i = 0; i < l.size(); ++i) {
        l[i] = (i % 2 ? 1.0f : -1.0f) * FLT_MAX;
        r[i] = (i % 3 ? -1.0f : 1.0f) * FLT_MAX;
    }
    engine_process(e.get(), l.data(), r.data(), nullptr, nullptr, l.size());

    const size_t bins = analyser_bin_count(a.get());
    std::vector<float> display(bins), peak(bins);
    auto allFinite = [](const std::vector<float>& v) {
        for (float x : v)
            if (!std::isfinite(x)) return false;
        return true;
    };
    for (uint32_t channel : {0u, 2u, 3u}) {
        analyser_analyse(a.get(), e.get(), 0, channel, 8);
        analyser_copy_bins(a.get(), display.data(), peak.data(), bins);
        EXPECT_TRUE(allFinite(display) && allFinite(peak)) << channel;
    }
    BandDynamics d[ENGINE_DYNAMICS_BANDS];
    ASSERT_EQ(engine_dynamics(e.get(), 4096, d, ENGINE_DYNAMICS_BANDS), size_t{ENGINE_DYNAMICS_BANDS});
    for (const auto& band : d) {
        EXPECT_TRUE(std::isfinite(band.midDb) && std::isfinite(band.sideDb) && std::isfinite(band.transientDb));
        EXPECT_GE(band.correlation, -1.0f);
        EXPECT_LE(band.correlation, 1.0f);
    }

    // Clean audio again: once the average has let go of the huge (finite)
    // powers, the averaged analyser agrees with a fresh one.
    playNoise(e.get(), 0.5, 11);
    for (int frame = 0; frame < 1500; ++frame) analyser_analyse(a.get(), e.get(), 0, 2, 8);
    analyser_analyse(clean.get(), e.get(), 0, 2, 1);
    std::vector<float> fresh(bins);
    analyser_copy_bins(a.get(), display.data(), nullptr, bins);
    analyser_copy_bins(clean.get(), fresh.data(), nullptr, bins);
    for (size_t k = 1; k < bins; ++k) ASSERT_NEAR(display[k], fresh[k], 0.05f) << "bin " << k;
    EXPECT_GT(display[bins / 4], -100.0f);

    float chroma[12];
    analyser_chroma(a.get(), chroma);
    for (float c : chroma) EXPECT_TRUE(std::isfinite(c));
    float score = NAN, margin = NAN;
    int32_t runnerUp = -1;
    analyser_estimate_key(chroma, &score, &margin, &runnerUp);
    EXPECT_TRUE(score >= -1.0f && score <= 1.0f) << score;
    ASSERT_EQ(engine_dynamics(e.get(), 4096, d, ENGINE_DYNAMICS_BANDS), size_t{ENGINE_DYNAMICS_BANDS});
    for (const auto& band : d) EXPECT_GT(band.midDb, -100.0f);
}

// A chroma holding NaN or infinities (from any caller) gives a score within
// -1 .. 1.
TEST(FullRangeSamples, KeyScoreStaysInRangeForNonFiniteChroma) {
    const float inf = INFINITY;
    const float cases[][12] = {
        {NAN, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
        {inf, 0.1f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f},
        {FLT_MAX, -FLT_MAX, FLT_MAX, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& chroma : cases) {
        float score = NAN, margin = NAN;
        analyser_estimate_key(chroma, &score, &margin, nullptr);
        EXPECT_TRUE(score >= -1.0f && score <= 1.0f) << score;
        EXPECT_TRUE(std::isfinite(margin));
    }
}

}  // namespace
