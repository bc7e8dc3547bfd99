#include "editor/MetersEvent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace orvelline {

namespace {

juce::var numberArray(const float* values, int count) {
    juce::Array<juce::var> array;
    for (int i = 0; i < count; ++i) array.add(static_cast<double>(values[i]));
    return array;
}

// A frame count from a non-negative double: under 2 becomes 2, above the
// limit the limit, the rest truncated.
int64_t spanFrames(double frames, double limit) noexcept {
    if (!(frames >= 2.0)) return 2;
    return static_cast<int64_t>(std::min(frames, limit));
}

int clipCount(float clips) noexcept {
    if (!(clips > 0.0f)) return 0;
    if (clips >= static_cast<float>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(clips);
}

const char* referenceSourceName(int32_t source, bool snapshotLoaded) noexcept {
    switch (source) {
        case 2: return "peer";
        case 1: return "sidechain";
        case 0: return snapshotLoaded ? "snapshot" : "none";
        default: return "none";
    }
}

}  // namespace

juce::String floatsToBase64(const float* values, size_t count) {
    if (values == nullptr || count == 0) return {};
    if constexpr (juce::ByteOrder::isBigEndian()) {
        std::vector<uint32_t> swapped(count);
        for (size_t i = 0; i < count; ++i) {
            uint32_t bits;
            std::memcpy(&bits, values + i, sizeof bits);
            swapped[i] = juce::ByteOrder::swap(bits);
        }
        return juce::Base64::toBase64(swapped.data(), count * sizeof(float));
    } else {
        return juce::Base64::toBase64(values, count * sizeof(float));
    }
}

juce::var buildMetersEvent(const MetersEventInputs& in, const MetersEventBuffers& buffers) {
    const VornMeters& m = in.meters;
    const auto* engine = in.engine;
    float* refDst = in.refActive ? buffers.waveRef : nullptr;

    // 1. The scope: the newest 512 frames of the main ring, oldest first.
    const size_t scopeFrames = engine_copy_history(engine, buffers.scope, kScopeFrames);

    // 2. The window: beats (anchored on a logged beat where one fits) when a
    // beat setting and a tempo are there, else milliseconds.
    const double sr = std::max(in.sampleRate, 1000.0);
    const auto capacity = static_cast<double>(engine_history_capacity());
    const int32_t sigNum = std::max(in.transport.sigNum, 1);
    const int32_t sigDen = std::max(in.transport.sigDen, 1);
    const double beats = in.scope.windowBars > 0.0 ? sigNum * in.scope.windowBars : in.scope.windowBeats;
    const double bpm = in.transport.bpm;

    double waveMs = 0.0, waveBeats = 0.0;
    bool anchored = false, trigger = in.scope.trigger;
    int64_t span = 0;
    size_t points = 0;

    if (beats > 0.0 && bpm > 0.0) {
        const double frames = (4.0 / sigDen) * (60.0 / bpm) * beats * sr;
        span = spanFrames(frames, capacity * 0.5);
        waveMs = static_cast<double>(span) * 1000.0 / sr;
        waveBeats = beats;
        trigger = false;

        // 3. The anchor beat is counted from 1; the log's rows from 0.
        const int32_t anchor = in.scope.anchorBeat < 1 ? 1 : std::min(in.scope.anchorBeat, sigNum);
        if (anchor <= BeatPositionLog::kBeats && in.beatLog != nullptr && engine != nullptr) {
            const int row = anchor - 1;
            const auto write = static_cast<int64_t>(engine_write_position(engine));
            const int64_t newestAllowed = static_cast<int64_t>(capacity) - span / 4;
            int index = in.beatLog->newest(row);
            for (int k = 0; k < BeatPositionLog::kEntries; ++k) {
                const int64_t entry = in.beatLog->entry(row, index);
                if (entry < 0) break;
                const int64_t age = (((write - entry) % kMainRingFrames) + kMainRingFrames) % kMainRingFrames;
                if (age >= span && age < newestAllowed) {
                    points = engine_wave_at(engine, buffers.wave, refDst, kWavePoints, static_cast<size_t>(span),
                                            static_cast<int32_t>(entry));
                    anchored = true;
                    break;
                }
                index = (index + BeatPositionLog::kEntries - 1) % BeatPositionLog::kEntries;
            }
        }
    } else {
        // A beat setting without a tempo never triggers.
        if (beats > 0.0) trigger = false;
        const double frames = in.scope.windowMs * sr / 1000.0;
        span = spanFrames(frames, capacity);
        // A window longer than the history shows (and reports) what it holds.
        waveMs = frames > capacity ? static_cast<double>(span) * 1000.0 / sr : in.scope.windowMs;
    }

    // 4. Unanchored: the newest frames, or a window placed on a trigger point.
    if (!anchored)
        points = engine_wave_triggered(engine, buffers.wave, refDst, kWavePoints, static_cast<size_t>(span),
                                       trigger ? 1 : 0);

    // 5. The reference source.
    const char* refSource = referenceSourceName(in.referenceSource, in.snapshot.loaded);
    const bool fromSnapshot = juce::String(refSource) == "snapshot";

    auto* event = new juce::DynamicObject();
    event->setProperty("rmsL", static_cast<double>(m.rmsL));
    event->setProperty("rmsR", static_cast<double>(m.rmsR));
    event->setProperty("peakL", static_cast<double>(m.peakL));
    event->setProperty("peakR", static_cast<double>(m.peakR));
    event->setProperty("corr", static_cast<double>(m.corr));
    event->setProperty("refActive", in.refActive);
    event->setProperty("refRms", fromSnapshot ? in.snapshot.rms : static_cast<double>(m.refRms));
    event->setProperty("refPeak", fromSnapshot ? in.snapshot.peak : static_cast<double>(m.refPeak));
    event->setProperty("refCorr", static_cast<double>(m.refCorr));
    event->setProperty("matchGain", static_cast<double>(m.matchGain));
    event->setProperty("refLowCorr", static_cast<double>(m.refLowCorr));
    event->setProperty("refLowSum", static_cast<double>(m.refLowSum));
    event->setProperty("refLowBandSum", numberArray(m.refLowBandSum, 3));
    event->setProperty("refLowBandLevel", numberArray(m.refLowBandLevel, 3));
    event->setProperty("harshCrest", numberArray(m.harshCrest, 2));
    event->setProperty("harshLevel", numberArray(m.harshLevel, 2));
    event->setProperty("refSource", juce::String(refSource));
    event->setProperty("refPeer", in.refPeer);
    event->setProperty("refSnapshot", in.snapshot.loaded ? in.snapshot.name : juce::String());
    event->setProperty("truePeakL", static_cast<double>(m.truePeakL));
    event->setProperty("truePeakR", static_cast<double>(m.truePeakR));
    event->setProperty("maxTruePeak", static_cast<double>(m.maxTruePeak));
    event->setProperty("clips", clipCount(m.clips));
    event->setProperty("lufsM", static_cast<double>(m.lufsM));
    event->setProperty("lufsS", static_cast<double>(m.lufsS));
    event->setProperty("lufsI", static_cast<double>(m.lufsI));
    event->setProperty("lra", static_cast<double>(m.lra));
    event->setProperty("maxM", static_cast<double>(m.maxM));
    event->setProperty("maxS", static_cast<double>(m.maxS));
    event->setProperty("scope", floatsToBase64(buffers.scope, scopeFrames * 2));
    event->setProperty("wave", floatsToBase64(buffers.wave, points * 2));
    event->setProperty("waveRef", in.refActive ? floatsToBase64(buffers.waveRef, points * 2) : juce::String());
    event->setProperty("hostMs", in.hostMs);

    auto* breakdown = new juce::DynamicObject();
    breakdown->setProperty("meters", in.hostMetersMs);
    breakdown->setProperty("spectrum", in.hostSpectrumMs);
    breakdown->setProperty("peers", in.hostPeersMs);
    event->setProperty("hostBreakdown", juce::var(breakdown));

    auto* transport = new juce::DynamicObject();
    transport->setProperty("playing", in.transport.playing);
    transport->setProperty("bpm", in.transport.bpm);
    transport->setProperty("ppq", in.transport.ppq);
    transport->setProperty("barStart", in.transport.barStartPpq);
    transport->setProperty("sigNum", sigNum);
    transport->setProperty("sigDen", sigDen);
    event->setProperty("transport", juce::var(transport));

    event->setProperty("waveMs", waveMs);
    event->setProperty("waveBeats", waveBeats);
    event->setProperty("waveAnchored", anchored);
    event->setProperty("waveEnvelope", span > static_cast<int64_t>(kWavePoints));
    return juce::var(event);
}

}  // namespace orvelline
