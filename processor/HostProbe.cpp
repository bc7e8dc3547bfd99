#include "processor/HostProbe.h"

#include "processor/InstanceRegistry.h"
#include "processor/PluginProcessor.h"

#include <cstdlib>

namespace orvelline::hostProbe {

bool enabled() {
    static const bool on = [] {
        const char* path = std::getenv("ORVELLINE_HOST_PROBE");
        return path != nullptr && *path != '\0';
    }();
    return on;
}

void instanceEnding(OrvellineAudioProcessor& processor) {
    if (!enabled()) return;
    const auto path = juce::SystemStats::getEnvironmentVariable("ORVELLINE_HOST_PROBE", {});

    auto& registry = InstanceRegistry::instance();
    const int32_t slot = processor.registrySlot;
    auto* line = new juce::DynamicObject();
    const juce::var keep(line);
    line->setProperty("format", juce::AudioProcessor::getWrapperTypeDescription(processor.wrapperType));
    line->setProperty("slot", slot);
    line->setProperty("number", registry.slotNumber(slot));
    line->setProperty("name", registry.slotName(slot));
    line->setProperty("colour", static_cast<juce::int64>(registry.slotColour(slot)));
    juce::Array<juce::var> peers;
    {
        const std::lock_guard<std::mutex> lock(registry.mutex);
        for (const auto& peer : registry.listPeers(slot)) peers.add(peer.name);
    }
    line->setProperty("peers", peers);
    line->setProperty("refPeer", processor.refPeer);
    line->setProperty("referenceSource", processor.referenceSource.load());
    line->setProperty("sampleRate", processor.getSampleRate());
    line->setProperty("sidechainChannels",
                      processor.getBusCount(true) >= 2 ? processor.getChannelCountOfBus(true, 1) : 0);

    VornMeters meters{};
    if (auto* engine = processor.getEngine()) engine_read_meters(engine, &meters);
    line->setProperty("refActive", meters.refActive);
    line->setProperty("refRms", meters.refRms);
    line->setProperty("refPeak", meters.refPeak);
    line->setProperty("rmsL", meters.rmsL);

    const auto transport = processor.hostTransport.load();
    auto* t = new juce::DynamicObject();
    t->setProperty("playing", transport.playing);
    t->setProperty("bpm", transport.bpm);
    t->setProperty("ppq", transport.ppq);
    t->setProperty("barStartPpq", transport.barStartPpq);
    t->setProperty("sigNum", transport.sigNum);
    t->setProperty("sigDen", transport.sigDen);
    line->setProperty("transport", juce::var(t));

    // Per beat of the bar, its logged ring frames from the oldest to the newest.
    juce::Array<juce::var> rows;
    for (int beat = 0; beat < BeatPositionLog::kBeats; ++beat) {
        juce::Array<juce::var> frames;
        const int newest = processor.beatPositionLog.newest(beat);
        for (int k = 1; k <= BeatPositionLog::kEntries; ++k) {
            const auto frame = processor.beatPositionLog.entry(beat, (newest + k) % BeatPositionLog::kEntries);
            if (frame >= 0) frames.add(static_cast<juce::int64>(frame));
        }
        rows.add(frames);
    }
    line->setProperty("beatLog", rows);
    line->setProperty("writePosition",
                      processor.getEngine() != nullptr
                          ? static_cast<juce::int64>(engine_write_position(processor.getEngine()))
                          : juce::int64(0));

    juce::File(path).appendText(juce::JSON::toString(keep, juce::JSON::FormatOptions{}.withSpacing(juce::JSON::Spacing::none)) + "\n");
}

}  // namespace orvelline::hostProbe
