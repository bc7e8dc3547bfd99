// What the editor's Live features need from their surroundings: a way to send
// a command to Live and a millisecond clock. The editor gives the shared
// bridge and juce::Time::getMillisecondCounter; tests give their own clock.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

#include "live/LiveBridge.h"

namespace orvelline::live {

using LiveCompletion = std::function<void(const juce::var&)>;
using LiveSend = std::function<void(const juce::String& type, const juce::var& params, LiveBridge::Callback callback,
                                    int timeoutMs)>;
using LiveClock = std::function<juce::uint32()>;

// Sends through a bridge; nothing happens once the bridge has gone.
LiveSend sendThrough(const std::shared_ptr<LiveBridge>& bridge);

// Answers {ok false, error}.
void liveErrorReply(const LiveCompletion& completion, const juce::String& error);

inline juce::var emptyLiveObject() { return juce::var(new juce::DynamicObject()); }

// A token that callbacks hold weakly: once its owner is destroyed, a late
// reply finds it expired and does nothing.
class AliveToken {
public:
    std::weak_ptr<int> weak() const { return token; }

private:
    std::shared_ptr<int> token = std::make_shared<int>(0);
};

}  // namespace orvelline::live
