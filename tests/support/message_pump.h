// The message loop run from a test's own thread, for code that answers
// through posted messages.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce::detail {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace orvtest {

// Delivers posted messages until the condition holds or the time is up.
inline bool pumpMessages(double ms, const std::function<bool()>& done = {}) {
    const double end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end) {
        if (done && done()) return true;
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
    }
    return done ? done() : true;
}

}  // namespace orvtest
