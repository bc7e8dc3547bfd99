#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

// Key detection by ear: on request the editor sums the pitch-class profiles of
// the spectra it analyses for a chosen time (2 to 60 s, 10 s until another
// length is asked for), then estimates the key from the summed profile. The
// page starts a capture with "orvellineKeyCapture" and follows it through the
// "key" member of every spectrum event.
namespace orvelline {

class KeyCapture {
public:
    static constexpr int32_t minWindowMs = 2000, maxWindowMs = 60000;

    // The native's body (message thread): args[0] may be {seconds}; a present
    // seconds sets the window to seconds x 1000 ms, clamped in double
    // precision before it is truncated. Always answers true.
    juce::var request(const juce::Array<juce::var>& args);

    // Once per spectrum event, after the main analysis refreshed the chroma;
    // nowMs is the caller's millisecond counter.
    void tick(uint32_t nowMs, const float* chroma /* 12 */);

    // Writes the KeyResult object under key (progress as of nowMs).
    template <class W>
    void write(W& w, const char* key, uint32_t nowMs) const {
        w.object(key);
        w.boolean("capturing", capturing);
        w.number("progress", progress(nowMs));
        w.boolean("valid", keyValid);
        w.integer("index", keyIndex);
        w.integer("runnerUp", keyRunnerUp);
        w.number("correlation", keyCorrelation);
        w.number("margin", keyMargin);
        w.numbers("chroma", keyChroma.data(), keyChroma.size());
        w.endObject();
    }

    double progress(uint32_t nowMs) const noexcept;
    bool isCapturing() const noexcept { return capturing; }
    int32_t windowMs() const noexcept { return keyCaptureWindowMs.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> keyCaptureStart{false};
    std::atomic<int32_t> keyCaptureWindowMs{10000};
    bool capturing = false;
    uint32_t captureStartMs = 0;
    std::array<float, 12> chromaSums{};
    bool keyValid = false;
    int32_t keyIndex = 0;
    int32_t keyRunnerUp = 0;
    float keyCorrelation = 0.0f;
    float keyMargin = 0.0f;
    std::array<float, 12> keyChroma{};
};

}  // namespace orvelline
