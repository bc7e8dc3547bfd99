#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

// View settings that the page sets through native functions and the editor's
// tick reads. They live in the editor, not in the saved state. The numbers and
// flags are atomics (stored with exchanges, read as plain loads); the name
// lists are plain members, written and read on the message thread only.
namespace orvelline {

// The waveform view of the meters event.
struct ScopeSettings {
    static constexpr int32_t minWindowMs = 5, maxWindowMs = 5000;
    static constexpr double maxWindowBeats = 64.0, maxWindowBars = 16.0;
    static constexpr int32_t minAnchorBeat = 1, maxAnchorBeat = 16;

    std::atomic<int32_t> windowMs{100};    // window in ms when no beat window applies
    std::atomic<bool> trigger{true};       // start the ms window on a trigger point
    std::atomic<double> windowBeats{0.0};  // window in beats (0: not beat-based)
    std::atomic<double> windowBars{0.0};   // window in bars (0: not bar-based)
    std::atomic<int32_t> anchorBeat{1};    // beat of the bar a beat window starts on
    // The page's scope view ("lr", "ms" or "ref"): in the mid/side and
    // main/ref views a long window's columns carry mid and side envelopes.
    enum View : int32_t { lr = 0, ms = 1, ref = 2 };
    std::atomic<int32_t> view{lr};

    struct Values {
        int32_t windowMs;
        bool trigger;
        double windowBeats, windowBars;
        int32_t anchorBeat;
        int32_t view = lr;
    };
    Values load() const noexcept {
        return {windowMs.load(std::memory_order_relaxed), trigger.load(std::memory_order_relaxed),
                windowBeats.load(std::memory_order_relaxed), windowBars.load(std::memory_order_relaxed),
                anchorBeat.load(std::memory_order_relaxed), view.load(std::memory_order_relaxed)};
    }
};

// The spectrum analysers and the spectrum event.
struct AnalyserSettings {
    std::atomic<int32_t> block{8192};     // requested FFT size, 256..65536
    std::atomic<int32_t> channel{2};      // 0 left, 1 right, 2 mid, 3 side
    // How often the spectrum event is sent, in milliseconds (16 to 1000).
    std::atomic<int32_t> refreshMs{60};
    std::atomic<int32_t> avg{1};          // averaging count, 1..64
    std::atomic<int32_t> maxMode{0};      // 0 none, 1 decaying, 2 max hold
    std::atomic<float> slope{0.0f};       // display tilt, dB per octave, -12..12
    std::atomic<float> smoothing{0.0f};   // smoothing width in octaves, 0..1
    std::atomic<bool> showRef{true};      // analyse and send the reference spectrum
    std::atomic<bool> showPeers{true};    // send the other instances' spectra
    std::atomic<bool> crowd{true};        // per-channel band data in the traces
    juce::StringArray peerFilter;         // instances whose spectra are wanted
    bool peerFilterAll = true;            // all instances are wanted
    juce::StringArray overlaySnapshots;   // stored snapshots to overlay
    std::atomic<bool> space{true};        // compute and send the stereo-space view
    std::atomic<bool> reset{false};       // one-shot: restart the averages
    std::atomic<bool> resetPeak{false};   // one-shot: clear the peak hold
};

}  // namespace orvelline
