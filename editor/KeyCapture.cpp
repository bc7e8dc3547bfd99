#include "editor/KeyCapture.h"

#include "editor/ViewNatives.h"
#include "engine/include/orvelline/engine.h"

#include <algorithm>
#include <cmath>

namespace orvelline {

juce::var KeyCapture::request(const juce::Array<juce::var>& args) {
    if (!args.isEmpty()) {
        if (auto* object = args.getReference(0).getDynamicObject()) {
            const juce::Identifier seconds("seconds");
            const auto* v = object->getProperties().getVarPointer(seconds);
            if (v != nullptr && !v->isVoid() && !v->isUndefined() && !v->isMethod()) {
                // seconds x 1000 is formed and clamped in double precision:
                // 1e7 s must not wrap when it becomes an integer.
                const double ms = clampedNumber(*v, minWindowMs / 1000.0, maxWindowMs / 1000.0) * 1000.0;
                keyCaptureWindowMs.exchange(std::clamp(static_cast<int32_t>(std::trunc(ms)), minWindowMs,
                                                       maxWindowMs));
            }
        }
    }
    keyCaptureStart.exchange(true);
    return true;
}

double KeyCapture::progress(uint32_t nowMs) const noexcept {
    if (!capturing) return 0.0;
    const double elapsed = static_cast<double>(static_cast<int32_t>(nowMs - captureStartMs));
    return std::clamp(elapsed / std::max(windowMs(), 1), 0.0, 1.0);
}

void KeyCapture::tick(uint32_t nowMs, const float* chroma) {
    if (keyCaptureStart.exchange(false)) {
        capturing = true;
        captureStartMs = nowMs;
        chromaSums.fill(0.0f);
    }
    if (!capturing) return;
    if (chroma != nullptr)
        for (size_t k = 0; k < 12; ++k) chromaSums[k] += chroma[k];
    // The counter's difference, so a wrap of the millisecond counter is harmless.
    if (static_cast<int32_t>(nowMs - captureStartMs) < windowMs()) return;

    capturing = false;
    double sum = 0.0;
    for (float v : chromaSums) sum += v;
    std::array<float, 12> p{};
    if (sum > 1e-9)
        for (size_t k = 0; k < 12; ++k) p[k] = static_cast<float>(chromaSums[k] / sum);
    float best = 0.0f, margin = 0.0f;
    int32_t runnerUp = 0;
    keyIndex = static_cast<int32_t>(analyser_estimate_key(p.data(), &best, &margin, &runnerUp));
    keyCorrelation = best;
    keyMargin = margin;
    keyRunnerUp = runnerUp;
    keyValid = sum > 1e-6;
    keyChroma = p;
}

}  // namespace orvelline
