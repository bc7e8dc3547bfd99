#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/include/orvelline/engine.h"

// The process-wide list of processor instances and their shared audio.
//
// For now this is an empty stand-in: no instance gets a slot, nothing is
// published and no peer audio can be read, so every instance runs on its own
// (sidechain or no reference).
class InstanceRegistry {
public:
    static InstanceRegistry& instance();

    // The slot given to a new instance, or -1 when it gets none.
    int32_t registerInstance(AnalysisEngine* engine, const juce::String& requestedName);
    void renameInstance(int32_t slot, const juce::String& name);
    juce::String slotName(int32_t slot) const;
    void releaseInstance(int32_t slot);

    // Audio thread: no lock, no allocation.
    void publishAudio(int32_t slot, const float* left, const float* right, size_t frames,
                      int64_t positionStamp) noexcept;
    bool readPeerAudio(int32_t peerSlot, float* left, float* right, size_t frames,
                       int64_t ownPositionStamp) noexcept;

    // Changes whenever membership or names change; read without a lock.
    std::atomic<int32_t> generation{0};

private:
    InstanceRegistry() = default;
};
