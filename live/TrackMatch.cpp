#include "live/TrackMatch.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvelline::live {

std::vector<double> rankTransform(const std::vector<float>& values) {
    const size_t n = values.size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
    std::vector<double> ranks(n, 0.0);
    for (size_t k = 0; k < n;) {
        size_t end = k + 1;
        // Sorted ascending: a value not above the group's first equals it.
        while (end < n && !(values[order[end]] > values[order[k]])) ++end;
        // Ranks k .. end-1 are shared by equal values: each gets their mean.
        const double rank = 0.5 * static_cast<double>(k + end - 1);
        for (size_t j = k; j < end; ++j) ranks[order[j]] = rank;
        k = end;
    }
    return ranks;
}

double pearsonCorrelation(const std::vector<double>& x, const std::vector<double>& y) {
    const size_t n = std::min(x.size(), y.size());
    if (n <= 3) return 0.0;
    double mx = 0.0, my = 0.0;
    for (size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= static_cast<double>(n);
    my /= static_cast<double>(n);
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double dx = x[i] - mx, dy = y[i] - my;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    if (sxx > 1e-9 && syy > 1e-9) return sxy / std::sqrt(sxx * syy);
    return 0.0;
}

bool trackMatchConfident(double top, double second) { return top >= 0.5 && top - second >= 0.15; }

TrackMatch::TrackMatch(LiveSend sendFunction, LiveClock clock) : send(std::move(sendFunction)), now(std::move(clock)) {}

void TrackMatch::find(LiveCompletion completion) {
    if (isBusy()) {
        liveErrorReply(completion, "Already looking.");
        return;
    }
    tracksPending = true;
    send("get_tracks", emptyLiveObject(),
         [weak = alive.weak(), this, completion = std::move(completion)](const LiveBridge::Result& reply) {
             if (weak.expired()) return;
             tracksPending = false;
             trackMatchStart(reply, completion);
         },
         kTracksTimeoutMs);
}

void TrackMatch::trackMatchStart(const LiveBridge::Result& reply, LiveCompletion completion) {
    if (!reply.ok) {
        liveErrorReply(completion, reply.error);
        return;
    }
    state = TrackMatchState{};
    const auto& tracks = reply.result["tracks"];
    if (const auto* array = tracks.getArray())
        for (const auto& track : *array) addTrackMatchCandidate(track, static_cast<int>(track["index"]));
    addTrackMatchCandidate(reply.result["master"], -1);

    if (state.candidateIndices.empty()) {
        liveErrorReply(completion, "No track in Live has Orvelline on it yet.");
        return;
    }
    if (state.candidateIndices.size() == 1) {
        auto* candidate = new juce::DynamicObject();
        candidate->setProperty("name", state.candidateNames[0]);
        candidate->setProperty("score", 1.0);
        auto* result = new juce::DynamicObject();
        result->setProperty("ok", true);
        result->setProperty("best", state.candidateNames[0]);
        result->setProperty("confident", true);
        result->setProperty("samples", 0);
        result->setProperty("candidates", juce::Array<juce::var>{juce::var(candidate)});
        completion(juce::var(result));
        return;
    }
    state.candidateLevels.assign(state.candidateIndices.size(), {});
    state.startMs = now();
    state.completion = std::move(completion);
    state.active = true;
}

void TrackMatch::addTrackMatchCandidate(const juce::var& track, int index) {
    if (!track.isObject()) return;
    const auto* devices = track["devices"].getArray();
    if (devices == nullptr) return;
    const bool carries = std::any_of(devices->begin(), devices->end(), [](const juce::var& device) {
        return device.isObject() && device["orvelline"].isBool() && static_cast<bool>(device["orvelline"]);
    });
    if (!carries) return;
    state.candidateIndices.push_back(index);
    state.candidateNames.add(track["name"].toString());
}

void TrackMatch::trackMatchTick(const VornMeters& meters) {
    if (!state.active) return;
    const juce::uint32 t = now();
    if (t - state.startMs > kListenMs || state.ownLevels.size() >= kEnoughSamples) {
        trackMatchFinish();
        return;
    }
    if (state.inFlight || t - state.lastPollMs < kPollGapMs) return;
    state.inFlight = true;
    state.lastPollMs = t;
    const float own = std::max(meters.peakL, meters.peakR);
    send("get_all_meters", emptyLiveObject(),
         [weak = alive.weak(), this, own](const LiveBridge::Result& reply) {
             if (!weak.expired()) trackMatchOnMeters(own, reply);
         },
         kMetersTimeoutMs);
}

void TrackMatch::trackMatchOnMeters(float own, const LiveBridge::Result& reply) {
    state.inFlight = false;
    if (!state.active || !reply.ok) return;
    state.ownLevels.push_back(own);
    const auto* tracks = reply.result["tracks"].getArray();
    for (size_t i = 0; i < state.candidateIndices.size(); ++i) {
        const int index = state.candidateIndices[i];
        float level = 0.0f;
        if (index == -1) {
            level = static_cast<float>(static_cast<double>(reply.result["master"]));
        } else if (tracks != nullptr && index >= 0 && index < tracks->size()) {
            level = static_cast<float>(static_cast<double>((*tracks)[index]["level"]));
        }
        state.candidateLevels[i].push_back(level);
    }
}

void TrackMatch::trackMatchFinish() {
    state.active = false;
    auto completion = std::move(state.completion);
    state.completion = nullptr;
    if (!completion) return;

    const auto& own = state.ownLevels;
    float range = 0.0f;
    if (own.size() >= 4) {
        const auto [lo, hi] = std::minmax_element(own.begin(), own.end());
        range = *hi - *lo;
    }
    if (own.size() < kFewestSamples) {
        liveErrorReply(completion, "Live stopped answering while I was listening.");
        return;
    }
    if (range < 0.001f) {
        liveErrorReply(completion, "Nothing is playing through this instance. Start Live's transport and try again.");
        return;
    }

    const auto ownRanks = rankTransform(own);
    std::vector<std::pair<double, size_t>> scores;
    for (size_t i = 0; i < state.candidateLevels.size(); ++i)
        scores.emplace_back(pearsonCorrelation(ownRanks, rankTransform(state.candidateLevels[i])), i);
    // Equal scores keep the order in which Live lists the tracks.
    std::stable_sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    const double top = scores.front().first;
    const double second = scores.size() > 1 ? scores[1].first : -1.0;
    juce::Array<juce::var> candidates;
    for (const auto& [score, i] : scores) {
        auto* candidate = new juce::DynamicObject();
        candidate->setProperty("name", i < static_cast<size_t>(state.candidateNames.size())
                                           ? state.candidateNames[static_cast<int>(i)]
                                           : juce::String());
        candidate->setProperty("index", state.candidateIndices[i]);
        candidate->setProperty("score", score);
        candidates.add(juce::var(candidate));
    }
    auto* result = new juce::DynamicObject();
    result->setProperty("ok", true);
    result->setProperty("best", state.candidateNames[static_cast<int>(scores.front().second)]);
    result->setProperty("confident", trackMatchConfident(top, second));
    result->setProperty("samples", static_cast<int>(own.size()));
    result->setProperty("candidates", candidates);
    completion(juce::var(result));
}

}  // namespace orvelline::live
