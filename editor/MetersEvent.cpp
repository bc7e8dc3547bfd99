#include "editor/MetersEvent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace orvelline {

namespace {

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

template <class W>
void writeMetersEvent(const MetersEventInputs& in, const MetersEventBuffers& buffers, W& w) {
    const VornMeters& m = in.meters;
    const auto* engine = in.engine;
    float* refDst = in.refActive ? buffers.waveRef : nullptr;

    // 1. The scope: the newest 512 frames of the main ring, oldest first.
    const size_t scopeFrames = engine_copy_history(engine, buffers.scope, kScopeFrames);

    // 2. The window: beats (anchored on a logged beat where one fits) when a
    // beat setting and a tempo are there, else milliseconds.
    // A rate that is not finite (a host may report NaN) is the engine's own
    // fallback, 48000 Hz.
    const double sr = std::isfinite(in.sampleRate) ? std::max(in.sampleRate, 1000.0) : 48000.0;
    const auto capacity = static_cast<double>(engine_history_capacity());
    const int32_t sigNum = std::max(in.transport.sigNum, 1);
    const int32_t sigDen = std::max(in.transport.sigDen, 1);
    const double beats = in.scope.windowBars > 0.0 ? sigNum * in.scope.windowBars : in.scope.windowBeats;
    const double bpm = in.transport.bpm;

    double waveMs = 0.0, waveBeats = 0.0;
    bool anchored = false, trigger = in.scope.trigger;
    int64_t span = 0;
    size_t points = 0;
    // The mid/side and main/ref views draw mid and side: a long window's
    // columns then carry their envelopes.
    const bool envelopeViews = in.scope.view == ScopeSettings::ms || in.scope.view == ScopeSettings::ref;
    bool midSide = false;

    if (beats > 0.0 && bpm > 0.0) {
        const double frames = (4.0 / sigDen) * (60.0 / bpm) * beats * sr;
        span = spanFrames(frames, capacity * 0.5);
        waveMs = static_cast<double>(span) * 1000.0 / sr;
        waveBeats = beats;
        trigger = false;

        midSide = envelopeViews && span > static_cast<int64_t>(kWavePoints);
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
                    points = engine_wave_at_mid_side(engine, buffers.wave, refDst, kWavePoints,
                                                     static_cast<size_t>(span), static_cast<int32_t>(entry),
                                                     midSide ? 1 : 0);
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
        midSide = envelopeViews && span > static_cast<int64_t>(kWavePoints);
    }

    // 4. Unanchored: the newest frames, or a window placed on a trigger point.
    if (!anchored)
        points = engine_wave_triggered_mid_side(engine, buffers.wave, refDst, kWavePoints,
                                                static_cast<size_t>(span), trigger ? 1 : 0, midSide ? 1 : 0);

    // 5. The reference source.
    const char* refSource = referenceSourceName(in.referenceSource, in.snapshot.loaded);
    const bool fromSnapshot = std::strcmp(refSource, "snapshot") == 0;

    w.object(nullptr);
    w.number("rmsL", m.rmsL);
    w.number("rmsR", m.rmsR);
    w.number("peakL", m.peakL);
    w.number("peakR", m.peakR);
    w.number("corr", m.corr);
    w.boolean("refActive", in.refActive);
    w.number("refRms", fromSnapshot ? in.snapshot.rms : static_cast<double>(m.refRms));
    w.number("refPeak", fromSnapshot ? in.snapshot.peak : static_cast<double>(m.refPeak));
    w.number("refCorr", m.refCorr);
    w.number("matchGain", m.matchGain);
    w.number("refLowCorr", m.refLowCorr);
    w.number("refLowSum", m.refLowSum);
    w.numbers("refLowBandSum", m.refLowBandSum, 3);
    w.numbers("refLowBandLevel", m.refLowBandLevel, 3);
    w.numbers("harshCrest", m.harshCrest, 2);
    w.numbers("harshLevel", m.harshLevel, 2);
    w.text("refSource", refSource);
    w.string("refPeer", in.refPeer);
    w.string("refSnapshot", in.snapshot.loaded ? in.snapshot.name : juce::String());
    w.number("truePeakL", m.truePeakL);
    w.number("truePeakR", m.truePeakR);
    w.number("maxTruePeak", m.maxTruePeak);
    w.integer("clips", clipCount(m.clips));
    w.number("lufsM", m.lufsM);
    w.number("lufsS", m.lufsS);
    w.number("lufsI", m.lufsI);
    w.number("lra", m.lra);
    w.number("maxM", m.maxM);
    w.number("maxS", m.maxS);
    w.floats("scope", buffers.scope, scopeFrames * 2);
    w.floats("wave", buffers.wave, points * 2);
    w.floats("waveRef", buffers.waveRef, in.refActive ? points * 2 : 0);
    w.number("hostMs", in.hostMs);

    w.object("hostBreakdown");
    w.number("meters", in.hostMetersMs);
    w.number("spectrum", in.hostSpectrumMs);
    w.number("peers", in.hostPeersMs);
    w.endObject();

    w.object("transport");
    w.boolean("playing", in.transport.playing);
    w.number("bpm", in.transport.bpm);
    w.number("ppq", in.transport.ppq);
    w.number("barStart", in.transport.barStartPpq);
    w.integer("sigNum", sigNum);
    w.integer("sigDen", sigDen);
    w.endObject();

    w.number("waveMs", waveMs);
    w.number("waveBeats", waveBeats);
    w.boolean("waveAnchored", anchored);
    w.boolean("waveEnvelope", span > static_cast<int64_t>(kWavePoints));
    w.endObject();
}

template void writeMetersEvent<JsonEventWriter>(const MetersEventInputs&, const MetersEventBuffers&,
                                                JsonEventWriter&);
template void writeMetersEvent<VarEventWriter>(const MetersEventInputs&, const MetersEventBuffers&,
                                               VarEventWriter&);

juce::var buildMetersEvent(const MetersEventInputs& in, const MetersEventBuffers& buffers) {
    VarEventWriter w;
    w.begin("orvellineMeters");
    writeMetersEvent(in, buffers, w);
    w.end();
    return w.get();
}

}  // namespace orvelline
