#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdint>
#include <deque>
#include <functional>

#include "editor/NativeFunctions.h"
#include "editor/ViewSettings.h"
#include "processor/PluginProcessor.h"

// The editor's natives for the page's own display: what the page runs in, its
// scope and analyser settings, the other instances, the reference choice, the
// instance name and the statistics reset. Also the editor's cached peer list.
// Everything here runs on the message thread.
namespace orvelline {

// The other instances as last listed, and the registry generation the list
// was built at (0 forces the next refresh to rebuild it).
struct PeerList {
    juce::var cache;
    int32_t generation = 0;
};

class ViewNatives {
public:
    using NativeFunction = juce::WebBrowserComponent::NativeFunction;
    using TraceSink = std::function<void(const juce::String&)>;

    ViewNatives(OrvellineAudioProcessor& processor, ScopeSettings& scope, AnalyserSettings& analyser,
                bool& snapshotTracesDue, PeerList& peers, TraceSink trace);

    // The handler of one of the seven functions named here; empty for any
    // other name.
    NativeFunction find(const juce::String& name);

    // The replies, args as the page sent them.
    static juce::var getInfo(const OrvellineAudioProcessor& processor);
    juce::var setScope(const juce::Array<juce::var>& args);
    juce::var setAnalyser(const juce::Array<juce::var>& args);
    juce::var getPeers();
    juce::var setReference(const juce::Array<juce::var>& args);
    juce::var setName(const juce::Array<juce::var>& args);
    juce::var resetStats();

    // Rebuilds the peer list when the registry's generation has moved.
    void refreshPeers();
    // The PeersInfo object: peers, refPeer and (includeSelf) self.
    juce::var makePeersVar(bool includeSelf) const;

    // The longest window the history can hold at the processor's rate, in ms.
    int32_t maxWindowMs() const;

private:
    void forcedRefresh() {
        peers.generation = 0;
        refreshPeers();
    }

    OrvellineAudioProcessor& processor;
    ScopeSettings& scope;
    AnalyserSettings& analyser;
    bool& snapshotTracesDue;
    PeerList& peers;
    TraceSink trace;
};

// Registers the 20 native functions in table order: the seven above from
// `natives`, every other one from `other`.
juce::WebBrowserComponent::Options withNativeFunctions(
    juce::WebBrowserComponent::Options options, ViewNatives& natives,
    const std::function<juce::WebBrowserComponent::NativeFunction(const NativeFunctionEntry&)>& other);

// The framework's conversion of a native's argument to a number, clamped in
// double precision before anything narrows it (1e300 must not wrap to the
// minimum); a text that is not a number, or NaN, counts as 0.
double clampedNumber(const juce::var& value, double lo, double hi);

// A peer object's colour: "#" and six upper-case hexadecimal digits (RGB).
juce::String colourText(uint32_t argb);

}  // namespace orvelline
