// Plays scripted audio and a scripted host transport through a processor and
// prints the meters event the editor would send, for the Python tests that
// decode it with their own reader.
//
//   editor_meters_tool CONFIG.json IN.f32 OUT.f32
//
// CONFIG: {sampleRate, block, playing, bpm, sigNum, sigDen, scope: {...}}.
// IN: interleaved float32 frames (left, right, reference left, reference
// right), played from timeline sample 0. OUT receives the processed output
// (left, right), the audio the main history ring holds. The event goes to
// stdout as one JSON line.
#include <iostream>
#include <vector>

#include "editor/MetersEvent.h"
#include "editor/ViewNatives.h"
#include "processor/PluginProcessor.h"

namespace {

struct ScriptedPlayHead : juce::AudioPlayHead {
    PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: editor_meters_tool CONFIG.json IN.f32 OUT.f32\n";
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto config = juce::JSON::parse(juce::File(argv[1]));
    juce::MemoryBlock input;
    if (!config.isObject() || !juce::File(argv[2]).loadFileAsData(input)) {
        std::cerr << "cannot read the config or the input\n";
        return 2;
    }
    const double sr = config["sampleRate"];
    const int block = config["block"];
    const bool playing = config["playing"];
    const double bpm = config["bpm"];
    const int sigNum = config["sigNum"], sigDen = config["sigDen"];

    OrvellineAudioProcessor p;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.inputBuses.add(juce::AudioChannelSet::stereo());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    if (!p.setBusesLayout(layout)) return 3;
    p.setRateAndBufferSizeDetails(sr, block);
    p.prepareToPlay(sr, block);
    ScriptedPlayHead head;
    p.setPlayHead(&head);

    const auto* in = static_cast<const float*>(input.getData());
    const size_t frames = input.getSize() / (4 * sizeof(float));
    std::vector<float> out(frames * 2);
    juce::AudioBuffer<float> buffer(4, block);
    juce::MidiBuffer midi;
    const double barLen = sigNum * 4.0 / std::max(sigDen, 1);
    for (size_t t = 0; t < frames; t += static_cast<size_t>(block)) {
        const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(block), frames - t));
        buffer.setSize(4, n, false, false, true);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 4; ++ch) buffer.setSample(ch, i, in[(t + static_cast<size_t>(i)) * 4 + static_cast<size_t>(ch)]);
        head.info = {};
        head.info.setIsPlaying(playing);
        head.info.setTimeInSamples(static_cast<int64_t>(t));
        const double ppq = static_cast<double>(t) * bpm / 60.0 / sr;
        head.info.setBpm(bpm);
        head.info.setPpqPosition(ppq);
        head.info.setPpqPositionOfLastBarStart(barLen > 0.0 ? std::floor(ppq / barLen) * barLen : 0.0);
        head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature{sigNum, sigDen});
        p.processBlock(buffer, midi);
        for (int i = 0; i < n; ++i) {
            out[(t + static_cast<size_t>(i)) * 2] = buffer.getSample(0, i);
            out[(t + static_cast<size_t>(i)) * 2 + 1] = buffer.getSample(1, i);
        }
    }
    if (!juce::File(argv[3]).replaceWithData(out.data(), out.size() * sizeof(float))) return 4;

    // The scope settings go in through the page's own native.
    orvelline::ScopeSettings scope;
    orvelline::AnalyserSettings analyser;
    bool tracesDue = false;
    orvelline::PeerList peers;
    orvelline::ViewNatives natives(p, scope, analyser, tracesDue, peers, {});
    natives.setScope({config["scope"]});

    orvelline::MetersEventInputs inputs;
    inputs.engine = p.getEngine();
    engine_read_meters(p.getEngine(), &inputs.meters);
    inputs.refActive = inputs.meters.refActive > 0.5f;
    inputs.sampleRate = p.getSampleRate();
    inputs.transport = p.hostTransport.load();
    inputs.referenceSource = p.referenceSource.load();
    inputs.refPeer = p.refPeer;
    inputs.beatLog = &p.beatPositionLog;
    inputs.scope = scope.load();
    std::vector<float> scopeBuf(1024), wave(2400), waveRef(2400);
    const auto event = orvelline::buildMetersEvent(inputs, {scopeBuf.data(), wave.data(), waveRef.data()});
    std::cout << juce::JSON::toString(event, juce::JSON::FormatOptions{}.withSpacing(juce::JSON::Spacing::none))
              << std::endl;
    return 0;
}
