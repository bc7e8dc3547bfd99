// The processor's processBlock called directly, as the standalone app's
// wrapper calls it (main stereo bus, no sidechain): one instance, 512-frame
// blocks of a tone, the mean time of one call. bench/plugin_block_bench.sh
// runs it beside our plug-in host's figure for the VST3 and LV2 bundles.
#include "processor/PluginProcessor.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 4000;
    const juce::ScopedJuceInitialiser_GUI gui;
    constexpr int n = 512;
    constexpr double sr = 48000.0;
    OrvellineAudioProcessor processor;
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference(1) = juce::AudioChannelSet::disabled();
    processor.setBusesLayout(layout);
    processor.setRateAndBufferSizeDetails(sr, n);
    processor.prepareToPlay(sr, n);
    juce::AudioBuffer<float> buffer(2, n);
    juce::MidiBuffer midi;
    long long frame = 0;
    double seconds = 0.0;
    for (int b = -200; b < blocks; ++b) {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample(ch, i, 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 *
                                                                            static_cast<double>(frame + i) / sr)));
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock(buffer, midi);
        if (b >= 0) seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        frame += n;
    }
    std::printf("direct %.3f us per block\n", seconds / blocks * 1e6);
    processor.releaseResources();
    return 0;
}
