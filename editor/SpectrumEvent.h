#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "editor/EventWriter.h"
#include "editor/KeyCapture.h"
#include "editor/MetersEvent.h"
#include "editor/ViewSettings.h"
#include "engine/include/orvelline/engine.h"
#include "processor/PluginProcessor.h"

// The "orvellineSpectrum" page event: the spectrum of this instance's newest
// audio and of its reference, the other instances' and overlaid snapshots'
// traces in twelfth-octave bands, the stereo-space spectra, the chroma and the
// key capture's state. SpectrumEvent owns the analysers and traces it needs
// between events.
namespace orvelline {

// An analyser handle with exactly one owner: destroyed once, by whoever holds
// it last (a move leaves the source empty).
struct AnalyserDeleter {
    void operator()(SpectrumAnalyser* a) const noexcept { analyser_destroy(a); }
};
using AnalyserHandle = std::unique_ptr<SpectrumAnalyser, AnalyserDeleter>;

inline constexpr size_t kBands = 121;       // twelfth-octave bands from 20 Hz
inline constexpr int32_t kSpaceBlock = 8192;  // the stereo-space analysers' size
inline constexpr float kFloorDb = -140.0f;

// The parts of a stored snapshot the spectrum event shows.
struct SpectrumSnapshot {
    juce::String name;
    double sampleRate = 48000.0;
    int32_t block = 8192;
    std::vector<float> spectrum, spaceL, spaceR;  // dB
    double rms = 0.0, peak = 0.0;                 // linear
};

// The in-editor snapshot capture as the event's status shows it.
struct SnapshotCaptureState {
    bool capturing = false;
    juce::String name;
    double progress = 0.0;
    bool waiting = false;
    juce::String source;
};

// What the spectrum event needs of the snapshot store and the in-editor
// capture. Without one no snapshot loads and the status is empty.
class SnapshotStore {
public:
    virtual ~SnapshotStore() = default;
    // Loads the named snapshot; false when there is none or it cannot be read.
    virtual bool load(const juce::String& name, SpectrumSnapshot& out) = 0;
    // Maps source dB values (a grid of sourceBlock points at sourceRate) onto
    // count bins of a targetBlock-point analyser at targetRate, with a tilt of
    // slope dB per octave around 1 kHz.
    virtual void resample(const std::vector<float>& source, double sourceRate, int32_t sourceBlock,
                          std::vector<float>& out, size_t count, double targetRate, int32_t targetBlock,
                          float slope) = 0;
    // The cached snapshot list (an array of summaries).
    virtual const juce::var& list() = 0;
    // The in-editor capture: one step per event, and its state.
    virtual void captureTick(const VornMeters&) {}
    virtual SnapshotCaptureState captureState() const { return {}; }
};

// Everything one event reads besides the settings.
struct SpectrumEventInputs {
    const AnalysisEngine* engine = nullptr;
    double sampleRate = 0.0;
    bool refActive = false;         // the meter record's refActive from the same tick
    juce::String refSnapshot;       // the processor's chosen reference snapshot
    int32_t ownSlot = -1;           // this instance's registry slot
    const juce::var* peers = nullptr;  // the cached peer list (PeersInfo's peers)
    juce::String refPeer;
    uint32_t nowMs = 0;             // the millisecond counter of this tick
    double* hostPeersMs = nullptr;  // the peer step's cost average, folded in with weight 0.2
};

// The inputs of one event of the processor's editor: its engine, rate,
// reference choice and registry slot, the cached peer list and the tick's
// refActive and millisecond counter.
struct PeerList;
SpectrumEventInputs spectrumInputs(const OrvellineAudioProcessor& processor, const PeerList& peers, bool refActive,
                                   uint32_t nowMs, double* hostPeersMs);

// Twelfth-octave band levels (121 bands from 20 Hz) of dB bins from a
// block-point analyser at sampleRate; empty bands are interpolated from the
// two bins around their centre.
void binsToBands(const float* bins, size_t count, double sampleRate, int32_t block, float* out /* 121 */);

// binsToBands for one grid of bins (count, sampleRate, block), with the band
// of every bin and the interpolation points worked out once.
class BandMap {
public:
    // Works the layout out again only when the grid changed.
    void prepare(size_t count, double sampleRate, int32_t block);
    void apply(const float* bins, float* out /* 121 */) const;

private:
    size_t count = 0;
    double rate = -1.0;
    int32_t size = -1;
    std::vector<int16_t> bandOf;  // per bin: its band, or -1
    struct Between {
        size_t k;     // the bin below the band's centre (0: none)
        double frac;  // the centre's place between bins k and k + 1
    };
    std::array<Between, kBands> centres{};
};

// Tells a spectrum script that would change nothing on the page: one with
// marked arrays (not whole) that equals the last one handed over, but for an
// empty peer-trace list (which every second event carries) when the last
// list sent was empty too. The page stores no spectrum frame equal to the
// last, so such an event is not sent.
class SpectrumRepeats {
public:
    // True when the writer's event repeats the last one handed over; else
    // that event becomes the last one (the caller sends it).
    bool repeats(const JsonEventWriter& writer);
    // The last event was not delivered.
    void forget() noexcept {
        last.clear();
        lastTracesEmpty = false;
    }

private:
    std::vector<char> last;  // without an empty peer-trace list
    bool lastTracesEmpty = false;
};

class SpectrumEvent {
public:
    SpectrumEvent(AnalyserSettings& settings, bool& snapshotTracesDue, KeyCapture& key);

    // The store of snapshots; nullptr for none. The store outlives its use here.
    void setStore(SnapshotStore* s) { store = s; }
    // Loads the reference snapshot again on the next event, even under an
    // unchanged name (a new capture replaced it).
    void reloadReference() noexcept { reloadWanted = true; }

    // Builds one event (Algorithms of the spectrum event) into the writer.
    template <class W>
    void write(const SpectrumEventInputs& in, W& writer);
    // The same event as a framework value.
    juce::var build(const SpectrumEventInputs& in);

    // (Re)creates the analysers on a change of requested block or rate.
    void updateAnalysers(double sampleRate);

    // The loaded reference snapshot, as the meters event shows it.
    const ReferenceSnapshotInfo& referenceInfo() const noexcept { return referenceShown; }
    int32_t eventCount() const noexcept { return spectrumEventCount; }

    struct PeerTrace {
        int32_t id = 0;
        AnalyserHandle analyser;
        double rate = 0.0;  // the rate its analyser was made with
        std::vector<float> bins;
        AnalyserHandle spaceL, spaceR;
        double spaceRate = 0.0;
        std::vector<float> spaceLBins, spaceRBins;
    };
    struct SnapshotTrace {
        juce::String name;
        SpectrumSnapshot snapshot;
        bool loaded = false;
        std::vector<float> spectrum;
        std::array<float, kBands> bandsL{}, bandsR{};
        bool bandsReady = false;
    };
    const std::vector<PeerTrace>& peerTraceList() const noexcept { return peerTraces; }
    const SpectrumAnalyser* main() const noexcept { return mainAnalyser.get(); }

private:
    template <class W>
    void writePeerTraces(const SpectrumEventInputs& in, W& w, uint32_t channel, uint32_t avg, float slope,
                         float smoothing, bool crowdBands);
    template <class W>
    void writeSnapshotTraces(W& w, size_t bins, float slope, bool crowd);
    template <class W>
    void writeSnapshotStatus(W& w, const juce::String& wanted);

    AnalyserSettings& settings;
    bool& snapshotTracesDue;
    KeyCapture& key;
    SnapshotStore* store = nullptr;

    AnalyserHandle mainAnalyser, refAnalyser;
    int32_t analyserBlock = 0;
    double analyserRate = 0.0;
    std::vector<float> mainBins, peakBins, refBins;
    AnalyserHandle spaceMainL, spaceMainR, spaceRefL, spaceRefR;
    double spaceRate = 0.0;
    std::array<std::vector<float>, 4> spaceBins;
    std::array<float, 12> currentChroma{};

    struct ReferenceSnapshotState {
        juce::String wanted;
        bool loaded = false;
        SpectrumSnapshot snapshot;
        std::vector<float> spectrum, spaceL, spaceR;
    } referenceState;
    bool reloadWanted = false;
    ReferenceSnapshotInfo referenceShown;

    std::vector<PeerTrace> peerTraces;
    std::vector<SnapshotTrace> snapshotTraces;
    std::vector<int32_t> listedIds;
    int32_t spectrumEventCount = 0;
    std::array<float, kBands> bands{}, bandsL{}, bandsR{};
    BandMap mainBands, spaceBands;
};

}  // namespace orvelline
