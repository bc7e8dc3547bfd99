// The readings publisher ticks on the message thread while the audio thread
// plays blocks into the same processor (run again under ThreadSanitizer): the
// rings, meters and transport are read without a lock and every readings
// file written on the way is whole. A host that deletes instances from its
// own thread while the plug-in's message thread runs their ticks deletes none
// under a running tick.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <random>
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

// A plug-in's message thread, as the framework runs one inside an LV2 or
// VST3 host that brings none: the timers' ticks run there, while the host
// makes and deletes instances on its own thread.
class PluginMessageThread final : public juce::Thread {
public:
    PluginMessageThread() : juce::Thread("plug-in message thread") {
        startThread();
        ready.wait(10000);
    }
    ~PluginMessageThread() override {
        signalThreadShouldExit();
        stopThread(-1);
    }
    void run() override {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        ready.signal();
        while (!threadShouldExit())
            if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
    }

private:
    juce::WaitableEvent ready;
};

TEST(ReadingsPublisherThreads, InstancesDeletedOnTheHostsThreadWhileTheyTick) {
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryHome home;
    {
        PluginMessageThread messages;
        std::mt19937 random(7);
        std::deque<std::unique_ptr<OrvellineAudioProcessor>> alive;
        for (int i = 0; i < 12; ++i) alive.push_back(std::make_unique<OrvellineAudioProcessor>());
        // Each round holds the message thread back until every instance's
        // tick is due, then deletes instances at random moments of the burst
        // of ticks that follows.
        for (int round = 0; round < 16; ++round) {
            juce::WaitableEvent held, release;
            juce::MessageManager::callAsync([&] {
                held.signal();
                release.wait(2000);
            });
            ASSERT_TRUE(held.wait(5000));
            juce::Thread::sleep(orvelline::ReadingsPublisher::kPeriodMs + 20);
            release.signal();
            for (int k = 0; k < 3; ++k) {
                juce::Thread::sleep(static_cast<int>(random() % 6));
                alive.erase(alive.begin() + static_cast<long>(random() % alive.size()));
                alive.push_back(std::make_unique<OrvellineAudioProcessor>());
            }
        }
        alive.clear();
    }
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

}  // namespace
