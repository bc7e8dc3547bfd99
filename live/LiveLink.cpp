#include "live/LiveLink.h"

namespace orvelline::live {

LiveSend sendThrough(const std::shared_ptr<LiveBridge>& bridge) {
    std::weak_ptr<LiveBridge> weak = bridge;
    return [weak](const juce::String& type, const juce::var& params, LiveBridge::Callback callback, int timeoutMs) {
        if (auto shared = weak.lock()) shared->send(type, params, std::move(callback), timeoutMs);
    };
}

}  // namespace orvelline::live
