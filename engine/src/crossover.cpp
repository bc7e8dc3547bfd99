// Monitoring chain: trainer, high/low-pass, listen split, band and trouble
// filters, three-band crossover, polarity, output and level-match gain and
// the monitor matrix, applied in place to the block.
//
// Each stage (or run of consecutive sections) goes over the whole block before
// the next one starts. The stages do not feed back into each other, so this
// gives exactly the same samples as running the whole chain frame by frame,
// with tighter inner loops.
#include "engine_internal.h"

#include <algorithm>

namespace orv {

namespace {

constexpr double kListenEdgeHz[kListenEdges] = {50.0, 250.0, 500.0, 2000.0, 4000.0, 8000.0};
constexpr double kTroubleHz[kTroubleFilters] = {100.0, 250.0, 500.0, 4000.0, 6000.0};
constexpr double kXoverQ24 = 0.70710677;
constexpr double kXoverQ48[kXoverMaxSections] = {0.541196, 1.306563, 0.541196, 1.306563};
constexpr double kTroubleQ = 2.0;

// Filter states smaller than this are set to 0 at the end of a block: a decaying
// tail then never lingers among denormal numbers, even without flush-to-zero.
constexpr float kStateFloor = 1e-15f;

struct XoverEdges {
    float low, high;
};

// Low edge within 20 .. 0.49 x rate, high edge at least 1.05 x the low edge.
// At very low rates both may end at the upper limit; the crossover still runs.
XoverEdges xoverEdges(float lowParam, float highParam, float sr) {
    const float limit = 0.49f * sr;
    const float low = std::min(std::max(lowParam, 20.0f), limit);
    const float high = std::min(std::max(highParam, 1.05f * low), limit);
    return {low, high};
}

void designListen(ListenSplit& ls, double sr) {
    for (int k = 0; k < kListenEdges; ++k) {
        ls.lp[k] = biquad_design(BiquadKind::LowPass, kListenEdgeHz[k], kButterworthQ, 0.0, sr);
        ls.hp[k] = biquad_design(BiquadKind::HighPass, kListenEdgeHz[k], kButterworthQ, 0.0, sr);
        ls.pair[k] = quad_pair(ls.lp[k], ls.hp[k]);
    }
}

void designXover(Crossover& x, XoverEdges edges, bool steep, float sr) {
    x.sampleRate = sr;
    x.low = edges.low;
    x.high = edges.high;
    x.steep = steep;
    x.sections = steep ? 4 : 2;
    for (int s = 0; s < x.sections; ++s) {
        const double q = steep ? kXoverQ48[s] : kXoverQ24;
        x.lpLo[s] = biquad_design(BiquadKind::LowPass, edges.low, q, 0.0, sr);
        x.hpLo[s] = biquad_design(BiquadKind::HighPass, edges.low, q, 0.0, sr);
        x.lpHi[s] = biquad_design(BiquadKind::LowPass, edges.high, q, 0.0, sr);
        x.hpHi[s] = biquad_design(BiquadKind::HighPass, edges.high, q, 0.0, sr);
        x.pairLo[s] = quad_pair(x.lpLo[s], x.hpLo[s]);
        x.pairHi[s] = quad_pair(x.lpHi[s], x.hpHi[s]);
    }
}

void designTrouble(TroubleFilters& t, float depth, bool cut, float sr) {
    t.sampleRate = sr;
    t.depth = depth;
    t.cut = cut;
    const double gain = cut ? -static_cast<double>(depth) : depth;
    for (int k = 0; k < kTroubleFilters; ++k)
        t.c[k] = biquad_design(BiquadKind::Peaking, kTroubleHz[k], kTroubleQ, gain, sr);
}

Biquad designBand(int mode, float freq, float q, float gainDb, float sr) {
    switch (mode) {
        case 1: return biquad_design(BiquadKind::BandPass, freq, q, 0.0, sr);
        case 2: return biquad_design(BiquadKind::Peaking, freq, q, gainDb, sr);
        case 3: return biquad_design(BiquadKind::Peaking, freq, q, -static_cast<double>(gainDb), sr);
        case 4: return biquad_design(BiquadKind::Notch, freq, q, 0.0, sr);
        default: return Biquad{};
    }
}

uint32_t maskOf(const Params& p, uint32_t first, int count) {
    uint32_t m = 0;
    for (int i = 0; i < count; ++i)
        if (p.on(first + static_cast<uint32_t>(i))) m |= 1u << i;
    return m;
}

// A short cascade of single sections (at most 7: band and trouble filters)
// run frame by frame with both channels in two lanes of one vector, so the
// sections' recurrences overlap instead of running one after another.
class Cascade {
public:
    void add(const Biquad& c, BiquadState& left, BiquadState& right) {
        coeff[count] = quad_pair(c, c);
        state[count].s1 = Quad{left.s1, right.s1, 0.0f, 0.0f};
        state[count].s2 = Quad{left.s2, right.s2, 0.0f, 0.0f};
        home[count][0] = &left;
        home[count][1] = &right;
        ++count;
    }
    template <int N>
    void runFixed(float* l, float* r, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            Quad x = {l[i], r[i], 0.0f, 0.0f};
            for (int k = 0; k < N; ++k) x = quad_run(coeff[k], state[k], x);
            l[i] = x[0];
            r[i] = x[1];
        }
    }
    void run(float* l, float* r, size_t n) {
        switch (count) {
            case 0: return;
            case 1: runFixed<1>(l, r, n); break;
            case 2: runFixed<2>(l, r, n); break;
            case 3: runFixed<3>(l, r, n); break;
            case 4: runFixed<4>(l, r, n); break;
            case 5: runFixed<5>(l, r, n); break;
            case 6: runFixed<6>(l, r, n); break;
            default: runFixed<7>(l, r, n); break;
        }
        for (int k = 0; k < count; ++k) {
            *home[k][0] = BiquadState{state[k].s1[0], state[k].s2[0]};
            *home[k][1] = BiquadState{state[k].s1[1], state[k].s2[1]};
        }
    }

private:
    static constexpr int kMax = 7;
    QuadBiquad coeff[kMax];
    QuadState state[kMax];
    BiquadState* home[kMax][2];
    int count = 0;
};

typedef int QuadIndex __attribute__((vector_size(16)));

inline Quad lowHalfTwice(Quad v) { return __builtin_shuffle(v, QuadIndex{0, 1, 0, 1}); }
inline Quad highHalfTwice(Quad v) { return __builtin_shuffle(v, QuadIndex{2, 3, 2, 3}); }
// (a0 + a2, a1 + a3, a2 + a0, a3 + a1): the low and high lanes summed, twice.
inline Quad sumHalves(Quad v) { return v + __builtin_shuffle(v, QuadIndex{2, 3, 0, 1}); }

// One frame of the split for both channels. Lanes of `rest` and `band` hold
// (left, right, left, right) so that one quad section runs the edge's low- and
// high-pass on both channels at once.
void runListen(ListenSplit& ls, uint32_t mask, float* l, float* r, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        Quad rest = {l[i], r[i], l[i], r[i]};
        Quad out = {0, 0, 0, 0};
        for (int k = 0; k < kListenEdges; ++k) {
            Quad y = quad_run(ls.pair[k], ls.edge[k][0], rest);
            y = quad_run(ls.pair[k], ls.edge[k][1], y);  // (band L, band R, rest L, rest R)
            Quad band = lowHalfTwice(y);
            rest = highHalfTwice(y);
            for (int j = k + 1; j < kListenEdges; ++j) {
                Quad z = quad_run(ls.pair[j], ls.stage[k][j][0], band);
                z = quad_run(ls.pair[j], ls.stage[k][j][1], z);
                band = sumHalves(z);  // low + high of the later edge: its all-pass
            }
            if (mask & (1u << k)) out += band;
        }
        if (mask & (1u << kListenEdges)) out += rest;
        l[i] = out[0];
        r[i] = out[1];
    }
}

template <int Sections>
void runXoverBlock(Crossover& xo, const float (&g)[3], float* l, float* r, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        Quad x = {l[i], r[i], l[i], r[i]};
        for (int s = 0; s < Sections; ++s) x = quad_run(xo.pairLo[s], xo.edgeLo[s], x);  // (lo L, lo R, hi L, hi R)
        Quad low = lowHalfTwice(x);
        Quad up = highHalfTwice(x);
        for (int s = 0; s < Sections; ++s) {
            low = quad_run(xo.pairHi[s], xo.lowBand[s], low);  // (LPhi lo, HPhi lo)
            up = quad_run(xo.pairHi[s], xo.upper[s], up);      // (mid, high)
        }
        const Quad lowBand = sumHalves(low);
        const Quad out = g[0] * lowBand + g[1] * up + g[2] * highHalfTwice(up);
        l[i] = out[0];
        r[i] = out[1];
    }
}

void runXover(Crossover& xo, float* l, float* r, size_t n) {
    const bool anySolo = xo.solo[0] || xo.solo[1] || xo.solo[2];
    float g[3];
    for (int b = 0; b < 3; ++b) g[b] = (!anySolo || xo.solo[b]) ? xo.gain[b] : 0.0f;
    if (xo.sections == 4)
        runXoverBlock<4>(xo, g, l, r, n);
    else
        runXoverBlock<2>(xo, g, l, r, n);
}

// Non-finite (after a burst of huge samples) or too small to matter.
inline void mendStateValue(float& v) {
    if (!(std::fabs(v) >= kStateFloor && std::fabs(v) < INFINITY)) v = 0.0f;
}

inline void mendAccumulator(float& v) {
    if (!std::isfinite(v)) v = 0.0f;
}

}  // namespace

float pink_next(uint32_t& rng, float (&b)[7]) {
    uint32_t x = rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rng = x;
    const float w = static_cast<float>(x) * 2.3283064365386963e-10f * 2.0f - 1.0f;
    b[0] = 0.99886f * b[0] + 0.0555179f * w;
    b[1] = 0.99332f * b[1] + 0.0750759f * w;
    b[2] = 0.969f * b[2] + 0.153852f * w;
    b[3] = 0.8665f * b[3] + 0.3104856f * w;
    b[4] = 0.55f * b[4] + 0.5329522f * w;
    b[5] = -0.7616f * b[5] - 0.016898f * w;
    const float p = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * w) * 0.11f;
    b[6] = 0.115926f * w;
    return p;
}

void chain_design(AnalysisEngine& e) {
    ChainState& c = e.chain;
    const Params& p = e.params;
    const float sr = e.sampleRate;
    // Called by create, prepare and reset just before the smoothed values are
    // snapped to their targets, so the targets are what the next block uses.
    c.hp = biquad_design(BiquadKind::HighPass, p.target[ENGINE_PARAM_HP_FREQ], kButterworthQ, 0.0, sr);
    c.lp = biquad_design(BiquadKind::LowPass, p.target[ENGINE_PARAM_LP_FREQ], kButterworthQ, 0.0, sr);
    c.band = designBand(p.choice(ENGINE_PARAM_BAND_MODE), p.target[ENGINE_PARAM_BAND_FREQ],
                        p.target[ENGINE_PARAM_BAND_Q], p.target[ENGINE_PARAM_BAND_GAIN], sr);
    designListen(c.listen, sr);
    designXover(c.xover, xoverEdges(p.target[ENGINE_PARAM_XOVER_LOW], p.target[ENGINE_PARAM_XOVER_HIGH], sr),
                p.on(ENGINE_PARAM_XOVER_SLOPE), sr);
    designTrouble(c.trouble, p.target[ENGINE_PARAM_BAND_GAIN], p.on(ENGINE_PARAM_TROUBLE_CUT), sr);
}

void chain_clear(AnalysisEngine& e) {
    ChainState& c = e.chain;
    c.forEachStateValue([](float& v) { v = 0.0f; });
    Trainer& t = c.trainer;
    std::fill(std::begin(t.pink), std::end(t.pink), 0.0f);  // the generator itself runs on
    t.fade = e.params.on(ENGINE_PARAM_TRAINER) ? 1.0f : 0.0f;
    t.gain = 1.0f;
    t.inputPower = 0.0f;
    t.pinkPower = 0.0f;
    c.preGainPower = 0.0f;
    c.matchGain = 1.0f;
    e.published.set(M_MATCH_GAIN, 1.0f);
}

void chain_seed(AnalysisEngine& e) { e.chain.trainer.rng = kTrainerSeed; }

void chain_process(AnalysisEngine& e, float* left, float* right, const float* refLeft, const float* refRight,
                   size_t frames) {
    ChainState& c = e.chain;
    const Params& p = e.params;
    const float sr = e.sampleRate;
    const size_t n = frames;
    const bool hasRef = refLeft != nullptr && refRight != nullptr;

    // --- coefficient updates (the smoothed values have just moved) ---
    const float hpFreq = p.cur(ENGINE_PARAM_HP_FREQ);
    const float lpFreq = p.cur(ENGINE_PARAM_LP_FREQ);
    const int bandMode = p.choice(ENGINE_PARAM_BAND_MODE);
    const bool hpOn = hpFreq > 10.5f;
    const bool lpOn = lpFreq < 19990.0f;
    c.hp = biquad_design(BiquadKind::HighPass, hpFreq, kButterworthQ, 0.0, sr);
    c.lp = biquad_design(BiquadKind::LowPass, lpFreq, kButterworthQ, 0.0, sr);
    c.band = designBand(bandMode, p.cur(ENGINE_PARAM_BAND_FREQ), p.cur(ENGINE_PARAM_BAND_Q),
                        p.cur(ENGINE_PARAM_BAND_GAIN), sr);

    Crossover& xo = c.xover;
    const XoverEdges edges = xoverEdges(p.cur(ENGINE_PARAM_XOVER_LOW), p.cur(ENGINE_PARAM_XOVER_HIGH), sr);
    const bool steep = p.on(ENGINE_PARAM_XOVER_SLOPE);
    if (steep != xo.steep) {
        for (int s = 0; s < kXoverMaxSections; ++s) xo.edgeLo[s] = xo.lowBand[s] = xo.upper[s] = QuadState{};
    }
    if (std::fabs(edges.low - xo.low) > 0.001f || std::fabs(edges.high - xo.high) > 0.001f || steep != xo.steep ||
        sr != xo.sampleRate)
        designXover(xo, edges, steep, sr);
    xo.gain[0] = p.cur(ENGINE_PARAM_XOVER_GAIN_LOW);
    xo.gain[1] = p.cur(ENGINE_PARAM_XOVER_GAIN_MID);
    xo.gain[2] = p.cur(ENGINE_PARAM_XOVER_GAIN_HIGH);
    xo.solo[0] = p.on(ENGINE_PARAM_XOVER_SOLO_LOW);
    xo.solo[1] = p.on(ENGINE_PARAM_XOVER_SOLO_MID);
    xo.solo[2] = p.on(ENGINE_PARAM_XOVER_SOLO_HIGH);

    TroubleFilters& tf = c.trouble;
    const float depth = p.cur(ENGINE_PARAM_BAND_GAIN);
    const bool cut = p.on(ENGINE_PARAM_TROUBLE_CUT);
    if (std::fabs(depth - tf.depth) > 0.001f || cut != tf.cut || sr != tf.sampleRate) designTrouble(tf, depth, cut, sr);
    tf.mask = maskOf(p, ENGINE_PARAM_TROUBLE_100, kTroubleFilters);
    const bool troubleOn = tf.mask != 0 && std::fabs(tf.depth) >= 0.001f;
    const uint32_t listenMask = maskOf(p, ENGINE_PARAM_LISTEN_SUB, kListenBands);

    // --- per-block constants: level match, trainer level, output factor ---
    float matchTarget = 1.0f;
    const float refPower = e.meter.refMidPower;  // smoothed by the meters up to the last block
    if (hasRef && p.on(ENGINE_PARAM_LEVELMATCH) && refPower > 1e-10f && c.preGainPower > 1e-10f)
        matchTarget = std::clamp(std::sqrt(refPower / c.preGainPower), 1.0f / 16.0f, 16.0f);
    c.matchGain += 0.05f * (matchTarget - c.matchGain);
    e.published.set(M_MATCH_GAIN, c.matchGain);

    Trainer& tr = c.trainer;
    const float pinkTarget =
        tr.pinkPower > 1e-10f ? std::min(std::sqrt(std::max(tr.inputPower, 0.00025f) / tr.pinkPower), 8.0f) : 1.0f;
    tr.gain += 0.1f * (pinkTarget - tr.gain);

    const float outputFactor = p.cur(ENGINE_PARAM_OUTPUT_GAIN) * c.matchGain;
    const float fadeStep = 1.0f / (0.01f * sr);
    const bool xoverBypass = !xo.solo[0] && !xo.solo[1] && !xo.solo[2] && std::fabs(xo.gain[0] - 1.0f) <= 0.0001f &&
                             std::fabs(xo.gain[1] - 1.0f) <= 0.0001f && std::fabs(xo.gain[2] - 1.0f) <= 0.0001f;

    // --- 1. clean the input, measure its mid power ---
    double inputSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const float l = finiteOr0(left[i]);
        const float r = finiteOr0(right[i]);
        left[i] = l;
        right[i] = r;
        const double m = 0.5 * (static_cast<double>(l) + r);
        inputSum += m * m;
    }

    // --- 2. trainer: crossfade to level-matched pink noise ---
    const bool trainerOn = p.on(ENGINE_PARAM_TRAINER);
    const bool trainerRan = trainerOn || tr.fade > 0.0f;
    double pinkSum = 0.0;
    size_t pinkCount = 0;
    if (trainerRan) {
        const float g = tr.gain;
        for (size_t i = 0; i < n && (trainerOn || tr.fade > 0.0f); ++i) {
            const float pk = pink_next(tr.rng, tr.pink);
            tr.fade = trainerOn ? std::min(1.0f, tr.fade + fadeStep) : std::max(0.0f, tr.fade - fadeStep);
            const float x = tr.fade;
            const float noise = pk * g * x;
            left[i] = left[i] * (1.0f - x) + noise;
            right[i] = right[i] * (1.0f - x) + noise;
            pinkSum += static_cast<double>(pk) * pk;
            ++pinkCount;
        }
    }

    // --- 3..8. filters ---
    Cascade corners;  // high-pass, low-pass
    if (hpOn) corners.add(c.hp, c.hpSt[0], c.hpSt[1]);
    if (lpOn) corners.add(c.lp, c.lpSt[0], c.lpSt[1]);
    corners.run(left, right, n);
    if (listenMask != 0) runListen(c.listen, listenMask, left, right, n);
    Cascade shaping;  // band filter, then the trouble filters from 100 Hz up
    if (bandMode != 0) shaping.add(c.band, c.bandSt[0], c.bandSt[1]);
    if (troubleOn) {
        for (int k = 0; k < kTroubleFilters; ++k)
            if (tf.mask & (1u << k)) shaping.add(tf.c[k], tf.st[0][k], tf.st[1][k]);
    }
    shaping.run(left, right, n);
    if (!xoverBypass) runXover(xo, left, right, n);

    // --- 9..13. polarity, pre-gain power, output factor, monitor matrix ---
    const float polL = p.on(ENGINE_PARAM_POLARITY_LEFT) ? -1.0f : 1.0f;
    const float polR = p.on(ENGINE_PARAM_POLARITY_RIGHT) ? -1.0f : 1.0f;
    const int monitor = p.choice(ENGINE_PARAM_MONITOR);
    double preGainSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        float l = left[i] * polL;
        float r = right[i] * polR;
        const double m = 0.5 * (static_cast<double>(l) + r);
        preGainSum += m * m;
        l *= outputFactor;
        r *= outputFactor;
        if (monitor == 1 || monitor == 2) {
            l = r = (l + r) * 0.5f;
        } else if (monitor == 3) {
            l = r = (l - r) * 0.5f;
        }
        left[i] = finiteOr0(l);
        right[i] = finiteOr0(r);
    }

    // --- after the samples: block-rate smoothing of the powers ---
    const double nd = static_cast<double>(n);
    const float w1 = static_cast<float>(std::min(1.0, nd / sr));
    const float w03 = static_cast<float>(std::min(1.0, nd / (0.3 * sr)));
    tr.inputPower += w1 * (static_cast<float>(inputSum / nd) - tr.inputPower);
    if (trainerRan && pinkCount > 0)
        tr.pinkPower += std::max(w1, 0.05f) * (static_cast<float>(pinkSum / static_cast<double>(pinkCount)) - tr.pinkPower);
    c.preGainPower += w03 * (static_cast<float>(preGainSum / nd) - c.preGainPower);

    // A burst of huge samples can overflow any state or accumulator: clear what
    // is no longer finite so the chain recovers at the next block.
    c.forEachStateValue(mendStateValue);
    mendAccumulator(tr.inputPower);
    mendAccumulator(tr.pinkPower);
    mendAccumulator(c.preGainPower);
}

}  // namespace orv
