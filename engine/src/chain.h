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
// Each low/high pair runs in one QuadState for both channels (see QuadBiquad).
struct ListenSplit {
    Biquad lp[kListenEdges], hp[kListenEdges];
    QuadBiquad pair[kListenEdges];  // (lp, lp, hp, hp) of each edge
    QuadState edge[kListenEdges][2];
    QuadState stage[kListenEdges][kListenEdges][2];  // all-pass stages [band][edge]; edges above the band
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
    QuadBiquad pairLo[kXoverMaxSections], pairHi[kXoverMaxSections];  // (lp, lp, hp, hp)
    // lanes: low edge (low L, low R, high L, high R); the low band through the
    // high edge's pair (its all-pass halves); the rest through it (mid, high)
    QuadState edgeLo[kXoverMaxSections], lowBand[kXoverMaxSections], upper[kXoverMaxSections];
};

// Five fixed peaking filters, boost or cut by the band depth.
struct TroubleFilters {
    float sampleRate = 0.0f;
    float depth = 9.0f;  // designed depth in dB
    bool cut = false;    // designed direction
    uint32_t mask = 0;   // bit 0 = 100 Hz ... bit 4 = 6 kHz
    Biquad c[kTroubleFilters];
    BiquadState st[2][kTroubleFilters];  // [channel][filter]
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

    // Calls f(float&) for every filter state value of both channels.
    template <class F>
    void forEachStateValue(F&& f) {
        auto pairs = [&f](BiquadState* s, size_t n) {
            for (size_t i = 0; i < n; ++i) f(s[i].s1), f(s[i].s2);
        };
        auto quads = [&f](QuadState* s, size_t n) {
            for (size_t i = 0; i < n; ++i) {
                float v[8];
                __builtin_memcpy(v, &s[i], sizeof(v));
                for (float& x : v) f(x);
                __builtin_memcpy(&s[i], v, sizeof(v));
            }
        };
        pairs(hpSt, 2);
        pairs(lpSt, 2);
        pairs(bandSt, 2);
        pairs(&trouble.st[0][0], sizeof(trouble.st) / sizeof(BiquadState));
        quads(&listen.edge[0][0], sizeof(listen.edge) / sizeof(QuadState));
        quads(&listen.stage[0][0][0], sizeof(listen.stage) / sizeof(QuadState));
        quads(xover.edgeLo, kXoverMaxSections);
        quads(xover.lowBand, kXoverMaxSections);
        quads(xover.upper, kXoverMaxSections);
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
