#include "processor/InstanceRegistry.h"

InstanceRegistry& InstanceRegistry::instance() {
    static InstanceRegistry registry;
    return registry;
}

int32_t InstanceRegistry::registerInstance(AnalysisEngine*, const juce::String&) { return -1; }

void InstanceRegistry::renameInstance(int32_t, const juce::String&) {}

juce::String InstanceRegistry::slotName(int32_t) const { return {}; }

void InstanceRegistry::releaseInstance(int32_t) {}

void InstanceRegistry::publishAudio(int32_t, const float*, const float*, size_t, int64_t) noexcept {}

bool InstanceRegistry::readPeerAudio(int32_t, float*, float*, size_t, int64_t) noexcept { return false; }
