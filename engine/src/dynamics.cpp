// Band dynamics of the recent processed output: per reporting band a transient
// figure, the left/right correlation and the mid and side levels.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "engine_internal.h"

namespace orv {

namespace {

constexpr size_t kBandCount = 7;
constexpr float kBandEdges[kBandCount][2] = {
    {20.0f, 60.0f},      {60.0f, 150.0f},     {150.0f, 400.0f},    {400.0f, 1500.0f},
    {1500.0f, 5000.0f},  {5000.0f, 10000.0f}, {10000.0f, 20000.0f},
};
constexpr size_t kMinFrames = 1024;
constexpr size_t kMaxFrames = 131072;

// Second-order Butterworth section (transposed direct form II), single precision.
struct BandFilter {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float s1 = 0, s2 = 0;

    static BandFilter butterworth(float freq, float sr, bool highPass) {
        const float w = 2.0f * 3.14159265358979323846f * freq / sr;
        const float cw = std::cos(w);
        const float alpha = std::sin(w) / std::sqrt(2.0f);
        const float a0 = 1.0f + alpha;
        BandFilter q;
        if (highPass) {
            q.b0 = q.b2 = (1.0f + cw) / 2.0f / a0;
            q.b1 = -(1.0f + cw) / a0;
        } else {
            q.b0 = q.b2 = (1.0f - cw) / 2.0f / a0;
            q.b1 = (1.0f - cw) / a0;
        }
        q.a1 = -2.0f * cw / a0;
        q.a2 = (1.0f - alpha) / a0;
        return q;
    }

    // A state driven out of range (full-scale samples near the float limit)
    // is cleared, as the chain clears its own; the next samples read right.
    float run(float x) {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        if (std::isfinite(y) && std::isfinite(s1) && std::isfinite(s2)) return y;
        s1 = s2 = 0.0f;
        return 0.0f;
    }
};

// Eight lanes, one per band (lane 7 unused), as GCC vector types, compiled
// for AVX (without fused multiply-adds, so each lane gives exactly what the
// band's own loop of scalar steps gives; processors without AVX run that
// loop, runPassScalar).
// The helpers below are inlined into the AVX pass only, so no call ever
// passes a 32-byte vector across the baseline ABI.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Floats __attribute__((vector_size(32)));
typedef int32_t Masks __attribute__((vector_size(32)));
typedef double Doubles __attribute__((vector_size(64)));
constexpr int kLanes = 8;

struct Coefficients {
    Floats b0, b1, b2, a1, a2;
};

// Eight BandFilters side by side, step for step: each product and sum as
// BandFilter::run forms it, and a lane whose output or state is not finite
// cleared (output 0) as run clears its own.
struct Stage {
    Floats s1{}, s2{};

    __attribute__((always_inline)) inline Floats run(const Coefficients& c, Floats x) {
        const Floats y = c.b0 * x + s1;
        s1 = c.b1 * x - c.a1 * y + s2;
        s2 = c.b2 * x - c.a2 * y;
        // v - v is 0 for a finite v and NaN otherwise, and a NaN in the sum
        // makes it unequal to 0.
        const Masks finite = (y - y) + (s1 - s1) + (s2 - s2) == 0;
        s1 = reinterpret_cast<Floats>(reinterpret_cast<Masks>(s1) & finite);
        s2 = reinterpret_cast<Floats>(reinterpret_cast<Masks>(s2) & finite);
        return reinterpret_cast<Floats>(reinterpret_cast<Masks>(y) & finite);
    }
};

// What the seven bands need from one pass over the frames.
struct Pass {
    const float* left;
    const float* right;
    size_t n, skip, blockLen;
    // A band whose filter is off (an edge at or beyond 0.45 of the rate) has
    // the pass-through coefficients 1, 0, 0, 0, 0: its lane's output is its
    // input (a zero may change its sign, which no square or product keeps).
    Coefficients hp, lp;
    double* blocks;  // per band (stride blockStride) the mean mid power of each block
    size_t blockStride;
    // Out: per lane the sums over the analysed frames, and the block count.
    Doubles sumLL, sumRR, sumLR, sumMid, sumSide;
    size_t blockCount;
};

__attribute__((always_inline)) inline void runPass(Pass& p) {
    Stage hpL, hpR, lpL, lpR;
    Doubles accLL{}, accRR{}, accLR{}, accMid{}, accSide{}, accBlock{};
    const auto blockLen = static_cast<double>(p.blockLen);
    size_t inBlock = 0, blockCount = 0;
    for (size_t i = 0; i < p.n; ++i) {
        Floats xl = Floats{} + p.left[i], xr = Floats{} + p.right[i];
        xl = lpL.run(p.lp, hpL.run(p.hp, xl));
        xr = lpR.run(p.lp, hpR.run(p.hp, xr));
        if (i < p.skip) continue;
        const Doubles l = __builtin_convertvector(xl, Doubles), r = __builtin_convertvector(xr, Doubles);
        accLL += l * l;
        accRR += r * r;
        accLR += l * r;
        const Doubles mid = (l + r) * 0.5, side = (l - r) * 0.5;
        accMid += mid * mid;
        accSide += side * side;
        accBlock += mid * mid;
        if (++inBlock == p.blockLen) {
            for (size_t b = 0; b < kBandCount; ++b) p.blocks[b * p.blockStride + blockCount] = accBlock[b] / blockLen;
            accBlock = Doubles{};
            ++blockCount;
            inBlock = 0;
        }
    }
    p.sumLL = accLL;
    p.sumRR = accRR;
    p.sumLR = accLR;
    p.sumMid = accMid;
    p.sumSide = accSide;
    p.blockCount = blockCount;
}

__attribute__((target("avx"))) void runPassAvx(Pass& p) { runPass(p); }

// The same pass band by band, for processors without AVX (where the eight
// lanes would be taken apart again).
void runPassScalar(Pass& p) {
    for (size_t b = 0; b < kBandCount; ++b) {
        BandFilter hp{p.hp.b0[b], p.hp.b1[b], p.hp.b2[b], p.hp.a1[b], p.hp.a2[b]}, hpR = hp;
        BandFilter lp{p.lp.b0[b], p.lp.b1[b], p.lp.b2[b], p.lp.a1[b], p.lp.a2[b]}, lpR = lp;
        double sumLL = 0, sumRR = 0, sumLR = 0, sumMid = 0, sumSide = 0, blockSum = 0;
        size_t inBlock = 0, blockCount = 0;
        for (size_t i = 0; i < p.n; ++i) {
            const float xl = lp.run(hp.run(p.left[i])), xr = lpR.run(hpR.run(p.right[i]));
            if (i < p.skip) continue;
            const double l = xl, r = xr;
            sumLL += l * l;
            sumRR += r * r;
            sumLR += l * r;
            const double mid = (l + r) * 0.5, side = (l - r) * 0.5;
            sumMid += mid * mid;
            sumSide += side * side;
            blockSum += mid * mid;
            if (++inBlock == p.blockLen) {
                p.blocks[b * p.blockStride + blockCount++] = blockSum / static_cast<double>(p.blockLen);
                blockSum = 0;
                inBlock = 0;
            }
        }
        p.sumLL[b] = sumLL, p.sumRR[b] = sumRR, p.sumLR[b] = sumLR, p.sumMid[b] = sumMid, p.sumSide[b] = sumSide;
        p.blockCount = blockCount;
    }
}

inline float meanDb(double p) {
    return p > 0.0 && std::isfinite(p) ? static_cast<float>(std::max(10.0 * std::log10(p), -140.0)) : -140.0f;
}

}  // namespace

}  // namespace orv

using namespace orv;

std::atomic<bool> orv::dynamicsScalarOnly{false};

extern "C" {

size_t engine_dynamics(const AnalysisEngine* engine, size_t frames, BandDynamics* out, size_t outCount) {
    if (engine == nullptr || out == nullptr || outCount < kBandCount) return 0;
    const size_t n = std::clamp(frames, kMinFrames, kMaxFrames);
    const float sr = engine_sample_rate(engine);

    const size_t blockLen = std::max<size_t>(16, static_cast<size_t>(std::floor(0.01 * sr)));
    std::unique_ptr<float[]> left(new (std::nothrow) float[n]);
    std::unique_ptr<float[]> right(new (std::nothrow) float[n]);
    const size_t blockStride = n / blockLen + 1;
    std::unique_ptr<double[]> blocks(new (std::nothrow) double[kBandCount * blockStride]);
    if (!left || !right || !blocks) return 0;

    // The newest n frames of the main ring, oldest first.
    const uint64_t w = engine->writeIndex.load(std::memory_order_acquire);
    const std::atomic<float>* ring = engine->ringA.samples;
    size_t f = static_cast<size_t>((w + kRingFrames - n) & (kRingFrames - 1));
    for (size_t i = 0; i < n; ++i) {
        left[i] = finiteOr0(ring[2 * f].load(std::memory_order_relaxed));
        right[i] = finiteOr0(ring[2 * f + 1].load(std::memory_order_relaxed));
        f = (f + 1) & (kRingFrames - 1);
    }

    const size_t skip = std::min(n / 4, static_cast<size_t>(std::floor(0.05 * sr)));
    const double analysed = static_cast<double>(std::max<size_t>(n - skip, 1));

    // All seven bands in one pass: one lane per band (runPass).
    Pass pass{};
    pass.left = left.get();
    pass.right = right.get();
    pass.n = n;
    pass.skip = skip;
    pass.blockLen = blockLen;
    pass.blocks = blocks.get();
    pass.blockStride = blockStride;
    for (int lane = 0; lane < kLanes; ++lane) {
        const auto b = static_cast<size_t>(lane);
        const bool band = b < kBandCount;  // lane 7 is unused: pass-through
        const float lo = band ? kBandEdges[b][0] : 0.0f, hi = band ? kBandEdges[b][1] : sr;
        const BandFilter off;
        const BandFilter h = lo > 0.0f && lo < 0.45f * sr ? BandFilter::butterworth(lo, sr, true) : off;
        const BandFilter l = hi < 0.45f * sr ? BandFilter::butterworth(hi, sr, false) : off;
        pass.hp.b0[lane] = h.b0, pass.hp.b1[lane] = h.b1, pass.hp.b2[lane] = h.b2;
        pass.hp.a1[lane] = h.a1, pass.hp.a2[lane] = h.a2;
        pass.lp.b0[lane] = l.b0, pass.lp.b1[lane] = l.b1, pass.lp.b2[lane] = l.b2;
        pass.lp.a1[lane] = l.a1, pass.lp.a2[lane] = l.a2;
    }
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx && !dynamicsScalarOnly.load(std::memory_order_relaxed)) runPassAvx(pass);
    else runPassScalar(pass);
    const size_t blockCount = pass.blockCount;

    BandDynamics result[kBandCount];
    for (size_t b = 0; b < kBandCount; ++b) {
        const double sumLL = pass.sumLL[b], sumRR = pass.sumRR[b], sumLR = pass.sumLR[b];
        const double sumMid = pass.sumMid[b], sumSide = pass.sumSide[b];
        double* const bandBlocks = blocks.get() + b * blockStride;

        const double midMean = sumMid / analysed;
        const double sideMean = sumSide / analysed;
        const double total = midMean + sideMean;

        float transient = 0.0f;
        if (total > 1e-12 && blockCount >= 8) {
            std::sort(bandBlocks, bandBlocks + blockCount);
            const double median = bandBlocks[blockCount / 2];
            const double p95 = bandBlocks[std::min(95 * blockCount / 100, blockCount - 1)];
            const double t = 10.0 * std::log10((p95 + 1e-12) / (std::max(median, 1e-4 * total) + 1e-12));
            transient = static_cast<float>(std::clamp(t, 0.0, 40.0));
        }
        float correlation = 1.0f;
        if (total > 1e-12 && sumLL > 0.0 && sumRR > 0.0)
        {
            const double c = sumLR / std::sqrt(sumLL * sumRR);
            if (std::isfinite(c)) correlation = static_cast<float>(std::clamp(c, -1.0, 1.0));
        }

        result[b] = BandDynamics{transient, correlation, meanDb(midMean), meanDb(sideMean)};
    }
    std::copy_n(result, kBandCount, out);
    return kBandCount;
}

}  // extern "C"
