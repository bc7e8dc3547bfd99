#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

#include "editor/EventWriter.h"
#include "editor/ViewSettings.h"
#include "engine/include/orvelline/engine.h"
#include "processor/PluginProcessor.h"

// The "orvellineMeters" page event: the newest meter record, the reference's
// state, a short stereo scope, the waveform of the main output and of the
// reference, the editor's host costs, the host transport and the waveform's
// time window.
namespace orvelline {

// The reference snapshot the editor has loaded, as far as the meters event
// shows it.
struct ReferenceSnapshotInfo {
    bool loaded = false;
    juce::String name;
    double rms = 0.0, peak = 0.0;
};

// Everything one meters event is built from. Nothing here is changed.
struct MetersEventInputs {
    const AnalysisEngine* engine = nullptr;
    VornMeters meters{};
    bool refActive = false;
    double sampleRate = 0.0;
    HostTransport::Values transport{false, 0.0, 0.0, 0.0, 4, 4};
    int32_t referenceSource = 0;  // 0 none, 1 sidechain, 2 peer
    juce::String refPeer;
    const BeatPositionLog* beatLog = nullptr;
    ScopeSettings::Values scope{100, true, 0.0, 0.0, 1};
    ReferenceSnapshotInfo snapshot;
    double hostMs = 0.0, hostMetersMs = 0.0, hostSpectrumMs = 0.0, hostPeersMs = 0.0;
};

// The caller's sample buffers: 1024 floats of scope frames, 2400 floats for
// each wave. Only their leading parts are written.
struct MetersEventBuffers {
    float* scope;
    float* wave;
    float* waveRef;
};

inline constexpr size_t kScopeFrames = 512;
inline constexpr size_t kWavePoints = 1200;
inline constexpr int64_t kMainRingFrames = 524288;

// Writes the event, its 39 keys in their fixed order, with a JsonEventWriter
// or a VarEventWriter (EventWriter.h).
template <class W>
void writeMetersEvent(const MetersEventInputs& in, const MetersEventBuffers& buffers, W& writer);

// The event as a framework value (through VarEventWriter).
juce::var buildMetersEvent(const MetersEventInputs& in, const MetersEventBuffers& buffers);

// Standard Base64 (with padding) of the little-endian bytes of count float32
// values; "" for none.
juce::String floatsToBase64(const float* values, size_t count);

}  // namespace orvelline
