// The processor runs headlessly: buses, and blocks through the engine.
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

namespace {

TEST(Processor, HasThreeStereoBusesAndAnEngine) {
    juce::ScopedJuceInitialiser_GUI juce;
    OrvellineAudioProcessor p;
    EXPECT_EQ(p.getBusCount(true), 2);
    EXPECT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 1)->getName(), "Reference");
    EXPECT_NE(p.getEngine(), nullptr);

    p.prepareToPlay(44100.0, 256);
    EXPECT_EQ(engine_sample_rate(p.getEngine()), 44100.0f);
    juce::AudioBuffer<float> buffer(4, 256);
    buffer.clear();
    buffer.setSample(0, 10, 0.5f);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    EXPECT_EQ(buffer.getSample(0, 10), 0.5f);
    EXPECT_EQ(engine_write_position(p.getEngine()), 256u);
}

}  // namespace
