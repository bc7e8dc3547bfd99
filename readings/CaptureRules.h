#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

// The rules that the capture requests of other processes and the page's own
// capture share: how long a capture by seconds lasts and which quarter notes
// a range of bars covers. Numbers are clamped in double precision before they
// become integers, so no value a file or the page sends can overflow one.
namespace orvelline {

inline constexpr int32_t kMinCaptureMs = 2000;
inline constexpr int32_t kMaxCaptureMs = 120000;
inline constexpr int32_t kDefaultCaptureMs = 10000;

// Present and not null.
bool isGiven(const juce::var& object, const juce::Identifier& key);
// A value read as a number as the framework converts it (a text that is not
// a number counts as 0); anything not finite counts as 0.
double numberOf(const juce::var& value);
// seconds x 1000, rounded (or truncated) to whole milliseconds, within
// 2000..120000; 10000 for a value that is not given.
int32_t captureDurationMs(const juce::var& object, bool truncate);
// "seconds" rounded to an integer, for the source text.
inline int32_t durationSeconds(int32_t ms) { return static_cast<int32_t>(std::lround(ms / 1000.0)); }

// Bars a to b (1-based, b inclusive) in n/d: a = max(1, fromBar), b = max(a,
// toBar), start (a - 1) x L and end b x L quarter notes with L = 4n / d.
struct BarRange {
    int32_t first = 1, last = 1;
    double start = 0.0, end = 4.0;
};
BarRange barRange(const juce::var& fromBar, const juce::var& toBar, int32_t sigNum, int32_t sigDen);

}  // namespace orvelline
