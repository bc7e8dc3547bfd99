// Plays each built-in test scene through a processor and records the meters
// and spectrum events the editor would send at the end, built by the editor's
// own event builders, for the page's alert rules to read.
//
//   editor_scene_events_tool OUT.json [seconds]
//
// OUT receives {"<scene>": {"meters": {...}, "spectrum": {...}}} for scenes 1
// to 10, each played for seconds (default 4) with a spectrum event every
// 60 ms of audio, as the editor's tick sends them.
#include <iostream>
#include <vector>

#include "editor/EventWriter.h"
#include "editor/MetersEvent.h"
#include "editor/SpectrumEvent.h"
#include "processor/PluginProcessor.h"
#include "tests/support/editor_side.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

juce::var recordScene(int scene, double seconds) {
    OrvellineAudioProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    p.setBusesLayout(layout);
    p.setRateAndBufferSizeDetails(kRate, kBlock);
    p.prepareToPlay(kRate, kBlock);
    if (auto* param = p.parameters.getParameter(orvelline::ParamIDs::simulate))
        param->setValueNotifyingHost(param->convertTo0to1(static_cast<float>(scene)));

    orvtest::EditorSide side(p);
    juce::AudioBuffer<float> buffer(p.getTotalNumInputChannels(), kBlock);
    juce::MidiBuffer midi;
    const auto blocks = static_cast<int>(seconds * kRate / kBlock);
    const int blocksPerTick = static_cast<int>(0.060 * kRate / kBlock);
    juce::var spectrum;
    uint32_t now = 1000;
    for (int b = 0; b < blocks; ++b) {
        buffer.clear();
        p.processBlock(buffer, midi);
        if ((b + 1) % blocksPerTick == 0) {
            now += 60;
            spectrum = side.spectrum.build(side.inputs(now));
        }
    }

    orvelline::MetersEventInputs inputs;
    inputs.engine = p.getEngine();
    engine_read_meters(inputs.engine, &inputs.meters);
    inputs.refActive = inputs.meters.refActive > 0.5f;
    inputs.sampleRate = kRate;
    inputs.referenceSource = p.referenceSource.load();
    std::vector<float> scope(2 * orvelline::kScopeFrames), wave(2 * orvelline::kWavePoints), waveRef(2 * orvelline::kWavePoints);
    orvelline::VarEventWriter writer;
    writer.begin("orvellineMeters");
    orvelline::writeMetersEvent(inputs, {scope.data(), wave.data(), waveRef.data()}, writer);
    writer.end();

    auto* record = new juce::DynamicObject();
    record->setProperty("meters", writer.get());
    record->setProperty("spectrum", spectrum);
    return juce::var(record);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: editor_scene_events_tool OUT.json [seconds]\n";
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 4.0;
    juce::ScopedJuceInitialiser_GUI juce;
    auto* all = new juce::DynamicObject();
    for (int scene = 1; scene <= 10; ++scene) all->setProperty(juce::String(scene), recordScene(scene, seconds));
    const auto text = juce::JSON::toString(juce::var(all), juce::JSON::FormatOptions{}.withSpacing(juce::JSON::Spacing::none));
    if (!juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]).replaceWithText(text, false, false, nullptr)) return 4;
    return 0;
}
