// Loudness and true peak against the published conformance signals (EBU Tech
// 3341 and 3342, generated here from their definitions) and against
// libebur128 on the same signals.
#include <gtest/gtest.h>

#include <ebur128.h>

#include <random>

#include "engine_test_util.h"

namespace {

using namespace enginetest;

struct IntegratedCase {
    int number;
    std::initializer_list<std::pair<double, double>> segments;  // (peak dBFS, seconds)
    double expected;
};

// EBU Tech 3341, cases 1 to 5: stereo 1 kHz tones, integrated loudness +-0.1 LU.
TEST(Tech3341, IntegratedLoudnessCases1To5) {
    const IntegratedCase cases[] = {
        {1, {{-23.0, 20.0}}, -23.0},
        {2, {{-33.0, 20.0}}, -33.0},
        {3, {{-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}}, -23.0},
        {4, {{-72.0, 10.0}, {-36.0, 10.0}, {-23.0, 60.0}, {-36.0, 10.0}, {-72.0, 10.0}}, -23.0},
        {5, {{-26.0, 20.0}, {-20.0, 20.1}, {-26.0, 20.0}}, -23.0},
    };
    for (const IntegratedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << c.number);
        auto e = make();
        feed(e.get(), toneSequence(48000.0, c.segments), 512);
        EXPECT_NEAR(meters(e.get()).lufsI, c.expected, 0.1);
        RecordProperty("I_case" + std::to_string(c.number), std::to_string(meters(e.get()).lufsI));
    }
}

// Reads momentary or short-term loudness at every completed 100 ms step.
std::vector<float> stepReadings(AnalysisEngine* e, const Stereo& s, bool shortTerm) {
    std::vector<float> out;
    feed(e, s, 480, nullptr, [&](size_t done) {
        if (done % 4800 == 0) out.push_back(shortTerm ? meters(e).lufsS : meters(e).lufsM);
    });
    return out;
}

// Case 9: 1.34 s at -20 and 1.66 s at -30 dBFS, repeated: short-term -23.0 once
// its 3 s window is full. Case 12: 0.18 s at -20 and 0.22 s at -30 dBFS,
// repeated: momentary -23.0 once its 400 ms window is full.
TEST(Tech3341, ShortTermCase9AndMomentaryCase12) {
    Stereo case9;
    for (int i = 0; i < 5; ++i) {
        case9.append(sine(48000.0, 1000.0, -20.0, 1.34, case9.size()));
        case9.append(sine(48000.0, 1000.0, -30.0, 1.66, case9.size()));
    }
    auto e = make();
    const std::vector<float> s = stepReadings(e.get(), case9, true);
    ASSERT_EQ(s.size(), 150u);
    for (size_t i = 29; i < s.size(); ++i) EXPECT_NEAR(s[i], -23.0, 0.1) << "step " << i;

    Stereo case12;
    for (int i = 0; i < 25; ++i) {
        case12.append(sine(48000.0, 1000.0, -20.0, 0.18, case12.size()));
        case12.append(sine(48000.0, 1000.0, -30.0, 0.22, case12.size()));
    }
    auto f = make();
    const std::vector<float> m = stepReadings(f.get(), case12, false);
    ASSERT_EQ(m.size(), 100u);
    for (size_t i = 3; i < m.size(); ++i) EXPECT_NEAR(m[i], -23.0, 0.1) << "step " << i;
}

// Cases 15 to 23: sines whose peaks fall between the samples. Cases 15 to 18
// peak at -6 dBTP, 20 to 23 are the same four shapes at 0 dBTP, and case 19 is
// case 16 raised until its samples reach full scale (+3 dBTP). The reading must
// lie within +0.2/-0.4 dB of the expected value and is never clamped. The tones
// fade in over 20 ms: a tone switched on at full level starts with a wideband
// step whose reconstructed waveform really does overshoot.
TEST(Tech3341, TruePeakCases15To23) {
    struct Case { int number; double divisor, phaseDeg, amplitude, expectedDb; } cases[] = {
        {15, 4, 0.0, dbToGain(-6.0), -6.0},  {16, 4, 45.0, dbToGain(-6.0), -6.0},
        {17, 6, 60.0, dbToGain(-6.0), -6.0}, {18, 8, 67.5, dbToGain(-6.0), -6.0},
        {19, 4, 45.0, std::sqrt(2.0), 3.0},  {20, 4, 0.0, 1.0, 0.0},
        {21, 4, 45.0, 1.0, 0.0},             {22, 6, 60.0, 1.0, 0.0},
        {23, 8, 67.5, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << c.number);
        const double sr = 48000.0;
        Stereo s = sine(sr, sr / c.divisor, 0.0, 2.0, 0, c.phaseDeg * M_PI / 180.0);
        const size_t fade = static_cast<size_t>(0.02 * sr);
        for (size_t i = 0; i < s.size(); ++i) {
            const double ramp = i < fade ? 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / fade) : 1.0;
            s.l[i] = s.r[i] = static_cast<float>(s.l[i] * c.amplitude * ramp);
        }
        auto e = make();
        feed(e.get(), s, 512);
        const VornMeters m = meters(e.get());
        const double db = gainToDb(m.maxTruePeak);
        EXPECT_LE(db, c.expectedDb + 0.2);
        EXPECT_GE(db, c.expectedDb - 0.4);
        RecordProperty("TP_case" + std::to_string(c.number), std::to_string(db));
        EXPECT_NEAR(gainToDb(m.truePeakL), db, 0.01);  // a steady tone keeps the hold at its peak
        EXPECT_NEAR(gainToDb(m.truePeakR), db, 0.01);
    }
}

// EBU Tech 3342, cases 1 to 4: loudness range +-1 LU.
TEST(Tech3342, LoudnessRangeCases1To4) {
    const IntegratedCase cases[] = {
        {1, {{-20.0, 20.0}, {-30.0, 20.0}}, 10.0},
        {2, {{-20.0, 20.0}, {-15.0, 20.0}}, 5.0},
        {3, {{-40.0, 20.0}, {-20.0, 20.0}}, 20.0},
        {4, {{-50.0, 20.0}, {-35.0, 20.0}, {-20.0, 20.0}, {-35.0, 20.0}, {-50.0, 20.0}}, 15.0},
    };
    for (const IntegratedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << c.number);
        auto e = make();
        feed(e.get(), toneSequence(48000.0, c.segments), 512);
        EXPECT_NEAR(meters(e.get()).lra, c.expected, 1.0);
        RecordProperty("LRA_case" + std::to_string(c.number), std::to_string(meters(e.get()).lra));
    }
}

// A programme that is not stationary: noise bursts at changing levels, a long
// level ramp, a modulated section with a low tone, and a few hot transients.
Stereo programme(double sr, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const size_t n = static_cast<size_t>(40.0 * sr);
    Stereo s{std::vector<float>(n), std::vector<float>(n)};
    float lowL = 0, lowR = 0;
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sr;
        double gainDb;
        if (t < 12.0) {
            const int burst = static_cast<int>(t / 0.5);
            const bool on = std::fmod(t, 0.5) < 0.3;
            gainDb = on ? (burst % 3 == 0 ? -14.0 : (burst % 3 == 1 ? -26.0 : -38.0)) : -80.0;
        } else if (t < 24.0) {
            gainDb = -45.0 + 33.0 * (t - 12.0) / 12.0;
        } else {
            gainDb = -24.0 + 8.0 * std::sin(2.0 * M_PI * 0.7 * t);
        }
        const float g = static_cast<float>(dbToGain(gainDb));
        const float common = noise(rng), a = noise(rng), b = noise(rng);
        lowL += 0.05f * (a - lowL);  // some darker noise in the mix
        lowR += 0.05f * (b - lowR);
        float l = g * (0.6f * common + 0.5f * a + 2.0f * lowL);
        float r = g * (0.6f * common + 0.5f * b + 2.0f * lowR);
        if (t >= 24.0) {
            const float tone = static_cast<float>(0.3 * g * std::sin(2.0 * M_PI * 90.0 * t));
            l += tone;
            r += tone;
        }
        s.l[i] = l;
        s.r[i] = r;
    }
    for (double at : {3.3, 17.2, 31.9}) {  // inter-sample peaks near full scale
        const size_t start = static_cast<size_t>(at * sr);
        for (size_t k = 0; k < 64; ++k) {
            const float v = static_cast<float>(0.93 * std::sin(2.0 * M_PI * 0.23 * k + 0.4));
            s.l[start + k] = v;
            s.r[start + k] = -v;
        }
    }
    return s;
}

// The engine's M and S at every 100 ms step, and I, LRA and the maximum true
// peak at the end, against libebur128 fed the same frames.
TEST(LoudnessVsLibebur128, NonStationaryProgrammeAtThreeRates) {
    for (double sr : {48000.0, 44100.0, 96000.0}) {
        SCOPED_TRACE(testing::Message() << "rate " << sr);
        const Stereo s = programme(sr, 11);
        auto e = make(static_cast<float>(sr));
        ebur128_state* ref = ebur128_init(2, static_cast<unsigned long>(sr),
                                          EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I |
                                              EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
        ASSERT_NE(ref, nullptr);
        const size_t step = static_cast<size_t>(std::lround(0.1 * sr));
        const size_t block = step / 10;
        std::vector<float> inter(2 * block);
        size_t fed = 0, compared = 0;
        double worstM = 0, worstS = 0;
        feed(e.get(), s, block, nullptr, [&](size_t done) {
            const size_t n = done - fed;
            for (size_t i = 0; i < n; ++i) {
                inter[2 * i] = s.l[fed + i];
                inter[2 * i + 1] = s.r[fed + i];
            }
            ebur128_add_frames_float(ref, inter.data(), n);
            fed = done;
            if (done % step != 0) return;
            double m = 0, st = 0;
            ebur128_loudness_momentary(ref, &m);
            ebur128_loudness_shortterm(ref, &st);
            const VornMeters v = meters(e.get());
            if (m > -70.0) worstM = std::max(worstM, std::fabs(v.lufsM - m));
            if (st > -70.0) worstS = std::max(worstS, std::fabs(v.lufsS - st));
            ++compared;
        });
        EXPECT_EQ(compared, s.size() / step);
        EXPECT_LT(worstM, 0.02);
        EXPECT_LT(worstS, 0.02);

        double gi = 0, lra = 0, tpL = 0, tpR = 0;
        ebur128_loudness_global(ref, &gi);
        ebur128_loudness_range(ref, &lra);
        ebur128_true_peak(ref, 0, &tpL);
        ebur128_true_peak(ref, 1, &tpR);
        ebur128_destroy(&ref);
        const VornMeters v = meters(e.get());
        EXPECT_NEAR(v.lufsI, gi, 0.1);
        EXPECT_NEAR(v.lra, lra, 1.0);
        // libebur128 interpolates with a filter of its own; on the abrupt bursts
        // the two readings lie on either side of the true peak, each well inside
        // the +0.2/-0.4 dB a conforming meter is allowed
        EXPECT_NEAR(gainToDb(v.maxTruePeak), gainToDb(std::max(tpL, tpR)), 0.35);
        const std::string rate = std::to_string(static_cast<int>(sr));
        RecordProperty("worst_M_S_" + rate, std::to_string(worstM) + " " + std::to_string(worstS));
        RecordProperty("I_engine_lib_" + rate, std::to_string(v.lufsI) + " " + std::to_string(gi));
        RecordProperty("LRA_engine_lib_" + rate, std::to_string(v.lra) + " " + std::to_string(lra));
        RecordProperty("TP_engine_lib_" + rate, std::to_string(gainToDb(v.maxTruePeak)) + " " +
                                                    std::to_string(gainToDb(std::max(tpL, tpR))));
    }
}

// Timing of the loudness figures from a fresh start: M exists after the first
// 100 ms step, I after 400 ms, LRA needs two full 3 s windows (3.1 s). Windows
// that are not full yet count their missing part as silence.
TEST(LoudnessTiming, FirstStepsAndUnfilledWindows) {
    auto e = make();
    const Stereo tone = sine(48000.0, 1000.0, -20.0, 1.0);
    std::vector<VornMeters> at;  // after every 100 ms step
    feed(e.get(), tone, 480, nullptr, [&](size_t done) {
        if (done % 4800 == 0) at.push_back(meters(e.get()));
    });
    Stereo silence{std::vector<float>(48000 * 4), std::vector<float>(48000 * 4)};
    feed(e.get(), silence, 480, nullptr, [&](size_t done) {
        if (done % 4800 == 0) at.push_back(meters(e.get()));
    });
    ASSERT_EQ(at.size(), 50u);
    // the first step's momentary window holds one step of tone and three of silence
    EXPECT_NEAR(at[0].lufsM, -20.0 + 10.0 * std::log10(0.25), 0.15);
    EXPECT_NEAR(at[3].lufsM, -20.0, 0.1);
    EXPECT_EQ(at[2].lufsI, -100.0f);
    EXPECT_NEAR(at[3].lufsI, -20.0, 0.1);
    EXPECT_NEAR(at[9].lufsS, -20.0 + 10.0 * std::log10(10.0 / 30.0), 0.1);
    // one second of tone in silence: the short-term maximum is 4.8 LU below the tone
    EXPECT_NEAR(at.back().maxS, -20.0 + 10.0 * std::log10(10.0 / 30.0), 0.1);
    EXPECT_NEAR(at.back().maxM, -20.0, 0.1);
    EXPECT_EQ(at.back().lufsM, -100.0f);  // no power at all in the window
    EXPECT_EQ(at.back().lufsS, -100.0f);
    // silence is gated out, but the momentary blocks that straddle the end of
    // the tone (3/4, 2/4 and 1/4 tone) pass the relative gate: seven full
    // blocks and those three average to 0.85 of the tone's power
    EXPECT_NEAR(at.back().lufsI, -20.0 + 10.0 * std::log10(0.85), 0.05);

    // LRA: zero until the second full short-term window
    auto f = make();
    const Stereo ramp = toneSequence(48000.0, {{-30.0, 3.0}, {-20.0, 0.2}});
    std::vector<float> lra;
    feed(f.get(), ramp, 480, nullptr, [&](size_t done) {
        if (done % 4800 == 0) lra.push_back(meters(f.get()).lra);
    });
    ASSERT_EQ(lra.size(), 32u);
    for (size_t i = 0; i < 30; ++i) EXPECT_EQ(lra[i], 0.0f) << "step " << i;
    EXPECT_GT(lra[31], 0.0f);
}

// 1 kHz at -23 dBFS peak reads -23.0 LUFS short-term after 3 s and integrated;
// the result does not depend on how the audio is cut into blocks.
TEST(LoudnessTiming, BlockSizeDoesNotMatter) {
    const Stereo tone = sine(48000.0, 1000.0, -23.0, 5.0);
    std::vector<float> results;
    for (size_t block : {1u, 64u, 512u, 4800u, 10000u, 48000u * 5u}) {
        auto e = make();
        feed(e.get(), tone, block);
        const VornMeters m = meters(e.get());
        EXPECT_NEAR(m.lufsS, -23.0, 0.1) << block;
        EXPECT_NEAR(m.lufsI, -23.0, 0.1) << block;
        results.push_back(m.lufsI);
    }
    for (float r : results) EXPECT_FLOAT_EQ(r, results.front());
}

}  // namespace
