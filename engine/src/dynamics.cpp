// Band dynamics of the recent processed output: per reporting band a transient
// figure, the left/right correlation and the mid and side levels.
#include <algorithm>
#include <atomic>
#include <cmath>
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

inline float meanDb(double p) {
    return p > 0.0 && std::isfinite(p) ? static_cast<float>(std::max(10.0 * std::log10(p), -140.0)) : -140.0f;
}

}  // namespace

}  // namespace orv

using namespace orv;

extern "C" {

size_t engine_dynamics(const AnalysisEngine* engine, size_t frames, BandDynamics* out, size_t outCount) {
    if (engine == nullptr || out == nullptr || outCount < kBandCount) return 0;
    const size_t n = std::clamp(frames, kMinFrames, kMaxFrames);
    const float sr = engine_sample_rate(engine);

    const size_t blockLen = std::max<size_t>(16, static_cast<size_t>(std::floor(0.01 * sr)));
    std::unique_ptr<float[]> left(new (std::nothrow) float[n]);
    std::unique_ptr<float[]> right(new (std::nothrow) float[n]);
    std::unique_ptr<double[]> blocks(new (std::nothrow) double[n / blockLen + 1]);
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

    BandDynamics result[kBandCount];
    for (size_t b = 0; b < kBandCount; ++b) {
        const float lo = kBandEdges[b][0], hi = kBandEdges[b][1];
        const bool useHp = lo > 0.0f && lo < 0.45f * sr;
        const bool useLp = hi < 0.45f * sr;
        BandFilter hpL = BandFilter::butterworth(lo, sr, true), hpR = hpL;
        BandFilter lpL = BandFilter::butterworth(hi, sr, false), lpR = lpL;

        double sumLL = 0, sumRR = 0, sumLR = 0, sumMid = 0, sumSide = 0, blockSum = 0;
        size_t inBlock = 0, blockCount = 0;
        for (size_t i = 0; i < n; ++i) {
            float xl = left[i], xr = right[i];
            if (useHp) {
                xl = hpL.run(xl);
                xr = hpR.run(xr);
            }
            if (useLp) {
                xl = lpL.run(xl);
                xr = lpR.run(xr);
            }
            if (i < skip) continue;
            const double l = xl, r = xr;
            sumLL += l * l;
            sumRR += r * r;
            sumLR += l * r;
            const double mid = (l + r) * 0.5, side = (l - r) * 0.5;
            sumMid += mid * mid;
            sumSide += side * side;
            blockSum += mid * mid;
            if (++inBlock == blockLen) {
                blocks[blockCount++] = blockSum / static_cast<double>(blockLen);
                blockSum = 0;
                inBlock = 0;
            }
        }

        const double midMean = sumMid / analysed;
        const double sideMean = sumSide / analysed;
        const double total = midMean + sideMean;

        float transient = 0.0f;
        if (total > 1e-12 && blockCount >= 8) {
            std::sort(blocks.get(), blocks.get() + blockCount);
            const double median = blocks[blockCount / 2];
            const double p95 = blocks[std::min(95 * blockCount / 100, blockCount - 1)];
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
