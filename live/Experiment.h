// The before/after experiments: measure how this track's low end sums with
// the reference for 1.5 s, apply a change, wait 0.7 s, measure again for
// 1.5 s. "polarity" flips this instance's own polarity; "cut" puts a -4 dB
// bell on band 8 of an EQ Eight before this instance on its Live track. The
// user then keeps the change or puts it back. Message thread only.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

#include "engine/include/orvelline/engine.h"
#include "live/LiveLink.h"

namespace orvelline::live {

enum ExperimentPhase : int { idle = 0, baseline, applying, settling, measuring, done };

// A value as Live reported it, kept whole so that putting it back restores
// exactly what was there.
struct SavedParameter {
    int index = 0;
    double value = 0.0;
};

struct ExperimentState {
    int phase = ExperimentPhase::idle;
    bool ok = false;
    juce::String kind;
    float hz = 0.0f;
    juce::uint32 phaseStartMs = 0;
    int count = 0;
    double sums[4] = {};
    double before = 0.0, after = 0.0;
    float beforeBands[3] = {}, afterBands[3] = {};
    float polarityLeftOld = 0.0f, polarityRightOld = 0.0f;
    int trackIndex = -1;
    int deviceIndex = -1;
    std::vector<SavedParameter> saved;
    bool eqAdded = false;
    juce::String detail;
    juce::String error;
    LiveCompletion completion;
    // What this run has changed so far: the polarity flip, or the band
    // writes sent to Live (answered or not).
    bool flipped = false;
    int writesSent = 0;
};

// One setting the cut makes on band 8.
struct EqBandTarget {
    juce::String name;
    double value = 0.0;
    int index = -1;
    double min = 0.0, max = 1.0;
};

class Experiment {
public:
    static constexpr juce::uint32 kBaselineMs = 1500;
    static constexpr juce::uint32 kApplyLimitMs = 10000;
    static constexpr juce::uint32 kSettleMs = 700;
    static constexpr juce::uint32 kMeasureMs = 1500;
    static constexpr int kTracksTimeoutMs = 6000;
    static constexpr int kLoadTimeoutMs = 8000;
    static constexpr int kParametersTimeoutMs = 6000;
    static constexpr int kSetTimeoutMs = 6000;

    struct Host {
        LiveSend send;
        LiveClock now;
        std::function<VornMeters()> readMeters;
        // The processor's parameter of that ID, or null.
        std::function<juce::RangedAudioParameter*(const juce::String& id)> parameter;
        // This instance's name in the registry.
        std::function<juce::String()> instanceName;
        std::function<void(const juce::String&)> trace;
    };

    explicit Experiment(Host host);

    // The "experiment" action {kind, hz}.
    void start(const juce::var& request, LiveCompletion completion);
    // The "experimentResolve" action {keep}.
    void resolve(bool keep, LiveCompletion completion);
    // The editor's tick, with the meters it has just read.
    void experimentTick(const VornMeters& meters);

    juce::var makeExperimentStatus() const;
    const ExperimentState& getState() const noexcept { return state; }
    bool isRunning() const noexcept { return state.phase >= baseline && state.phase <= measuring; }

    static const char* phaseName(int phase);

private:
    void experimentApply();
    void experimentApplyCut();
    void cutOnTracks(const LiveBridge::Result& reply, const juce::String& name);
    void findCutTarget(const juce::var& track, int index, const juce::String& name, int& trackIndex, int& selfIndex,
                       int& eqIndex) const;
    void cutOnEqLoaded(const LiveBridge::Result& reply, const juce::String& name, int selfIndex);
    void cutRequestBandParameters(int track, int device);
    void cutOnBandParameters(const LiveBridge::Result& reply);
    void cutOnSetParameter(const LiveBridge::Result& reply, bool last);
    void experimentFinish(bool ok, const juce::String& error);
    // Undoes what the run changed; `then` is called once the change is back
    // (for a cut, when Live has answered every write).
    void experimentPutBack(std::function<void()> then);
    void setPolarity(float left, float right);
    void addSums(const VornMeters& meters);
    void clearSums();

    // The reply callbacks of the current run, dropped once a reply comes for
    // another run or after the run has left the applying phase.
    template <typename F>
    LiveBridge::Callback whileApplying(F&& body);

    Host host;
    ExperimentState state;
    juce::uint32 run = 0;  // counts starts, so replies of a replaced run are ignored
    AliveToken alive;
};

}  // namespace orvelline::live
