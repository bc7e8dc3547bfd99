// Block metering of the processed output: levels, peaks, correlation, true
// peak and clips, harshness, loudness, and the comparison with the reference.
// Everything is published at the end of the block.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine_internal.h"

namespace orv {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Audio EQ Cookbook forms, limited to 0.49 x the sample rate.
void designLowPass(MeterBiquad& f, double freq, double q, double sr) {
    const double w = kTwoPi * std::min(freq, 0.49 * sr) / sr;
    const double c = std::cos(w), alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
    f.b0 = static_cast<float>((1.0 - c) / 2.0 / a0);
    f.b1 = static_cast<float>((1.0 - c) / a0);
    f.b2 = f.b0;
    f.a1 = static_cast<float>(-2.0 * c / a0);
    f.a2 = static_cast<float>((1.0 - alpha) / a0);
}

void designBandPass(MeterBiquad& f, double freq, double q, double sr) {
    const double w = kTwoPi * std::min(freq, 0.49 * sr) / sr;
    const double c = std::cos(w), alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
    f.b0 = static_cast<float>(alpha / a0);
    f.b1 = 0.0f;
    f.b2 = static_cast<float>(-alpha / a0);
    f.a1 = static_cast<float>(-2.0 * c / a0);
    f.a2 = static_cast<float>((1.0 - alpha) / a0);
}

template <typename Design>
void design2(MeterBiquad2& f, Design design, double freq, double q, double sr) {
    design(f.a, freq, q, sr);
    design(f.b, freq, q, sr);
}

// Block-rate smoothing weight of T seconds.
float weight(size_t n, double seconds, double sr) {
    return static_cast<float>(std::min(1.0, static_cast<double>(n) / (seconds * sr)));
}

// Block-rate smoothing v += w (mean - v). A block of samples near the float
// limit can overflow the mean; such a value is cleared instead of leaving the
// meter stuck at infinity or NaN for ever.
void smooth(float& v, double mean, float w) {
    const float next = static_cast<float>(v + w * (mean - v));
    v = std::isfinite(next) ? next : 0.0f;
}

// A filter whose state overflowed starts again from silence.
void clearIfNotFinite(MeterBiquad2& f) {
    if (!std::isfinite(f.a.s1) || !std::isfinite(f.a.s2) || !std::isfinite(f.b.s1) || !std::isfinite(f.b.s2))
        f.clear();
}

float finiteHold(float v) { return std::isfinite(v) ? v : std::numeric_limits<float>::max(); }

float clampf(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

float correlation(float product, float powerA, float powerB) {
    const float root = std::sqrt(powerA * powerB);
    return root > 1e-12f ? clampf(product / root, -1.0f, 1.0f) : 0.0f;
}

// Level change when two signals of powers pa, pb and mean product c are summed.
float sumChange(float pa, float pb, float c) {
    const double s = static_cast<double>(pa) + pb;
    const double sum = std::max(s + 2.0 * c, 1e-20);
    return clampf(static_cast<float>(10.0 * std::log10(sum / s)), -60.0f, 6.0f);
}

constexpr double kLowBandFreq[3] = {40.0, 70.0, 120.0};
constexpr double kHarshFreq[2] = {3000.0, 7000.0};

void publishLoudness(PublishedMeters& p, const LoudnessState& s) {
    p.set(M_LUFS_M, s.lufsM);
    p.set(M_LUFS_S, s.lufsS);
    p.set(M_LUFS_I, s.lufsI);
    p.set(M_LRA, s.lra);
    p.set(M_MAX_M, s.maxM);
    p.set(M_MAX_S, s.maxS);
}

}  // namespace

void meters_clear(AnalysisEngine& e) {
    MeterState& m = e.meter;
    m = MeterState{};
    const double sr = e.sampleRate;
    for (int b = 0; b < 2; ++b) design2(m.harshFilter[b], designBandPass, kHarshFreq[b], 1.0, sr);
    m.envCoeff = static_cast<float>(std::min(1.0, 1.0 / (0.002 * sr)));
    design2(m.lowMain, designLowPass, 150.0, 0.70710678118654752, sr);
    design2(m.lowRef, designLowPass, 150.0, 0.70710678118654752, sr);
    for (int b = 0; b < 3; ++b) {
        design2(m.bandMain[b], designBandPass, kLowBandFreq[b], 1.4, sr);
        design2(m.bandRef[b], designBandPass, kLowBandFreq[b], 1.4, sr);
    }
    loudness_design(m.loud, sr);
}

void meters_publish_start(AnalysisEngine& e, MeterColumn column) {
    PublishedMeters& p = e.published;
    for (int i = 0; i < M_COUNT; ++i) {
        const bool lowBand = i >= M_REF_LOW_BAND_SUM0 && i <= M_REF_LOW_BAND_LEVEL2;
        if (lowBand && column == MeterColumn::PrepareReset) continue;  // kept across prepare and reset
        p.set(i, 0.0f);
    }
    p.set(M_HARSH_LEVEL0, -100.0f);
    p.set(M_HARSH_LEVEL1, -100.0f);
    p.set(M_MATCH_GAIN, 1.0f);
    for (int i : {M_LUFS_M, M_LUFS_S, M_LUFS_I, M_MAX_M, M_MAX_S}) p.set(i, -100.0f);
}

void meters_apply_reset(AnalysisEngine& e) {
    MeterState& m = e.meter;
    m.clipCount = 0;
    m.maxTruePeak = 0.0f;
    m.truePeak[0] = m.truePeak[1] = 0.0f;
    m.tpHist[0] = m.tpHist[1] = TruePeakHistory{};

    LoudnessState& s = m.loud;
    std::fill(std::begin(s.intCount), std::end(s.intCount), 0u);
    std::fill(std::begin(s.intPower), std::end(s.intPower), 0.0);
    std::fill(std::begin(s.rangeCount), std::end(s.rangeCount), 0u);
    s.intTotalCount = s.rangeTotalCount = 0;
    s.intTotalPower = s.rangeTotalPower = 0.0;
    s.lufsI = -100.0f;
    s.lra = 0.0f;
    s.maxM = s.maxS = -100.0f;

    PublishedMeters& p = e.published;
    p.set(M_TRUE_PEAK_L, 0.0f);
    p.set(M_TRUE_PEAK_R, 0.0f);
    p.set(M_MAX_TRUE_PEAK, 0.0f);
    p.set(M_CLIPS, 0.0f);
    p.set(M_LUFS_I, -100.0f);
    p.set(M_LRA, 0.0f);
    p.set(M_MAX_M, -100.0f);
    p.set(M_MAX_S, -100.0f);
}

void meters_process(AnalysisEngine& e, const float* left, const float* right, const float* refLeft,
                    const float* refRight, size_t frames) {
    MeterState& m = e.meter;
    LoudnessState& loud = m.loud;
    PublishedMeters& pub = e.published;
    const double sr = e.sampleRate;
    const size_t n = frames;
    const double invN = 1.0 / static_cast<double>(n);

    const float tpDecay = static_cast<float>(std::exp(-1.0 / (0.2 * sr)));
    const int32_t stepLength = e.loudnessStepLength > 0 ? e.loudnessStepLength : 1;
    const float envC = m.envCoeff;

    double sumL2 = 0, sumR2 = 0, sumLR = 0;
    float maxL = 0, maxR = 0;
    double harshSum[2] = {0, 0};
    float harshMax[2] = {0, 0};
    const float tpBlockL = true_peak_run(m.tpHist[0], left, n, m.truePeak[0], tpDecay);
    const float tpBlockR = true_peak_run(m.tpHist[1], right, n, m.truePeak[1], tpDecay);
    m.maxTruePeak = finiteHold(std::max(m.maxTruePeak, std::max(tpBlockL, tpBlockR)));
    m.truePeak[0] = finiteHold(m.truePeak[0]);
    m.truePeak[1] = finiteHold(m.truePeak[1]);
    uint32_t clips = m.clipCount;
    float env3 = m.harshEnv[0], env7 = m.harshEnv[1];

    // Filters work on local copies: the compiler cannot keep members in registers
    // across the stores, since the sample pointers might alias them.
    MeterBiquad2 h3 = m.harshFilter[0], h7 = m.harshFilter[1];
    KStage preL = loud.pre[0], preR = loud.pre[1], rlbL = loud.rlb[0], rlbR = loud.rlb[1];
    double stepSum = loud.stepSum;
    int32_t stepCount = loud.stepCount;
    for (size_t i = 0; i < n; ++i) {
        const float l = left[i], r = right[i];
        sumL2 += static_cast<double>(l) * l;
        sumR2 += static_cast<double>(r) * r;
        sumLR += static_cast<double>(l) * r;
        const float al = std::fabs(l), ar = std::fabs(r);
        maxL = std::max(maxL, al);
        maxR = std::max(maxR, ar);

        if ((al >= 1.0f || ar >= 1.0f) && clips != std::numeric_limits<uint32_t>::max()) ++clips;

        // harshness of the presence bands of the mid
        const float mid = 0.5f * (l + r);
        const float y3 = h3.run(mid);
        const float y7 = h7.run(mid);
        const float p3 = y3 * y3, p7 = y7 * y7;
        env3 += envC * (p3 - env3);
        env7 += envC * (p7 - env7);
        harshSum[0] += p3;
        harshSum[1] += p7;
        harshMax[0] = std::max(harshMax[0], env3);
        harshMax[1] = std::max(harshMax[1], env7);

        // loudness
        const double kl = rlbL.run(preL.run(l));
        const double kr = rlbR.run(preR.run(r));
        stepSum += kl * kl + kr * kr;
        if (++stepCount >= stepLength) {
            const double ms = stepSum / stepLength;
            stepSum = 0.0;
            stepCount = 0;
            loudness_step(loud, ms);
        }
    }
    m.harshFilter[0] = h3;
    m.harshFilter[1] = h7;
    loud.pre[0] = preL;
    loud.pre[1] = preR;
    loud.rlb[0] = rlbL;
    loud.rlb[1] = rlbR;
    loud.stepSum = stepSum;
    loud.stepCount = stepCount;

    // output levels
    const float w03 = weight(n, 0.3, sr);
    smooth(m.msL, sumL2 * invN, w03);
    smooth(m.msR, sumR2 * invN, w03);
    smooth(m.msLR, sumLR * invN, w03);
    const float blockDecay = static_cast<float>(std::exp(-static_cast<double>(n) / sr));
    m.peakL = std::max(maxL, m.peakL * blockDecay);
    m.peakR = std::max(maxR, m.peakR * blockDecay);
    m.clipCount = clips;

    // harshness
    m.harshEnv[0] = env3;
    m.harshEnv[1] = env7;
    const float w1 = weight(n, 1.0, sr);
    const float holdDecay = static_cast<float>(std::exp(-static_cast<double>(n) / (0.3 * sr)));
    float crest[2], level[2];
    for (int b = 0; b < 2; ++b) {
        if (!std::isfinite(m.harshEnv[b])) {
            m.harshEnv[b] = 0.0f;
            m.harshFilter[b].clear();
            harshSum[b] = 0.0;
            harshMax[b] = 0.0f;
        }
        smooth(m.harshPower[b], harshSum[b] * invN, w1);
        m.harshHold[b] = std::max(harshMax[b], m.harshHold[b] * holdDecay);
        const float P = m.harshPower[b];
        crest[b] = P > 1e-12f ? std::min(40.0f, 10.0f * std::log10(std::max(m.harshHold[b] / P, 1.0f))) : 0.0f;
        level[b] = 10.0f * std::log10(std::max(P, 1e-10f));
    }

    // reference comparison
    if (refLeft != nullptr && refRight != nullptr) {
        double sMM = 0, sRR = 0, sMR = 0;
        double sLowM = 0, sLowR = 0, sLowMR = 0;
        double sBandM[3] = {0, 0, 0}, sBandR[3] = {0, 0, 0}, sBandMR[3] = {0, 0, 0};
        float refMax = 0;
        MeterBiquad2 lowM = m.lowMain, lowR = m.lowRef;
        MeterBiquad2 bandM[3] = {m.bandMain[0], m.bandMain[1], m.bandMain[2]};
        MeterBiquad2 bandR[3] = {m.bandRef[0], m.bandRef[1], m.bandRef[2]};
        for (size_t i = 0; i < n; ++i) {
            const float rl = finiteOr0(refLeft[i]), rr = finiteOr0(refRight[i]);
            refMax = std::max(refMax, std::max(std::fabs(rl), std::fabs(rr)));
            const float mm = 0.5f * (left[i] + right[i]);
            const float rm = 0.5f * (rl + rr);
            sMM += static_cast<double>(mm) * mm;
            sRR += static_cast<double>(rm) * rm;
            sMR += static_cast<double>(mm) * rm;
            const float lm = lowM.run(mm), lr = lowR.run(rm);
            sLowM += static_cast<double>(lm) * lm;
            sLowR += static_cast<double>(lr) * lr;
            sLowMR += static_cast<double>(lm) * lr;
            for (int b = 0; b < 3; ++b) {
                const float bm = bandM[b].run(mm), br = bandR[b].run(rm);
                sBandM[b] += static_cast<double>(bm) * bm;
                sBandR[b] += static_cast<double>(br) * br;
                sBandMR[b] += static_cast<double>(bm) * br;
            }
        }
        m.lowMain = lowM;
        m.lowRef = lowR;
        clearIfNotFinite(m.lowMain);
        clearIfNotFinite(m.lowRef);
        for (int b = 0; b < 3; ++b) {
            m.bandMain[b] = bandM[b];
            m.bandRef[b] = bandR[b];
            clearIfNotFinite(m.bandMain[b]);
            clearIfNotFinite(m.bandRef[b]);
        }
        smooth(m.mainMidPower, sMM * invN, w03);
        smooth(m.refMidPower, sRR * invN, w03);
        smooth(m.midProduct, sMR * invN, w03);
        m.refPeak = std::max(refMax, m.refPeak * blockDecay);
        const float w06 = weight(n, 0.6, sr);
        smooth(m.lowPowerMain, sLowM * invN, w06);
        smooth(m.lowPowerRef, sLowR * invN, w06);
        smooth(m.lowProduct, sLowMR * invN, w06);
        for (int b = 0; b < 3; ++b) {
            smooth(m.bandPowerMain[b], sBandM[b] * invN, w06);
            smooth(m.bandPowerRef[b], sBandR[b] * invN, w06);
            smooth(m.bandProduct[b], sBandMR[b] * invN, w06);
        }

        const float lowRoot = std::sqrt(m.lowPowerMain * m.lowPowerRef);
        const bool lowActive = lowRoot > 1e-12f;
        pub.set(M_REF_LOW_CORR, lowActive ? clampf(m.lowProduct / lowRoot, -1.0f, 1.0f) : 0.0f);
        pub.set(M_REF_LOW_SUM, lowActive ? sumChange(m.lowPowerMain, m.lowPowerRef, m.lowProduct) : 0.0f);
        for (int b = 0; b < 3; ++b) {
            // Each band is judged on its own powers: a low end whose energy
            // lies outside a band (DC, say) leaves that band's sum at 0.
            const bool bandActive = std::sqrt(m.bandPowerMain[b] * m.bandPowerRef[b]) > 1e-12f;
            pub.set(M_REF_LOW_BAND_SUM0 + b,
                    bandActive ? sumChange(m.bandPowerMain[b], m.bandPowerRef[b], m.bandProduct[b]) : 0.0f);
            pub.set(M_REF_LOW_BAND_LEVEL0 + b, 10.0f * std::log10(std::max(m.bandPowerMain[b], 1e-14f)));
        }
        pub.set(M_REF_CORR, correlation(m.midProduct, m.mainMidPower, m.refMidPower));
        pub.set(M_REF_RMS, std::sqrt(m.refMidPower));
        pub.set(M_REF_PEAK, m.refPeak);
        pub.set(M_REF_ACTIVE, 1.0f);
    } else {
        pub.set(M_REF_ACTIVE, 0.0f);
    }

    pub.set(M_RMS_L, std::sqrt(m.msL));
    pub.set(M_RMS_R, std::sqrt(m.msR));
    pub.set(M_PEAK_L, m.peakL);
    pub.set(M_PEAK_R, m.peakR);
    pub.set(M_CORR, correlation(m.msLR, m.msL, m.msR));
    for (int b = 0; b < 2; ++b) {
        pub.set(M_HARSH_CREST0 + b, crest[b]);
        pub.set(M_HARSH_LEVEL0 + b, level[b]);
    }
    pub.set(M_TRUE_PEAK_L, m.truePeak[0]);
    pub.set(M_TRUE_PEAK_R, m.truePeak[1]);
    pub.set(M_MAX_TRUE_PEAK, m.maxTruePeak);
    pub.set(M_CLIPS, static_cast<float>(m.clipCount));
    publishLoudness(pub, loud);
}

}  // namespace orv
