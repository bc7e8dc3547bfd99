// BS.1770 loudness: K-weighting, 100 ms steps, momentary and short-term
// windows, the gated integrated loudness and the loudness range.
#include <cmath>

#include "meters.h"

namespace orv {

namespace {

int binOf(double lufs) {
    const double b = std::floor((lufs + 70.0) / 0.1);
    if (!(b >= 0.0)) return 0;
    return b > kLoudnessBins - 1 ? kLoudnessBins - 1 : static_cast<int>(b);
}

// First bin at or above a gate: whole bins only.
int gateBin(double gate) {
    const double g = std::ceil((gate + 70.0) / 0.1);
    if (!(g >= 0.0)) return 0;
    return g >= kLoudnessBins ? kLoudnessBins : static_cast<int>(g);
}

double binCentre(int i) { return (i + 0.5) * 0.1 - 70.0; }

float integrated(const LoudnessState& s) {
    if (s.intTotalCount == 0) return -100.0f;
    const double mean = s.intTotalPower / static_cast<double>(s.intTotalCount);
    const int g = gateBin(loudness_of(mean) - 10.0);
    if (g >= kLoudnessBins) return -100.0f;
    uint64_t count = 0;
    double power = 0.0;
    for (int i = g; i < kLoudnessBins; ++i) {
        count += s.intCount[i];
        power += s.intPower[i];
    }
    if (count == 0) return -100.0f;
    return static_cast<float>(loudness_of(power / static_cast<double>(count)));
}

// The relative gate sits 20 LU below the power mean of the gated short-term
// values (as in EBU Tech 3342); an arithmetic mean of the loudness values would
// put it far too low for programmes with quiet passages.
float loudnessRange(const LoudnessState& s) {
    const uint64_t n = s.rangeTotalCount;
    if (n < 2) return 0.0f;
    const int g = gateBin(loudness_of(s.rangeTotalPower / static_cast<double>(n)) - 20.0);
    if (g >= kLoudnessBins) return 0.0f;
    uint64_t v = 0;
    for (int i = g; i < kLoudnessBins; ++i) v += s.rangeCount[i];
    if (v < 2) return 0.0f;
    const uint64_t lo = (v + 9) / 10;          // ceil(0.10 v)
    const uint64_t hi = (95 * v + 99) / 100;   // ceil(0.95 v)
    uint64_t running = 0;
    double low = 0.0, high = 0.0;
    bool haveLow = false;
    for (int i = g; i < kLoudnessBins; ++i) {
        running += s.rangeCount[i];
        if (!haveLow && running >= lo) {
            low = binCentre(i);
            haveLow = true;
        }
        if (running >= hi) {
            high = binCentre(i);
            break;
        }
    }
    const double r = high - low;
    return r > 0.0 ? static_cast<float>(r) : 0.0f;
}

}  // namespace

double loudness_of(double meanSquare) {
    return meanSquare > 1e-12 ? 10.0 * std::log10(meanSquare) - 0.691 : -100.0;
}

void loudness_design(LoudnessState& s, double sr) {
    {
        // The shelf sits at about 1682 Hz: at low rates its pre-warp is kept
        // below Nyquist (0.49 x the rate) so the stage stays stable.
        const double K = std::tan(std::fmin(5284.0787256905105 / sr, 0.49 * M_PI));
        const double Q = 0.7071752369554196, Vh = 1.5848647011308556, Vb = 1.2587209302325617;
        const double a0 = 1.0 + K / Q + K * K;
        for (KStage& k : s.pre) {
            k.b0 = (Vh + Vb * K / Q + K * K) / a0;
            k.b1 = 2.0 * (K * K - Vh) / a0;
            k.b2 = (Vh - Vb * K / Q + K * K) / a0;
            k.a1 = 2.0 * (K * K - 1.0) / a0;
            k.a2 = (1.0 - K / Q + K * K) / a0;
        }
    }
    {
        const double K = std::tan(std::fmin(119.80611847921479 / sr, 0.49 * M_PI));
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + K / Q + K * K;
        for (KStage& k : s.rlb) {
            k.b0 = 1.0;
            k.b1 = -2.0;
            k.b2 = 1.0;
            k.a1 = 2.0 * (K * K - 1.0) / a0;
            k.a2 = (1.0 - K / Q + K * K) / a0;
        }
    }
}

void loudness_step(LoudnessState& s, double stepMeanSquare) {
    s.steps[s.stepIndex] = stepMeanSquare;
    s.stepIndex = s.stepIndex + 1 == kLoudnessSteps ? 0 : s.stepIndex + 1;
    if (s.stepFill < kLoudnessSteps) ++s.stepFill;

    // Windows that are not full yet count their missing steps as silence, as a
    // sliding window over the signal does.
    double sum4 = 0.0, sum30 = 0.0;
    for (int k = 0; k < s.stepFill; ++k) {
        int idx = s.stepIndex - 1 - k;
        if (idx < 0) idx += kLoudnessSteps;
        sum30 += s.steps[idx];
        if (k < 4) sum4 += s.steps[idx];
    }
    const double msM = sum4 / 4.0;
    const double msS = sum30 / kLoudnessSteps;
    const double lM = loudness_of(msM);
    const double lS = loudness_of(msS);
    s.lufsM = static_cast<float>(lM);
    s.lufsS = static_cast<float>(lS);
    if (s.lufsM > s.maxM) s.maxM = s.lufsM;
    if (s.lufsS > s.maxS) s.maxS = s.lufsS;

    if (s.stepFill == kLoudnessSteps && lS > -70.0) {
        ++s.rangeCount[binOf(lS)];
        ++s.rangeTotalCount;
        s.rangeTotalPower += msS;
        s.lra = loudnessRange(s);
    }

    if (s.stepFill >= 4) {
        if (msM > 1e-12 && lM > -70.0) {
            const int b = binOf(lM);
            ++s.intCount[b];
            s.intPower[b] += msM;
            ++s.intTotalCount;
            s.intTotalPower += msM;
        }
        s.lufsI = integrated(s);
    }
}

}  // namespace orv
