#include "processor/Parameters.h"

#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace orvelline {

namespace {

namespace id = ParamIDs;

juce::String fixed(float value, int decimals) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(decimals) << value;
    return juce::String(out.str());
}

}  // namespace

const std::array<EngineTransfer, kParameterCount> engineTransferOrder{{
    {id::hpFreq, ENGINE_PARAM_HP_FREQ, EngineUnit::Plain},
    {id::lpFreq, ENGINE_PARAM_LP_FREQ, EngineUnit::Plain},
    {id::bandMode, ENGINE_PARAM_BAND_MODE, EngineUnit::Plain},
    {id::bandFreq, ENGINE_PARAM_BAND_FREQ, EngineUnit::Plain},
    {id::bandQ, ENGINE_PARAM_BAND_Q, EngineUnit::Plain},
    {id::bandGain, ENGINE_PARAM_BAND_GAIN, EngineUnit::Plain},
    {id::trainer, ENGINE_PARAM_TRAINER, EngineUnit::Plain},
    {id::simulate, ENGINE_PARAM_SIMULATE, EngineUnit::Plain},
    {id::listen[0], ENGINE_PARAM_LISTEN_SUB, EngineUnit::Plain},
    {id::listen[1], ENGINE_PARAM_LISTEN_KICKBASS, EngineUnit::Plain},
    {id::listen[2], ENGINE_PARAM_LISTEN_LOWMID, EngineUnit::Plain},
    {id::listen[3], ENGINE_PARAM_LISTEN_MID, EngineUnit::Plain},
    {id::listen[4], ENGINE_PARAM_LISTEN_PRESENCE, EngineUnit::Plain},
    {id::listen[5], ENGINE_PARAM_LISTEN_HIGHS, EngineUnit::Plain},
    {id::listen[6], ENGINE_PARAM_LISTEN_AIR, EngineUnit::Plain},
    {id::trouble[0], ENGINE_PARAM_TROUBLE_100, EngineUnit::Plain},
    {id::trouble[1], ENGINE_PARAM_TROUBLE_250, EngineUnit::Plain},
    {id::trouble[2], ENGINE_PARAM_TROUBLE_500, EngineUnit::Plain},
    {id::trouble[3], ENGINE_PARAM_TROUBLE_4K, EngineUnit::Plain},
    {id::trouble[4], ENGINE_PARAM_TROUBLE_6K, EngineUnit::Plain},
    {id::troubleCut, ENGINE_PARAM_TROUBLE_CUT, EngineUnit::Plain},
    {id::polarityLeft, ENGINE_PARAM_POLARITY_LEFT, EngineUnit::Plain},
    {id::polarityRight, ENGINE_PARAM_POLARITY_RIGHT, EngineUnit::Plain},
    {id::monitor, ENGINE_PARAM_MONITOR, EngineUnit::Plain},
    {id::outputGain, ENGINE_PARAM_OUTPUT_GAIN, EngineUnit::GainFactor},
    {id::xoverLow, ENGINE_PARAM_XOVER_LOW, EngineUnit::Plain},
    {id::xoverHigh, ENGINE_PARAM_XOVER_HIGH, EngineUnit::Plain},
    {id::xoverSlope, ENGINE_PARAM_XOVER_SLOPE, EngineUnit::Plain},
    {id::xoverGainLow, ENGINE_PARAM_XOVER_GAIN_LOW, EngineUnit::GainFactor},
    {id::xoverGainMid, ENGINE_PARAM_XOVER_GAIN_MID, EngineUnit::GainFactor},
    {id::xoverGainHigh, ENGINE_PARAM_XOVER_GAIN_HIGH, EngineUnit::GainFactor},
    {id::xoverSoloLow, ENGINE_PARAM_XOVER_SOLO_LOW, EngineUnit::Plain},
    {id::xoverSoloMid, ENGINE_PARAM_XOVER_SOLO_MID, EngineUnit::Plain},
    {id::xoverSoloHigh, ENGINE_PARAM_XOVER_SOLO_HIGH, EngineUnit::Plain},
    {id::levelmatch, ENGINE_PARAM_LEVELMATCH, EngineUnit::Plain},
}};

float decibelsToEngineGain(float decibels) noexcept {
    return decibels > -100.0f ? std::pow(10.0f, decibels * 0.05f) : 0.0f;
}

float logRangeFrom0To1(float min, float max, float proportion) {
    const float p = std::clamp(proportion, 0.0f, 1.0f);
    return min * std::pow(max / min, p);
}

float logRangeTo0To1(float min, float max, float value) {
    const float v = std::clamp(value, min, max);
    return std::log(v / min) / std::log(max / min);
}

float logRangeSnap(float min, float max, float value) { return std::clamp(value, min, max); }

juce::NormalisableRange<float> logRange(float min, float max) {
    return juce::NormalisableRange<float>(min, max, logRangeFrom0To1, logRangeTo0To1, logRangeSnap);
}

juce::String formatFrequency(float hz, int) {
    if (hz >= 1000.0f) {
        const float khz = hz / 1000.0f;
        return fixed(khz, hz < 10000.0f ? 2 : 1) + " kHz";
    }
    return fixed(std::nearbyint(hz), 0) + " Hz";
}

juce::String formatHighPassFrequency(float hz, int maximumLength) {
    return hz <= 10.5f ? juce::String("Off") : formatFrequency(hz, maximumLength);
}

juce::String formatLowPassFrequency(float hz, int maximumLength) {
    return hz >= 19990.0f ? juce::String("Off") : formatFrequency(hz, maximumLength);
}

juce::String formatDecibels(float db, int) { return fixed(db, 1) + " dB"; }

juce::String formatBandQ(float q, int) { return fixed(q, 2); }

std::unique_ptr<juce::AudioParameterFloat> makeFrequencyParameter(const char* identifier, const juce::String& name,
                                                                  float min, float max, float defaultValue,
                                                                  ValueToText toText) {
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{identifier, 1}, name, logRange(min, max), defaultValue,
        juce::AudioParameterFloatAttributes().withLabel("Hz").withStringFromValueFunction(toText));
}

std::unique_ptr<juce::AudioParameterFloat> makeGainParameter(const char* identifier, const juce::String& name,
                                                             float limit) {
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{identifier, 1}, name, juce::NormalisableRange<float>(-limit, limit, 0.1f, 1.0f), 0.0f,
        juce::AudioParameterFloatAttributes().withLabel("dB").withStringFromValueFunction(formatDecibels));
}

std::unique_ptr<juce::AudioParameterBool> makeToggleParameter(const char* identifier, const juce::String& name) {
    return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{identifier, 1}, name, false);
}

}  // namespace orvelline

juce::AudioProcessorValueTreeState::ParameterLayout OrvellineAudioProcessor::createParameterLayout() {
    using namespace orvelline;
    namespace id = ParamIDs;
    using Choice = juce::AudioParameterChoice;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add(makeFrequencyParameter(id::hpFreq, "High-pass", 10.0f, 20000.0f, 10.0f, formatHighPassFrequency));
    layout.add(makeFrequencyParameter(id::lpFreq, "Low-pass", 100.0f, 20000.0f, 20000.0f, formatLowPassFrequency));
    layout.add(std::make_unique<Choice>(juce::ParameterID{id::bandMode, 1}, "Band mode",
                                        juce::StringArray{"Off", "Solo", "Boost", "Cut", "Notch"}, 0));
    layout.add(makeFrequencyParameter(id::bandFreq, "Band frequency", 20.0f, 20000.0f, 1000.0f, formatFrequency));
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id::bandQ, 1}, "Band Q", logRange(0.3f, 20.0f), 2.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction(formatBandQ)));
    layout.add(std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id::bandGain, 1}, "Band gain", juce::NormalisableRange<float>(0.0f, 24.0f, 0.1f, 1.0f), 9.0f,
        juce::AudioParameterFloatAttributes().withLabel("dB").withStringFromValueFunction(formatDecibels)));
    layout.add(makeToggleParameter(id::trainer, "Pink noise trainer"));
    layout.add(std::make_unique<Choice>(
        juce::ParameterID{id::simulate, 1}, "Simulate",
        juce::StringArray{"Off", "Kick and bass adding", "Kick and bass cancelling", "Clash in the low-mids",
                          "Out of phase stereo", "Too hot", "Far back and dull", "Presence bump",
                          "A minor arpeggio", "Harsh transients", "Quiet, not thin"},
        0));

    static constexpr std::array<const char*, 7> listenNames{"Listen Sub",      "Listen Kick & Bass", "Listen Low-mid",
                                                            "Listen Mid",      "Listen Presence",    "Listen Highs",
                                                            "Listen Air"};
    for (size_t i = 0; i < id::listen.size(); ++i) layout.add(makeToggleParameter(id::listen[i], listenNames[i]));

    static constexpr std::array<const char*, 5> troubleNames{"Trouble 100 Hz", "Trouble 250 Hz", "Trouble 500 Hz",
                                                             "Trouble 4 kHz", "Trouble 6 kHz"};
    for (size_t i = 0; i < id::trouble.size(); ++i) layout.add(makeToggleParameter(id::trouble[i], troubleNames[i]));

    layout.add(std::make_unique<Choice>(juce::ParameterID{id::troubleCut, 1}, "Trouble mode",
                                        juce::StringArray{"Boost", "Cut"}, 0));
    layout.add(makeFrequencyParameter(id::xoverLow, "Low crossover", 20.0f, 2000.0f, 300.0f, formatFrequency));
    layout.add(makeFrequencyParameter(id::xoverHigh, "High crossover", 500.0f, 20000.0f, 4160.0f, formatFrequency));
    layout.add(std::make_unique<Choice>(juce::ParameterID{id::xoverSlope, 1}, "Crossover slope",
                                        juce::StringArray{"24 dB", "48 dB"}, 0));
    layout.add(makeGainParameter(id::xoverGainLow, "Low gain", 24.0f));
    layout.add(makeGainParameter(id::xoverGainMid, "Mid gain", 24.0f));
    layout.add(makeGainParameter(id::xoverGainHigh, "High gain", 24.0f));
    layout.add(makeToggleParameter(id::xoverSoloLow, "Solo low"));
    layout.add(makeToggleParameter(id::xoverSoloMid, "Solo mid"));
    layout.add(makeToggleParameter(id::xoverSoloHigh, "Solo high"));
    layout.add(makeToggleParameter(id::polarityLeft, "Invert L"));
    layout.add(makeToggleParameter(id::polarityRight, "Invert R"));
    layout.add(std::make_unique<Choice>(juce::ParameterID{id::monitor, 1}, "Monitor",
                                        juce::StringArray{"Stereo", "Mono", "Mid", "Side"}, 0));
    layout.add(makeToggleParameter(id::levelmatch, "Level match"));
    layout.add(makeGainParameter(id::outputGain, "Output", 24.0f));

    return layout;
}
