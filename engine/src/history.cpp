// History rings: the recent processed output (A) and reference (B).
#include "engine_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace orv {

void history_allocate(AnalysisEngine& e, bool& ok) {
    for (HistoryRing* ring : {&e.ringA, &e.ringB}) {
        ring->samples = new (std::nothrow) std::atomic<float>[2 * kRingFrames];
        if (ring->samples == nullptr) {
            ok = false;
            return;
        }
        for (size_t i = 0; i < 2 * kRingFrames; ++i) ring->samples[i].store(0.0f, std::memory_order_relaxed);
    }
    e.writeIndex.store(0, std::memory_order_relaxed);
}

void history_free(AnalysisEngine& e) {
    delete[] e.ringA.samples;
    delete[] e.ringB.samples;
    e.ringA.samples = e.ringB.samples = nullptr;
}

void history_write(AnalysisEngine& e, const float* left, const float* right,
                   const float* refLeft, const float* refRight, size_t frames) {
    const uint64_t start = e.writeIndex.load(std::memory_order_relaxed);
    std::atomic<float>* a = e.ringA.samples;
    std::atomic<float>* b = e.ringB.samples;
    uint64_t w = start;
    for (size_t i = 0; i < frames; ++i) {
        a[2 * w].store(left[i], std::memory_order_relaxed);
        a[2 * w + 1].store(right[i], std::memory_order_relaxed);
        w = (w + 1) & (kRingFrames - 1);
    }
    w = start;
    for (size_t i = 0; i < frames; ++i) {
        const float l = refLeft != nullptr ? finiteOr0(refLeft[i]) : 0.0f;
        const float r = refRight != nullptr ? finiteOr0(refRight[i]) : 0.0f;
        b[2 * w].store(l, std::memory_order_relaxed);
        b[2 * w + 1].store(r, std::memory_order_relaxed);
        w = (w + 1) & (kRingFrames - 1);
    }
    e.writeIndex.store(w, std::memory_order_release);
}

}  // namespace orv

using namespace orv;

namespace {

constexpr size_t kMask = kRingFrames - 1;

size_t clampSpan(size_t span) { return span < 2 ? 2 : (span > kHistoryCapacity ? kHistoryCapacity : span); }

// |L + R| of one ring frame.
float sumMagnitude(const std::atomic<float>* ring, size_t frame) {
    return std::fabs(ring[2 * frame].load(std::memory_order_relaxed) +
                     ring[2 * frame + 1].load(std::memory_order_relaxed));
}

// Writes the span from frame s of a ring into dst as raw points (one per frame)
// when they fit in width, else as (minimum, maximum) point pairs per column.
// With midSide the columns hold the envelopes of mid (L + R) / 2 and side
// (L - R) / 2 instead, each point written as (mid + side, mid - side), so a
// reader that forms mid and side from a point's two values gets the true
// smallest and largest mid and side of the column.
size_t decimate(const std::atomic<float>* ring, size_t s, size_t span, size_t width, float* dst, bool midSide = false) {
    if (width < 2) return 0;
    const size_t n = clampSpan(span);
    if (width >= n) {
        for (size_t i = 0; i < n; ++i) {
            const size_t f = (s + i) & kMask;
            dst[2 * i] = ring[2 * f].load(std::memory_order_relaxed);
            dst[2 * i + 1] = ring[2 * f + 1].load(std::memory_order_relaxed);
        }
        return n;
    }
    const size_t columns = width / 2;
    const size_t perColumn = (n + columns - 1) / columns;
    size_t done = 0, written = 0;
    while (done < n && 2 * (written + 1) <= width) {
        const size_t take = std::min(perColumn, n - done);
        float minL = std::numeric_limits<float>::infinity(), minR = minL;
        float maxL = -minL, maxR = -minL;
        for (size_t i = 0; i < take; ++i) {
            const size_t f = (s + done + i) & kMask;
            float l = ring[2 * f].load(std::memory_order_relaxed);
            float r = ring[2 * f + 1].load(std::memory_order_relaxed);
            if (midSide) {
                const float mid = (l + r) * 0.5f, side = (l - r) * 0.5f;
                l = mid;
                r = side;
            }
            minL = std::min(minL, l);
            maxL = std::max(maxL, l);
            minR = std::min(minR, r);
            maxR = std::max(maxR, r);
        }
        float* out = dst + 4 * written;
        if (midSide) {
            out[0] = minL + minR;
            out[1] = minL - minR;
            out[2] = maxL + maxR;
            out[3] = maxL - maxR;
        } else {
            out[0] = minL;
            out[1] = minR;
            out[2] = maxL;
            out[3] = maxR;
        }
        done += take;
        ++written;
    }
    return 2 * written;
}

// Start frame of a triggered wave: the newest span, or, with a trigger, a
// twentieth of the span before the newest rising crossing of 30 % of the
// level that follows at least 480 quiet frames.
size_t triggeredStart(const AnalysisEngine& e, uint64_t p, size_t span, int32_t trigger) {
    const size_t n = clampSpan(span);
    const size_t def = (p + kRingFrames - n) & kMask;
    if (trigger == 0 || span >= kHistoryCapacity) return def;
    const std::atomic<float>* a = e.ringA.samples;
    const size_t search = n > 229376 ? kHistoryCapacity - n : 32768;

    float level = 0.0f;
    for (size_t k = 0; k < n + search; k += 8) level = std::max(level, sumMagnitude(a, (p + kRingFrames - 1 - k) & kMask));
    if (!(level > 0.0001f)) return def;
    const float threshold = 0.3f * level;

    constexpr size_t kQuietFrames = 480;
    bool anyCrossing = false, candidate = false;
    size_t newestCrossing = 0, candidateFrame = 0, quiet = 0;
    size_t found = kRingFrames;  // none
    size_t later = def;          // frame a, the later neighbour of b
    float va = sumMagnitude(a, later);
    for (size_t k = 0; k < search; ++k) {
        const size_t b = (def + kRingFrames - 1 - k) & kMask;
        const float vb = sumMagnitude(a, b);
        if (candidate) {
            if (vb < threshold) {
                if (++quiet >= kQuietFrames) {
                    found = candidateFrame;
                    break;
                }
            } else {
                candidate = false;
            }
        }
        if (va >= threshold && vb < threshold) {  // rising crossing at frame a
            if (!anyCrossing) {
                anyCrossing = true;
                newestCrossing = later;
            }
            if (!candidate) {
                candidate = true;
                candidateFrame = later;
                quiet = 1;  // b itself is the first quiet frame before a
            }
        }
        later = b;
        va = vb;
    }
    const size_t back = n / 20;
    if (found != kRingFrames) return (found + kRingFrames - back) & kMask;
    if (anyCrossing) return (newestCrossing + kRingFrames - back) & kMask;
    return def;
}

}  // namespace


extern "C" {

uint64_t engine_write_position(const AnalysisEngine* engine) {
    return engine == nullptr ? 0 : engine->writeIndex.load(std::memory_order_acquire);
}

size_t engine_copy_history(const AnalysisEngine* engine, float* dst, size_t frames) {
    if (engine == nullptr || dst == nullptr || frames == 0) return 0;
    const size_t m = frames < kRingFrames ? frames : kRingFrames;
    const uint64_t p = engine->writeIndex.load(std::memory_order_acquire);
    uint64_t f = (p + kRingFrames - m) & (kRingFrames - 1);
    const std::atomic<float>* a = engine->ringA.samples;
    for (size_t i = 0; i < m; ++i) {
        dst[2 * i] = a[2 * f].load(std::memory_order_relaxed);
        dst[2 * i + 1] = a[2 * f + 1].load(std::memory_order_relaxed);
        f = (f + 1) & (kRingFrames - 1);
    }
    return m;
}

size_t engine_wave_triggered_mid_side(const AnalysisEngine* engine, float* dstMain, float* dstRef, size_t width,
                                      size_t span, int32_t trigger, int32_t midSide) {
    if (engine == nullptr || dstMain == nullptr || width < 2) return 0;  // no room for a point pair
    const uint64_t p = engine->writeIndex.load(std::memory_order_acquire);
    const size_t s = triggeredStart(*engine, p, span, trigger);
    if (dstRef != nullptr) decimate(engine->ringB.samples, s, span, width, dstRef, midSide != 0);
    return decimate(engine->ringA.samples, s, span, width, dstMain, midSide != 0);
}

size_t engine_wave_at_mid_side(const AnalysisEngine* engine, float* dstMain, float* dstRef, size_t width,
                               size_t span, int32_t startFrame, int32_t midSide) {
    if (engine == nullptr || dstMain == nullptr || width < 2) return 0;
    const size_t s = static_cast<uint32_t>(startFrame) & (kRingFrames - 1);
    if (dstRef != nullptr) decimate(engine->ringB.samples, s, span, width, dstRef, midSide != 0);
    return decimate(engine->ringA.samples, s, span, width, dstMain, midSide != 0);
}

size_t engine_wave_triggered(const AnalysisEngine* engine, float* dstMain, float* dstRef, size_t width,
                             size_t span, int32_t trigger) {
    return engine_wave_triggered_mid_side(engine, dstMain, dstRef, width, span, trigger, 0);
}

size_t engine_wave_at(const AnalysisEngine* engine, float* dstMain, float* dstRef, size_t width, size_t span,
                      int32_t startFrame) {
    return engine_wave_at_mid_side(engine, dstMain, dstRef, width, span, startFrame, 0);
}

}  // extern "C"
