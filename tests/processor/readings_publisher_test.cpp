// The readings publisher ticks on the message thread while the audio thread
// plays blocks into the same processor (run again under ThreadSanitizer): the
// rings, meters and transport are read without a lock and every readings
// file written on the way is whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "processor_support.h"
#include "readings/ReadingsPublisher.h"
#include "tests/support/scratch_folder.h"

namespace {

using orvtest::TemporaryHome;

TEST(ReadingsPublisherThreads, TicksWhileBlocksRun) {
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryHome home;
    orvtest::Instance in(512);
    auto& publisher = *in.p->readingsPublisher;
    publisher.stopTimer();
    in.p->setPlayHead(nullptr);

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; !stop && b < 200000; ++b) {
            for (int i = 0; i < 512; ++i) {
                const auto v = static_cast<float>(0.2 * std::sin(0.05 * (b * 512 + i)));
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, -v);
            }
            in.p->processBlock(buffer, midi);
        }
    });
    for (int t = 0; t < 24; ++t) {
        publisher.timerCallback();
        if (publisher.getTickCount() % 4 == 0) {
            const auto parsed = juce::JSON::parse(publisher.getReadingsFile());
            ASSERT_TRUE(parsed.isObject()) << t;
            EXPECT_EQ(parsed["id"].toString(), publisher.getId());
            EXPECT_EQ(parsed["bands"].size(), 7);
        }
    }
    stop = true;
    audio.join();
    const auto file = publisher.getReadingsFile();
    EXPECT_TRUE(file.existsAsFile());
    in.p.reset();
    EXPECT_FALSE(file.exists());
}

}  // namespace
