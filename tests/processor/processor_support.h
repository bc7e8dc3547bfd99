// Shared by the registry and state suites: processors with a scripted play
// head, raw registry slots that are released again, and the message loop.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "processor/InstanceRegistry.h"
#include "processor/PluginProcessor.h"
#include "tests/support/message_pump.h"

namespace orvtest {

// A play head that answers whatever the test put into it.
struct ScriptedPlayHead : juce::AudioPlayHead {
    PositionInfo info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};

inline juce::AudioProcessor::BusesLayout makeLayout(juce::AudioChannelSet main, juce::AudioChannelSet side) {
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(main);
    layout.inputBuses.add(side);
    layout.outputBuses.add(main);
    return layout;
}

// One processor, prepared, with its own play head and buffer. The play head
// reports "playing at timeline sample t" for each block when t >= 0.
struct Instance {
    std::unique_ptr<OrvellineAudioProcessor> p = std::make_unique<OrvellineAudioProcessor>();
    ScriptedPlayHead head;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    explicit Instance(int block = 256, juce::AudioChannelSet side = juce::AudioChannelSet::stereo()) {
        EXPECT_TRUE(p->setBusesLayout(makeLayout(juce::AudioChannelSet::stereo(), side)));
        p->setRateAndBufferSizeDetails(48000.0, block);
        p->prepareToPlay(48000.0, block);
        p->setPlayHead(&head);
        buffer.setSize(p->getTotalNumInputChannels(), block);
        buffer.clear();
    }

    int32_t slot() const { return p->registrySlot; }
    int32_t number() const { return InstanceRegistry::instance().slotNumber(p->registrySlot); }
    juce::String name() const { return InstanceRegistry::instance().slotName(p->registrySlot); }

    // One block at timeline sample t (stopped when t < 0); fill gives the
    // main input's sample for (channel, timeline index or block index).
    void process(int64_t t, const std::function<float(int, int64_t)>& fill = {}) {
        head.info = {};
        head.info.setIsPlaying(t >= 0);
        if (t >= 0) head.info.setTimeInSamples(t);
        const int n = buffer.getNumSamples();
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i) buffer.setSample(ch, i, fill ? fill(ch, (t >= 0 ? t : 0) + i) : 0.0f);
        p->processBlock(buffer, midi);
    }
};

// Raw registry slots (no processor) that are released at the end of a test.
struct RawSlots {
    std::vector<int32_t> taken;
    int32_t take(const juce::String& name = {}) {
        const int32_t slot = InstanceRegistry::instance().registerInstance(nullptr, name);
        if (slot >= 0) taken.push_back(slot);
        return slot;
    }
    void release(int32_t slot) {
        InstanceRegistry::instance().releaseInstance(slot);
        std::erase(taken, slot);
    }
    ~RawSlots() {
        for (auto slot : taken) InstanceRegistry::instance().releaseInstance(slot);
    }
};

// The registry's twelve colours as the page shows them, in palette order.
inline constexpr uint32_t kPalette[12] = {0xFFFF9A3C, 0xFF4FD1C5, 0xFFD247BF, 0xFF7C9BFF, 0xFF5AD36B, 0xFFF2D24F,
                                          0xFFFF5C5C, 0xFFC9A54A, 0xFF9BE7FF, 0xFFB98CFF, 0xFF8CE99A, 0xFFFFB3C1};

inline uint32_t colourOfNumber(int32_t number) { return kPalette[(number - 1) % 12]; }

}  // namespace orvtest
