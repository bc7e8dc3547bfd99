// History rings: the recent processed output (A) and reference (B).
#include "engine_internal.h"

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

// Scope waves are built by a later change; until then they report no points.
size_t engine_wave_triggered(const AnalysisEngine* engine, float* dstMain, float* /*dstRef*/,
                             size_t /*width*/, size_t /*span*/, int32_t /*trigger*/) {
    if (engine == nullptr || dstMain == nullptr) return 0;
    return 0;
}

size_t engine_wave_at(const AnalysisEngine* engine, float* dstMain, float* /*dstRef*/,
                      size_t /*width*/, size_t /*span*/, int32_t /*startFrame*/) {
    if (engine == nullptr || dstMain == nullptr) return 0;
    return 0;
}

}  // extern "C"
