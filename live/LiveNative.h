// The page's one way to Live: the orvellineLive native function. It reads an
// action from its first argument and answers once, at once or when the
// bridge's results come back. Message thread only.
#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

#include "live/Experiment.h"
#include "live/LiveBridge.h"
#include "live/LiveLink.h"
#include "live/TrackMatch.h"

namespace orvelline::live {

// {ok, rttMs, error, result} of one bridge result.
juce::var liveResultToVar(const LiveBridge::Result& result);

// The editor's Find my track and experiments, which live as long as it does.
struct LiveFeatures {
    TrackMatch& trackMatch;
    Experiment& experiment;
};

// Runs one call. Answers that wait for Live are dropped, never given, when
// the editor has gone by the time Live replies.
void handleLive(const juce::Array<juce::var>& args, LiveCompletion completion, juce::Component* editor,
                const std::shared_ptr<LiveBridge>& bridge, const LiveFeatures& features);

// The native function for the web view's options, bound to an editor, its
// Live features and a share of the bridge (kept alive while the function
// exists).
juce::WebBrowserComponent::NativeFunction makeLiveFunction(juce::Component* editor, LiveFeatures features,
                                                           std::shared_ptr<LiveBridge> bridge);

}  // namespace orvelline::live
