// The processor's processBlock called directly, as the standalone app's
// wrapper calls it (main stereo bus, no sidechain): one instance, 512-frame
// blocks of a tone, the mean time of one call. bench/plugin_block_bench.sh
// runs it beside our plug-in host's figure for the VST3 and LV2 bundles.
//
//   processor_block_bench [blocks] [none|silent|noise]
// The second argument enables the sidechain: fed silence (what an LV2 host
// gives a side chain it leaves unconnected; timed after the first 4 s, once
// it no longer counts as the reference) or noise (a real reference).
#include "processor/PluginProcessor.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 4000;
    const std::string side = argc > 2 ? argv[2] : "none";
    const juce::ScopedJuceInitialiser_GUI gui;
    constexpr int n = 512;
    constexpr double sr = 48000.0;
    OrvellineAudioProcessor processor;
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference(1) =
        side == "none" ? juce::AudioChannelSet::disabled() : juce::AudioChannelSet::stereo();
    processor.setBusesLayout(layout);
    processor.setRateAndBufferSizeDetails(sr, n);
    processor.prepareToPlay(sr, n);
    juce::AudioBuffer<float> buffer(side == "none" ? 2 : 4, n);
    juce::Random random(3);
    juce::MidiBuffer midi;
    long long frame = 0;
    double seconds = 0.0;
    for (int b = -400; b < blocks; ++b) {
        for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample(ch, i, side == "noise" ? 0.25f * (random.nextFloat() - 0.5f) : 0.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample(ch, i, 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 *
                                                                            static_cast<double>(frame + i) / sr)));
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock(buffer, midi);
        if (b >= 0) seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frame += n;
    }
    std::printf("direct%s %.3f us per block\n", side == "none" ? "" : (", sidechain " + side).c_str(),
                seconds / blocks * 1e6);
    processor.releaseResources();
    return 0;
}
