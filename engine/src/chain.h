// Monitoring chain: the per-sample processing applied in place to the output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "biquad.h"

struct AnalysisEngine;

namespace orv {

constexpr int kListenEdges = 6;    // 50, 250, 500, 2000, 4000, 8000 Hz
constexpr int kListenBands = 7;    // six below the edges and the rest above the last
constexpr int kTroubleFilters = 5; // 100, 250, 500, 4000, 6000 Hz
constexpr int kXoverMaxSections = 4;
constexpr uint32_t kTrainerSeed = 1592594996u;

// Seven-band split: fourth-order low/high pairs at each edge; every band also
// passes the all-pass (low + high) of each later edge so the bands sum flat.
struct ListenSplit {
    Biquad lp[kListenEdges], hp[kListenEdges];
    struct Channel {
        BiquadState edgeLp[kListenEdges][2], edgeHp[kListenEdges][2];
        // all-pass stages [band][edge]; only edges above the band are used
        BiquadState stageLp[kListenEdges][kListenEdges][2], stageHp[kListenEdges][kListenEdges][2];
    } ch[2];
};

// Three-band Linkwitz-Riley crossover (24 or 48 dB/octave).
struct Crossover {
    float sampleRate = 0.0f;
    float low = 0.0f, high = 0.0f;  // designed edges
    bool steep = false;             // designed slope: 48 dB/octave
    int sections = 2;
    float gain[3] = {1.0f, 1.0f, 1.0f};  // smoothed low/mid/high gains, copied every block
    bool solo[3] = {false, false, false};
    Biquad lpLo[kXoverMaxSections], hpLo[kXoverMaxSections];
    Biquad lpHi[kXoverMaxSections], hpHi[kXoverMaxSections];
    enum Chain { LpLo, HpLo, LowLpHi, LowHpHi, MidLpHi, HighHpHi, ChainCount };
    BiquadState st[2][ChainCount][kXoverMaxSections];
};

// Five fixed peaking filters, boost or cut by the band depth.
struct TroubleFilters {
    float sampleRate = 0.0f;
    float depth = 9.0f;  // designed depth in dB
    bool cut = false;    // designed direction
    uint32_t mask = 0;   // bit 0 = 100 Hz ... bit 4 = 6 kHz
    Biquad c[kTroubleFilters];
    BiquadState st[2][kTroubleFilters];
};

// Pink-noise ear trainer.
struct Trainer {
    uint32_t rng = kTrainerSeed;  // xorshift32
    float pink[7] = {};           // pink-filter values b0..b6
    float fade = 0.0f;            // crossfade position 0 (input) .. 1 (pink)
    float gain = 1.0f;            // pink level gain
    float inputPower = 0.0f;      // smoothed input mid power
    float pinkPower = 0.0f;       // smoothed power of the raw pink noise
};

struct ChainState {
    Biquad hp, lp, band;
    BiquadState hpSt[2], lpSt[2], bandSt[2];
    ListenSplit listen;
    TroubleFilters trouble;
    Crossover xover;
    Trainer trainer;
    float preGainPower = 0.0f;  // smoothed mid power after polarity, before the output gain
    float matchGain = 1.0f;     // smoothed level-match gain

    // Calls f(BiquadState&) for every filter state of both channels.
    template <class F>
    void forEachFilterState(F&& f) {
        auto all = [&f](BiquadState* s, size_t n) {
            for (size_t i = 0; i < n; ++i) f(s[i]);
        };
        all(hpSt, 2);
        all(lpSt, 2);
        all(bandSt, 2);
        for (auto& c : listen.ch) {
            all(&c.edgeLp[0][0], sizeof(c.edgeLp) / sizeof(BiquadState));
            all(&c.edgeHp[0][0], sizeof(c.edgeHp) / sizeof(BiquadState));
            all(&c.stageLp[0][0][0], sizeof(c.stageLp) / sizeof(BiquadState));
            all(&c.stageHp[0][0][0], sizeof(c.stageHp) / sizeof(BiquadState));
        }
        all(&trouble.st[0][0], sizeof(trouble.st) / sizeof(BiquadState));
        all(&xover.st[0][0][0], sizeof(xover.st) / sizeof(BiquadState));
    }
};

// Designs every chain filter for the engine's current rate and parameters.
void chain_design(AnalysisEngine& e);
// Clears every filter state and the level-match and trainer state.
void chain_clear(AnalysisEngine& e);
// Seeds the chain's noise generator (creation only).
void chain_seed(AnalysisEngine& e);
// Runs the chain over one block, in place on left/right. ref pointers may be null.
void chain_process(AnalysisEngine& e, float* left, float* right,
                   const float* refLeft, const float* refRight, size_t frames);

// The pink-noise generator, shared with the test scenes: one sample per call.
float pink_next(uint32_t& rng, float (&b)[7]);

}  // namespace orv
