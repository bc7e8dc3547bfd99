#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>

// The 35 automatable parameters: identifiers, ranges, text forms and how each
// plain value reaches the analysis engine.
namespace orvelline {

// Parameter identifiers. They live for the whole process.
namespace ParamIDs {
inline constexpr const char* hpFreq = "hp.freq";
inline constexpr const char* lpFreq = "lp.freq";
inline constexpr const char* bandMode = "band.mode";
inline constexpr const char* bandFreq = "band.freq";
inline constexpr const char* bandQ = "band.q";
inline constexpr const char* bandGain = "band.gain";
inline constexpr const char* trainer = "trainer";
inline constexpr const char* simulate = "simulate";
inline constexpr std::array<const char*, 7> listen{
    "listen.sub", "listen.kickbass", "listen.lowmid", "listen.mid",
    "listen.presence", "listen.highs", "listen.air"};
inline constexpr std::array<const char*, 5> trouble{
    "trouble.100", "trouble.250", "trouble.500", "trouble.4k", "trouble.6k"};
inline constexpr const char* troubleCut = "trouble.cut";
inline constexpr const char* xoverLow = "xover.low";
inline constexpr const char* xoverHigh = "xover.high";
inline constexpr const char* xoverSlope = "xover.slope";
inline constexpr const char* xoverGainLow = "xover.gain.low";
inline constexpr const char* xoverGainMid = "xover.gain.mid";
inline constexpr const char* xoverGainHigh = "xover.gain.high";
inline constexpr const char* xoverSoloLow = "xover.solo.low";
inline constexpr const char* xoverSoloMid = "xover.solo.mid";
inline constexpr const char* xoverSoloHigh = "xover.solo.high";
inline constexpr const char* polarityLeft = "polarity.left";
inline constexpr const char* polarityRight = "polarity.right";
inline constexpr const char* monitor = "monitor";
inline constexpr const char* levelmatch = "levelmatch";
inline constexpr const char* outputGain = "output.gain";
}  // namespace ParamIDs

inline constexpr int kParameterCount = 35;

// How a plain parameter value is converted on its way to the engine.
enum class EngineUnit : uint8_t {
    Plain,      // hertz, Q, decibels, a choice index or 0/1, as stored
    GainFactor  // decibels sent as a linear factor
};

// One step of the per-block transfer: which parameter feeds which engine index.
struct EngineTransfer {
    const char* id;
    uint32_t engineIndex;
    EngineUnit unit;
};

// The transfer in the order in which the values are sent every block.
extern const std::array<EngineTransfer, kParameterCount> engineTransferOrder;

// Decibels to the engine's linear gain: 10^(dB / 20) in single precision,
// exactly 0 at -100 dB and below.
float decibelsToEngineGain(float decibels) noexcept;

// Logarithmic range over [min, max], continuous (no step).
float logRangeFrom0To1(float min, float max, float proportion);
float logRangeTo0To1(float min, float max, float value);
float logRangeSnap(float min, float max, float value);
juce::NormalisableRange<float> logRange(float min, float max);

// Value-to-text functions. The maximum length is ignored.
juce::String formatFrequency(float hz, int maximumLength = 0);
juce::String formatHighPassFrequency(float hz, int maximumLength = 0);
juce::String formatLowPassFrequency(float hz, int maximumLength = 0);
juce::String formatDecibels(float db, int maximumLength = 0);
juce::String formatBandQ(float q, int maximumLength = 0);

using ValueToText = juce::String (*)(float, int);

std::unique_ptr<juce::AudioParameterFloat> makeFrequencyParameter(const char* id, const juce::String& name,
                                                                  float min, float max, float defaultValue,
                                                                  ValueToText toText);
std::unique_ptr<juce::AudioParameterFloat> makeGainParameter(const char* id, const juce::String& name,
                                                             float limit);
std::unique_ptr<juce::AudioParameterBool> makeToggleParameter(const char* id, const juce::String& name);

}  // namespace orvelline
