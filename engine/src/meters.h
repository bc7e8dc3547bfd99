// Metering: levels, correlation, reference figures, true peak and loudness.
#pragma once

#include <cstddef>
#include <cstdint>

struct AnalysisEngine;

namespace orv {

enum class MeterColumn;

// A second-order section in transposed direct form II, 32-bit floats
// (y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y).
struct MeterBiquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float s1 = 0, s2 = 0;

    float run(float x) {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
    void clear() { s1 = s2 = 0; }
};

// Two identical sections in series.
struct MeterBiquad2 {
    MeterBiquad a, b;
    float run(float x) { return b.run(a.run(x)); }
    void clear() { a.clear(); b.clear(); }
};

// One K-weighting stage in direct form I, 64-bit floats.
struct KStage {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void clear() { x1 = x2 = y1 = y2 = 0; }
};

// Interpolation history of one channel: the samples before the current one,
// oldest first (with the current sample they make the filter's 12 taps).
struct TruePeakHistory {
    float last[11] = {};
};

constexpr int kLoudnessBins = 750;   // 0.1 LU bins covering -70 .. +5 LUFS
constexpr int kLoudnessSteps = 30;   // 100 ms steps kept: 3 s

struct LoudnessState {
    KStage pre[2], rlb[2];  // shelf and high-pass stage per channel
    double stepSum = 0;     // sum of weighted squares in the current step
    int32_t stepCount = 0;
    double steps[kLoudnessSteps] = {};  // step mean squares, ring
    int stepIndex = 0;                  // next ring entry
    int stepFill = 0;                   // valid entries, at most 30

    uint32_t intCount[kLoudnessBins] = {};   // momentary blocks per bin
    double intPower[kLoudnessBins] = {};     // their mean squares per bin
    uint64_t intTotalCount = 0;
    double intTotalPower = 0;
    uint32_t rangeCount[kLoudnessBins] = {};  // short-term values per bin
    uint64_t rangeTotalCount = 0;
    double rangeTotalPower = 0;  // sum of their mean squares (for the power-mean gate)

    float lufsM = -100, lufsS = -100, lufsI = -100, lra = 0, maxM = -100, maxS = -100;
};

struct MeterState {
    uint32_t clipCount = 0;  // frames with a sample at or above full scale, saturating

    // output levels
    float msL = 0, msR = 0, msLR = 0;  // smoothed mean squares and mean product
    float peakL = 0, peakR = 0;

    // true peak
    TruePeakHistory tpHist[2];
    float truePeak[2] = {0, 0};  // decaying holds
    float maxTruePeak = 0;

    // harshness (3 kHz into 0, 7 kHz into 1)
    MeterBiquad2 harshFilter[2];
    float harshEnv[2] = {0, 0};
    float harshHold[2] = {0, 0};
    float harshPower[2] = {0, 0};
    float envCoeff = 1;

    // reference comparison
    float refMidPower = 0;  // smoothed reference mid power; also the level match's reference side
    float mainMidPower = 0, midProduct = 0;
    float refPeak = 0;
    MeterBiquad2 lowMain, lowRef;  // 150 Hz fourth-order low-pass
    float lowPowerMain = 0, lowPowerRef = 0, lowProduct = 0;
    MeterBiquad2 bandMain[3], bandRef[3];  // 40, 70, 120 Hz
    float bandPowerMain[3] = {0, 0, 0}, bandPowerRef[3] = {0, 0, 0}, bandProduct[3] = {0, 0, 0};

    LoudnessState loud;
};

// Designs the meters' filters for the engine's rate and clears every metering
// accumulator, the true-peak history and the loudness histories.
void meters_clear(AnalysisEngine& e);
// Publishes the start values of the given column of the meter table.
void meters_publish_start(AnalysisEngine& e, MeterColumn column);
// Carries out a pending meter-reset request (called at the start of a block).
void meters_apply_reset(AnalysisEngine& e);
// Measures one processed block and publishes the results at its end.
void meters_process(AnalysisEngine& e, const float* left, const float* right,
                    const float* refLeft, const float* refRight, size_t frames);

// Loudness internals, shared with the tests.
// L(x) = 10 log10(x) - 0.691 for x > 1e-12, else -100.
double loudness_of(double meanSquare);
// Computes the K-weighting for the sample rate (filter states untouched).
void loudness_design(LoudnessState& s, double sampleRate);
// The 100 ms step update, run when a step completes.
void loudness_step(LoudnessState& s, double stepMeanSquare);
// True peak of one channel over a block: per frame, the largest of |x| and the
// four interpolated phase outputs feeds `hold`, which decays by `decay` per
// frame. Returns the largest frame value of the block.
float true_peak_run(TruePeakHistory& h, const float* x, size_t n, float& hold, float decay);

}  // namespace orv
