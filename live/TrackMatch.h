// Find my track: which Live track carries this instance. Live's tracks that
// hold a device of this product are the candidates; for about six seconds the
// editor's tick samples this instance's own level and Live's track meters and
// names the track whose level moves most like its own (a rank correlation,
// so gain differences do not matter). Message thread only.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

#include "engine/include/orvelline/engine.h"
#include "live/LiveLink.h"

namespace orvelline::live {

struct TrackMatchState {
    bool active = false;     // listening
    bool inFlight = false;   // a get_all_meters request is outstanding
    juce::uint32 startMs = 0;
    juce::uint32 lastPollMs = 0;
    std::vector<int> candidateIndices;  // Live track index; -1 = the master track
    juce::StringArray candidateNames;
    std::vector<float> ownLevels;                    // one per answered poll
    std::vector<std::vector<float>> candidateLevels;  // per candidate, aligned with ownLevels
    LiveCompletion completion;
};

// Ranks 0..n-1 in ascending order of value; equal values share the average
// of the ranks they cover, so a constant series has no order at all.
std::vector<double> rankTransform(const std::vector<float>& values);
// Pearson's r over the first min(len) values; 0 for 3 values or fewer and
// for a series without spread.
double pearsonCorrelation(const std::vector<double>& x, const std::vector<double>& y);
// A winner is named confidently when it scores 0.5 or more and leads the next
// candidate by 0.15 or more (second is -1 when there is none).
bool trackMatchConfident(double top, double second);

class TrackMatch {
public:
    static constexpr int kTracksTimeoutMs = 6000;
    static constexpr int kMetersTimeoutMs = 1500;
    static constexpr juce::uint32 kPollGapMs = 100;
    static constexpr juce::uint32 kListenMs = 6000;
    static constexpr size_t kEnoughSamples = 40;
    static constexpr size_t kFewestSamples = 8;

    TrackMatch(LiveSend send, LiveClock clock);

    // The findTrack action: "Already looking." while a match runs or its
    // track list is still on its way; else asks Live for the tracks.
    void find(LiveCompletion completion);
    // The editor's tick, after the meters event.
    void trackMatchTick(const VornMeters& meters);

    bool isBusy() const noexcept { return tracksPending || state.active; }
    const TrackMatchState& getState() const noexcept { return state; }

private:
    void trackMatchStart(const LiveBridge::Result& reply, LiveCompletion completion);
    void addTrackMatchCandidate(const juce::var& track, int index);
    void trackMatchOnMeters(float own, const LiveBridge::Result& reply);
    void trackMatchFinish();

    LiveSend send;
    LiveClock now;
    TrackMatchState state;
    bool tracksPending = false;  // get_tracks queued, not yet answered
    AliveToken alive;
};

}  // namespace orvelline::live
