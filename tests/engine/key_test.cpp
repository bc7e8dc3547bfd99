// Chroma of an analyser's averaged power and the key estimate from a chroma.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/src/analyser.h"
#include "engine/src/engine_internal.h"
#include "engine_test_util.h"

namespace {

using enginetest::AnalyserPtr;
using enginetest::EnginePtr;

std::vector<float> chroma(const SpectrumAnalyser* a) {
    std::vector<float> c(12, -1.0f);
    analyser_chroma(a, c.data());
    return c;
}

TEST(KeyEstimate, TriadsAndSilence) {
    struct Case {
        std::vector<int> notes;
        uint32_t key;
        float score, margin;
        int32_t runnerUp;
    } cases[] = {
        {{0, 4, 7}, 0, 0.8338f, 0.0735f, 16},   // C major; E minor second
        {{0, 3, 7}, 12, 0.8886f, 0.2879f, 3},   // C minor; E flat major second
        {{7, 11, 2}, 7, 0.8338f, 0.0735f, 23},  // G major; B minor second
        {{9, 0, 4}, 21, 0.8886f, 0.2879f, 0},   // A minor; C major second
        {{}, 0, 0.0f, 0.0f, 1},                 // silence: all correlations 0, lowest numbers win
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key);
        float chromaIn[12] = {};
        for (int n : c.notes) chromaIn[n] = 1.0f / 3.0f;
        float score = -9, margin = -9;
        int32_t runner = -9;
        EXPECT_EQ(analyser_estimate_key(chromaIn, &score, &margin, &runner), c.key);
        EXPECT_NEAR(score, c.score, 1e-4);
        EXPECT_NEAR(margin, c.margin, 1e-4);
        EXPECT_EQ(runner, c.runnerUp);
        EXPECT_EQ(analyser_estimate_key(chromaIn, nullptr, nullptr, nullptr), c.key);
    }
    // A flat chroma has no variance: same as silence.
    float flat[12];
    std::fill_n(flat, 12, 1.0f / 12.0f);
    float score = -9, margin = -9;
    int32_t runner = -9;
    EXPECT_EQ(analyser_estimate_key(flat, &score, &margin, &runner), 0u);
    EXPECT_EQ(score, 0.0f);
    EXPECT_EQ(margin, 0.0f);
    EXPECT_EQ(runner, 1);
    // No chroma: 0 and nothing written.
    score = margin = -9;
    runner = -9;
    EXPECT_EQ(analyser_estimate_key(nullptr, &score, &margin, &runner), 0u);
    EXPECT_EQ(score, -9.0f);
    EXPECT_EQ(margin, -9.0f);
    EXPECT_EQ(runner, -9);
}

// Single bins placed by hand: at 14,080 Hz and N = 256 the bins lie at
// multiples of 55 Hz, so bin 1 is exactly 55 Hz and bin 91 the first above 5 kHz.
TEST(Chroma, BinFoldingAndScanLimits) {
    AnalyserPtr a(analyser_create(256, 14080.0f));
    EXPECT_EQ(chroma(a.get()), std::vector<float>(12, 0.0f));  // nothing analysed yet

    struct Case { size_t bin; int cls; } cases[] = {
        {1, 9},    // 55 Hz: A, counted
        {8, 9},    // 440 Hz: A
        {5, 1},    // 275 Hz: 12 log2(0.625) = -8.14 -> -8 -> C sharp
        {90, 3},   // 4950 Hz: 41.9 -> 42 -> D sharp
        {91, -1},  // 5005 Hz ends the scan
        {0, -1},   // DC never counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bin);
        std::fill_n(a->power, a->bins, 0.0f);
        a->power[c.bin] = 0.25f;
        std::vector<float> expected(12, 0.0f);
        if (c.cls >= 0) expected[c.cls] = 1.0f;
        EXPECT_EQ(chroma(a.get()), expected);
    }
    // Bins beyond the first one above 5 kHz are never read; weights are
    // amplitudes (square roots of power), normalised to sum 1.
    std::fill_n(a->power, a->bins, 0.0f);
    a->power[8] = 4.0f;    // A, amplitude 2
    a->power[5] = 1.0f;    // C sharp, amplitude 1
    a->power[100] = 9.0f;  // above the scan
    const std::vector<float> c = chroma(a.get());
    EXPECT_NEAR(c[9], 2.0f / 3.0f, 1e-6);
    EXPECT_NEAR(c[1], 1.0f / 3.0f, 1e-6);

    // Middle C (261.6 Hz, pitch -9 from A 440) lands in class 0.
    AnalyserPtr b(analyser_create(256, 261.6f * 64.0f));
    std::fill_n(b->power, b->bins, 0.0f);
    b->power[4] = 1.0f;
    std::vector<float> expected(12, 0.0f);
    expected[0] = 1.0f;
    EXPECT_EQ(chroma(b.get()), expected);
}

// Real tones through the engine and a large analyser: a tone 49 cents off its
// note still counts for that note, and a C major triad reads as C major.
TEST(Chroma, DetunedTonesStayInTheirPitchClass) {
    const float sr = 48000.0f;
    EnginePtr e(engine_create(sr, 512));
    AnalyserPtr a(analyser_create(65536, sr));
    auto play = [&](const std::vector<double>& freqs) {
        std::vector<float> l(65536), r(65536);
        for (size_t i = 0; i < l.size(); ++i) {
            double v = 0.0;
            for (double f : freqs) v += 0.25 * std::sin(6.283185307179586 * f * i / sr);
            l[i] = r[i] = static_cast<float>(v);
        }
        for (size_t s = 0; s < l.size(); s += 512) engine_process(e.get(), l.data() + s, r.data() + s, nullptr, nullptr, 512);
        analyser_analyse(a.get(), e.get(), 0, 2, 1);
        return chroma(a.get());
    };
    for (int cls = 0; cls < 12; ++cls) {
        for (double cents : {-49.0, 49.0}) {
            SCOPED_TRACE(testing::Message() << "class " << cls << " cents " << cents);
            const double midi = 84 + cls + cents / 100.0;  // C6 .. B6
            const std::vector<float> c = play({440.0 * std::exp2((midi - 69.0) / 12.0)});
            EXPECT_EQ(std::max_element(c.begin(), c.end()) - c.begin(), cls);
            EXPECT_GT(c[cls], 0.4f);
        }
    }
    const std::vector<float> triad = play({261.63, 329.63, 392.00});
    float score = 0, margin = 0;
    int32_t runner = -1;
    EXPECT_EQ(analyser_estimate_key(triad.data(), &score, &margin, &runner), 0u);
    EXPECT_GT(score, 0.7f);
    EXPECT_EQ(runner, 16);
}

}  // namespace
