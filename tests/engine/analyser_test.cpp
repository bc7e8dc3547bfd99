// Spectrum analysers: sizes and handles, scaling (sine and noise), averaging,
// spans, smoothing, tilt, peak modes, ring and channel choice, non-finite
// input, no allocation after creation, and reading while the audio thread writes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/src/analyser.h"
#include "engine/src/engine_internal.h"
#include "support/alloc_guard.h"
#include "engine_test_util.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

using enginetest::AnalyserPtr;
using enginetest::EnginePtr;

EnginePtr makeEngine(float sr = 48000.0f) { return EnginePtr(engine_create(sr, 512)); }
AnalyserPtr makeAnalyser(size_t n, float sr = 48000.0f) { return AnalyserPtr(analyser_create(n, sr)); }

// Feeds whole signals through engine_process at the initial parameters (the
// chain passes audio unchanged), so the rings hold exactly these frames.
void feed(AnalysisEngine* e, std::vector<float> l, std::vector<float> r, const std::vector<float>* refL = nullptr,
          const std::vector<float>* refR = nullptr) {
    for (size_t s = 0; s < l.size(); s += 512) {
        const size_t n = std::min<size_t>(512, l.size() - s);
        engine_process(e, l.data() + s, r.data() + s, refL ? refL->data() + s : nullptr,
                       refR ? refR->data() + s : nullptr, n);
    }
}

std::vector<float> sine(size_t frames, double cyclesPerFrame, double amp = 1.0) {
    std::vector<float> v(frames);
    for (size_t i = 0; i < frames; ++i) v[i] = static_cast<float>(amp * std::sin(kTwoPi * cyclesPerFrame * i));
    return v;
}

using enginetest::noise;

std::vector<float> display(const SpectrumAnalyser* a) {
    std::vector<float> d(analyser_bin_count(a));
    analyser_copy_bins(a, d.data(), nullptr, d.size());
    return d;
}

std::vector<float> peaks(const SpectrumAnalyser* a) {
    std::vector<float> p(analyser_bin_count(a));
    analyser_copy_bins(a, nullptr, p.data(), p.size());
    return p;
}

TEST(Analyser, SizesAndSampleRates) {
    struct Case { size_t asked, n; } cases[] = {
        {0, 256}, {100, 256}, {256, 256}, {257, 512}, {1000, 1024}, {8192, 8192},
        {65536, 65536}, {65537, 65536}, {std::numeric_limits<size_t>::max(), 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        auto a = makeAnalyser(c.asked);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(analyser_fft_size(a.get()), c.n);
        EXPECT_EQ(analyser_bin_count(a.get()), c.n / 2 + 1);
        // A new analyser shows -140 everywhere and its window sums to about N / 2.
        for (float v : display(a.get())) ASSERT_EQ(v, -140.0f);
        EXPECT_NEAR(a->windowSum, c.n / 2.0, c.n * 1e-5);
    }
    const float inf = std::numeric_limits<float>::infinity();
    for (float sr : {800.0f, 0.0f, 1000.0f, inf, std::numeric_limits<float>::quiet_NaN(), -44100.0f})
        EXPECT_EQ(makeAnalyser(1024, sr)->sampleRate, 48000.0f) << sr;
    EXPECT_EQ(makeAnalyser(1024, 44100.0f)->sampleRate, 44100.0f);
}

TEST(Analyser, NullHandlesAreHarmless) {
    auto e = makeEngine();
    auto a = makeAnalyser(256);
    float buf[300];
    analyser_destroy(nullptr);
    EXPECT_EQ(analyser_bin_count(nullptr), 0u);
    EXPECT_EQ(analyser_fft_size(nullptr), 0u);
    EXPECT_EQ(analyser_analyse(nullptr, e.get(), 0, 0, 1), 0u);
    EXPECT_EQ(analyser_analyse(a.get(), nullptr, 0, 0, 1), 0u);
    EXPECT_EQ(analyser_analyse_span(nullptr, e.get(), 0, 0, 1000), 0u);
    EXPECT_EQ(analyser_analyse_span(a.get(), nullptr, 0, 0, 1000), 0u);
    EXPECT_EQ(analyser_copy_bins(nullptr, buf, buf, 300), 0u);
    analyser_reset(nullptr);
    analyser_reset_peak_hold(nullptr);
    analyser_configure(nullptr, 3, 1, 2);
    analyser_chroma(nullptr, buf);
    analyser_chroma(a.get(), nullptr);
    // copy_bins: n above bins copies bins values; null outputs are skipped.
    EXPECT_EQ(analyser_copy_bins(a.get(), buf, nullptr, 300), 129u);
    EXPECT_EQ(analyser_copy_bins(a.get(), nullptr, nullptr, 300), 129u);
    EXPECT_EQ(analyser_copy_bins(a.get(), buf, buf, 5), 5u);
}

// A full-scale sine centred on a bin reads 0 dB in that bin, for every size,
// and the ring and channel selectors pick the right signal.
TEST(Analyser, BinCentredSineReadsZeroDbOnEveryRingAndChannel) {
    for (size_t n : {256u, 8192u, 65536u}) {
        SCOPED_TRACE(n);
        auto e = makeEngine();
        const size_t k0 = n / 16 + 3;
        const size_t frames = 2 * n;
        const std::vector<float> s = sine(frames, static_cast<double>(k0) / n);
        const std::vector<float> silent(frames, 0.0f);
        const std::vector<float> refL = silent, refR = s;
        feed(e.get(), s, silent, &refL, &refR);
        auto a = makeAnalyser(n);
        struct Sel { uint32_t ring, channel; float db; } sels[] = {
            {0, 0, 0.0f}, {0, 1, -140.0f}, {0, 2, -6.0206f}, {0, 3, -6.0206f}, {0, 7, -6.0206f},
            {1, 0, -140.0f}, {1, 1, 0.0f}, {1, 2, -6.0206f}, {2, 0, 0.0f}, {99, 1, -140.0f},
        };
        for (const Sel& c : sels) {
            SCOPED_TRACE(testing::Message() << "ring " << c.ring << " channel " << c.channel);
            ASSERT_EQ(analyser_analyse(a.get(), e.get(), c.ring, c.channel, 1), n / 2 + 1);
            const std::vector<float> d = display(a.get());
            if (c.db == -140.0f)
                EXPECT_EQ(d[k0], -140.0f);
            else
                EXPECT_NEAR(d[k0], c.db, 0.01);
            // The Hann window confines a bin-centred sine to three bins.
            if (c.db != -140.0f) {
                EXPECT_NEAR(d[k0 - 1], c.db - 6.0206f, 0.02);
                EXPECT_LT(d[k0 + 3], c.db - 60.0f);
            }
        }
    }
}

// White noise of variance s^2 reads 10 log10(6 s^2 / N) per bin on average.
TEST(Analyser, WhiteNoiseLevelPerBin) {
    for (size_t n : {1024u, 16384u}) {
        for (float sigma : {0.25f, 0.01f}) {
            SCOPED_TRACE(testing::Message() << "N " << n << " sigma " << sigma);
            auto e = makeEngine();
            feed(e.get(), noise(262144, sigma, 11), noise(262144, sigma, 12));
            auto a = makeAnalyser(n);
            analyser_analyse_span(a.get(), e.get(), 0, 0, 262144);
            double mean = 0.0;
            for (size_t k = 1; k + 1 < a->bins; ++k) mean += a->power[k];
            mean /= static_cast<double>(a->bins - 2);
            const double expected = 10.0 * std::log10(6.0 * sigma * sigma / n);
            EXPECT_NEAR(10.0 * std::log10(mean), expected, 0.1);
        }
    }
}

TEST(Analyser, SilenceAndNonFiniteFramesReadFloor) {
    auto e = makeEngine();
    auto a = makeAnalyser(1024);
    analyser_analyse(a.get(), e.get(), 0, 2, 1);  // rings start silent
    for (float v : display(a.get())) ASSERT_EQ(v, -140.0f);
    // Put non-finite samples straight into the ring (the chain would zero them).
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < 2 * orv::kRingFrames; ++i) e->ringA.samples[i].store((i % 3) ? nan : inf);
    for (uint32_t ch : {0u, 1u, 2u, 3u}) {
        analyser_analyse(a.get(), e.get(), 0, ch, 1);
        for (float v : display(a.get())) ASSERT_EQ(v, -140.0f) << ch;
        for (float v : peaks(a.get())) ASSERT_EQ(v, -140.0f) << ch;
    }
}

// Averaging count a blends the new frame's power with weight 1/a; 0 acts as 1;
// reset restarts the average.
TEST(Analyser, ExponentialAveraging) {
    auto e = makeEngine();
    auto first = makeAnalyser(2048), second = makeAnalyser(2048), avg = makeAnalyser(2048);
    feed(e.get(), noise(4096, 0.3f, 1), noise(4096, 0.3f, 2));
    analyser_analyse(first.get(), e.get(), 0, 0, 1);
    analyser_analyse(avg.get(), e.get(), 0, 0, 4);  // first frame: taken as it is
    feed(e.get(), noise(4096, 0.05f, 3), noise(4096, 0.05f, 4));
    analyser_analyse(second.get(), e.get(), 0, 0, 0);
    analyser_analyse(avg.get(), e.get(), 0, 0, 4);
    for (size_t k = 0; k < avg->bins; ++k) {
        const float p1 = first->power[k], p2 = second->power[k];
        ASSERT_NEAR(avg->power[k], p1 + (p2 - p1) / 4.0f, 1e-6f * p1 + 1e-12f) << k;
    }
    // Averaging 0 and 1 both show the frame by itself.
    analyser_analyse(avg.get(), e.get(), 0, 0, 0);
    // Exactly, with no residue of the louder frame before it.
    for (size_t k = 0; k < avg->bins; ++k) ASSERT_EQ(avg->power[k], second->power[k]) << k;
    analyser_analyse(first.get(), e.get(), 0, 0, 1);
    EXPECT_EQ(display(first.get()), display(second.get()));
    analyser_reset(avg.get());
    for (float v : display(avg.get())) ASSERT_EQ(v, -140.0f);
    for (size_t k = 0; k < avg->bins; ++k) ASSERT_EQ(avg->power[k], 0.0f);
    feed(e.get(), noise(4096, 0.3f, 5), noise(4096, 0.3f, 6));
    analyser_analyse(avg.get(), e.get(), 0, 0, 50);  // fresh start: no blending with the old power
    auto fresh = makeAnalyser(2048);
    analyser_analyse(fresh.get(), e.get(), 0, 0, 1);
    EXPECT_EQ(display(avg.get()), display(fresh.get()));
}

TEST(Analyser, SpanOfZeroFramesIsTheNewestWindow) {
    auto e = makeEngine();
    feed(e.get(), noise(20000, 0.2f, 7), noise(20000, 0.2f, 8));
    auto a = makeAnalyser(4096), b = makeAnalyser(4096);
    analyser_analyse(a.get(), e.get(), 0, 2, 3);
    analyser_analyse(a.get(), e.get(), 0, 2, 3);  // an old average the span must drop
    EXPECT_EQ(analyser_analyse_span(a.get(), e.get(), 0, 2, 0), 2049u);
    analyser_analyse(b.get(), e.get(), 0, 2, 1);
    EXPECT_EQ(display(a.get()), display(b.get()));
}

// Smoothing of s octaves averages the power of bins floor(k / f) .. ceil(k f)
// with f = 2^(s / 2); one octave at bin 100 covers bins 70 through 142.
TEST(Analyser, OctaveSmoothing) {
    auto e = makeEngine();
    feed(e.get(), noise(8192, 0.2f, 9), noise(8192, 0.2f, 10));
    auto plain = makeAnalyser(4096), smooth = makeAnalyser(4096);
    analyser_configure(smooth.get(), 0.0f, 1.0f, 0);
    analyser_analyse(plain.get(), e.get(), 0, 0, 1);
    analyser_analyse(smooth.get(), e.get(), 0, 0, 1);
    auto meanDb = [&](size_t lo, size_t hi) {  // bins lo .. hi - 1
        double s = 0.0;
        for (size_t k = lo; k < hi; ++k) s += plain->power[k];
        return 10.0 * std::log10(s / static_cast<double>(hi - lo));
    };
    const std::vector<float> d = display(smooth.get());
    EXPECT_NEAR(d[100], meanDb(70, 143), 1e-3);
    EXPECT_NEAR(d[0], meanDb(0, 1), 1e-3);  // bin 0 stays by itself
    EXPECT_NEAR(d[1], meanDb(1, 3), 1e-3);  // floor(1 / f) = 0 is raised to 1; ceil(1.41) + 1 = 3
    EXPECT_NEAR(d[2048], meanDb(1448, 2049), 1e-3);  // the top is cut at the last bin
    // A smoothing above one octave is taken as one octave; negative as none.
    auto wide = makeAnalyser(4096);
    analyser_configure(wide.get(), 0.0f, 5.0f, 0);
    analyser_analyse(wide.get(), e.get(), 0, 0, 1);
    EXPECT_EQ(display(wide.get()), d);
    analyser_configure(wide.get(), 0.0f, -1.0f, 0);
    analyser_analyse(wide.get(), e.get(), 0, 0, 1);
    EXPECT_EQ(display(wide.get()), display(plain.get()));
}

// The tilt turns the display around 1 kHz by tilt dB per octave; bin 0 is never
// tilted and bins below 1 Hz count as 1 Hz.
TEST(Analyser, TiltAroundOneKilohertz) {
    auto e = makeEngine();
    feed(e.get(), noise(65536, 0.2f, 13), noise(65536, 0.2f, 14));
    auto plain = makeAnalyser(65536), tilted = makeAnalyser(65536);
    analyser_configure(tilted.get(), 3.0f, 0.0f, 0);
    analyser_analyse(plain.get(), e.get(), 0, 0, 1);
    analyser_analyse(tilted.get(), e.get(), 0, 0, 1);
    const std::vector<float> p = display(plain.get()), t = display(tilted.get());
    const double binHz = 48000.0 / 65536.0;
    const size_t k2k = std::lround(2000.0 / binHz), k500 = std::lround(500.0 / binHz);
    EXPECT_NEAR(t[k2k] - p[k2k], 3.0, 0.01);
    EXPECT_NEAR(t[k500] - p[k500], -3.0, 0.01);
    EXPECT_EQ(t[0], p[0]);
    EXPECT_NEAR(t[1] - p[1], 3.0 * std::log2(1.0 / 1000.0), 1e-3);  // 0.73 Hz taken as 1 Hz
    EXPECT_NEAR(t[32768] - p[32768], 3.0 * std::log2(24.0), 1e-3);
    // Clamped to +-12 dB per octave; a NaN tilt is off.
    analyser_configure(tilted.get(), 40.0f, 0.0f, 0);
    analyser_analyse(tilted.get(), e.get(), 0, 0, 1);
    EXPECT_NEAR(display(tilted.get())[k2k] - p[k2k], 12.0, 0.01);
    analyser_configure(tilted.get(), std::numeric_limits<float>::quiet_NaN(), 0.0f, 0);
    analyser_analyse(tilted.get(), e.get(), 0, 0, 1);
    EXPECT_EQ(display(tilted.get()), p);
}

TEST(Analyser, PeakModes) {
    auto e = makeEngine();
    auto a = makeAnalyser(1024);
    const std::vector<float> loud = noise(1024, 0.5f, 15);
    feed(e.get(), loud, loud);
    analyser_configure(a.get(), 0.0f, 0.0f, 1);  // decaying hold
    analyser_analyse(a.get(), e.get(), 0, 0, 1);
    const std::vector<float> held = display(a.get());
    EXPECT_EQ(peaks(a.get()), held);
    feed(e.get(), std::vector<float>(1024, 0.0f), std::vector<float>(1024, 0.0f));
    for (int i = 1; i <= 3; ++i) {
        analyser_analyse(a.get(), e.get(), 0, 0, 1);
        const std::vector<float> pk = peaks(a.get());
        for (size_t k = 0; k < pk.size(); ++k) ASSERT_NEAR(pk[k], std::max(held[k] - 0.25f * i, -140.0f), 1e-4);
    }
    // The same mode again keeps the hold; another mode clears it first.
    analyser_configure(a.get(), 0.0f, 0.0f, 1);
    EXPECT_NEAR(peaks(a.get())[10], held[10] - 0.75f, 1e-4);
    analyser_configure(a.get(), 0.0f, 0.0f, 2);  // maximum hold
    for (float v : peaks(a.get())) ASSERT_EQ(v, -140.0f);
    feed(e.get(), loud, loud);
    analyser_analyse(a.get(), e.get(), 0, 0, 1);
    feed(e.get(), std::vector<float>(1024, 0.0f), std::vector<float>(1024, 0.0f));
    for (int i = 0; i < 3; ++i) analyser_analyse(a.get(), e.get(), 0, 0, 1);
    EXPECT_EQ(peaks(a.get()), held);
    for (float v : display(a.get())) ASSERT_EQ(v, -140.0f);
    analyser_reset_peak_hold(a.get());
    for (float v : peaks(a.get())) ASSERT_EQ(v, -140.0f);
    // A NaN in the hold is replaced by the display value.
    a->peak[5] = std::numeric_limits<float>::quiet_NaN();
    analyser_analyse(a.get(), e.get(), 0, 0, 1);
    EXPECT_EQ(peaks(a.get())[5], -140.0f);
    // Mode 7 means none and clears a hold of mode 2; mode 0 follows the display.
    feed(e.get(), loud, loud);
    analyser_analyse(a.get(), e.get(), 0, 0, 1);
    analyser_configure(a.get(), 0.0f, 0.0f, 7);
    EXPECT_EQ(a->peakMode, 0);
    for (float v : peaks(a.get())) ASSERT_EQ(v, -140.0f);
    analyser_analyse(a.get(), e.get(), 0, 0, 1);
    EXPECT_EQ(peaks(a.get()), display(a.get()));
}

// The per-bin loops exist in a 4-lane form for every machine and an 8-lane
// AVX2 form; both must give the same spectra.
TEST(Analyser, BothLaneWidthsAgree) {
    auto e = makeEngine();
    feed(e.get(), noise(70000, 0.2f, 26), noise(70000, 0.05f, 27));
    struct Setting { float tilt, smoothing; int32_t mode; uint32_t averaging; } settings[] = {
        {0, 0, 0, 1}, {3, 0, 1, 4}, {-6, 0.5f, 2, 2}, {0, 1, 1, 1},
    };
    for (size_t n : {256u, 4096u, 65536u}) {
        for (const Setting& s : settings) {
            SCOPED_TRACE(testing::Message() << "N " << n << " tilt " << s.tilt << " smoothing " << s.smoothing);
            auto narrow = makeAnalyser(n), wide = makeAnalyser(n);
            narrow->wideLanes = false;
            for (SpectrumAnalyser* a : {narrow.get(), wide.get()}) {
                analyser_configure(a, s.tilt, s.smoothing, s.mode);
                analyser_analyse(a, e.get(), 0, 2, s.averaging);
                analyser_analyse(a, e.get(), 0, 3, s.averaging);
            }
            const std::vector<float> dn = display(narrow.get()), dw = display(wide.get());
            const std::vector<float> pn = peaks(narrow.get()), pw = peaks(wide.get());
            for (size_t k = 0; k < dn.size(); ++k) {
                ASSERT_NEAR(dn[k], dw[k], 1e-3f) << k;
                ASSERT_NEAR(pn[k], pw[k], 1e-3f) << k;
            }
        }
    }
}

TEST(Analyser, NoAllocationAfterCreation) {
    if (!orvtest::allocGuardAvailable()) GTEST_SKIP() << "allocation counting unavailable in this build";
    auto e = makeEngine();
    feed(e.get(), noise(100000, 0.2f, 16), noise(100000, 0.2f, 17));
    for (size_t n : {256u, 65536u}) {
        auto a = makeAnalyser(n);
        float out[12];
        std::vector<float> d(a->bins), p(a->bins);
        orvtest::AllocGuard guard;
        analyser_configure(a.get(), 3.0f, 0.5f, 1);
        analyser_analyse(a.get(), e.get(), 0, 2, 4);
        analyser_analyse(a.get(), e.get(), 1, 3, 4);
        analyser_analyse_span(a.get(), e.get(), 0, 0, 262144);
        analyser_copy_bins(a.get(), d.data(), p.data(), d.size());
        analyser_chroma(a.get(), out);
        float score, margin;
        int32_t runner;
        analyser_estimate_key(out, &score, &margin, &runner);
        analyser_reset_peak_hold(a.get());
        analyser_reset(a.get());
        EXPECT_EQ(guard.allocations(), 0u) << n;
    }
}

// Analysers read the rings while the audio thread writes them (message thread
// against audio thread), and analysers are made and freed on several threads.
TEST(Analyser, ReadsWhileTheAudioThreadWrites) {
    auto e = makeEngine();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> l = noise(512, 0.3f, 18), r = noise(512, 0.3f, 19);
        while (!stop.load()) {
            std::vector<float> bl = l, br = r;
            engine_process(e.get(), bl.data(), br.data(), l.data(), r.data(), bl.size());
        }
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                auto a = makeAnalyser(4096u << t);
                ASSERT_NE(a, nullptr);
                analyser_analyse(a.get(), e.get(), static_cast<uint32_t>(i % 2), static_cast<uint32_t>(i % 4), 2);
                analyser_analyse_span(a.get(), e.get(), 0, 2, 30000);
                for (float v : display(a.get())) ASSERT_TRUE(std::isfinite(v));
            }
        });
    }
    for (auto& r : readers) r.join();
    stop = true;
    audio.join();
}

}  // namespace
