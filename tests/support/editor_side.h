// The editor's side of one processor without a web view, for the spectrum
// event's tests, tools and benchmark: the view settings, the natives that set
// them, the key capture and the spectrum event, as the editor holds them.
#pragma once

#include "editor/SpectrumEvent.h"
#include "editor/ViewNatives.h"
#include "processor/PluginProcessor.h"

namespace orvtest {

struct EditorSide {
    OrvellineAudioProcessor& p;
    orvelline::ScopeSettings scope;
    orvelline::AnalyserSettings analyser;
    bool tracesDue = true;
    orvelline::PeerList peers;
    orvelline::ViewNatives natives{p, scope, analyser, tracesDue, peers, {}};
    orvelline::KeyCapture key;
    orvelline::SpectrumEvent spectrum{analyser, tracesDue, key};
    double hostPeersMs = 0.0;

    explicit EditorSide(OrvellineAudioProcessor& processor) : p(processor) {}

    // One event's inputs, with refActive from the engine's meters (as the
    // editor's tick reads it) unless given.
    orvelline::SpectrumEventInputs inputs(uint32_t now, int refActive = -1) {
        natives.refreshPeers();
        bool active = refActive > 0;
        if (refActive < 0) {
            VornMeters m{};
            engine_read_meters(p.getEngine(), &m);
            active = m.refActive > 0.5f;
        }
        return orvelline::spectrumInputs(p, peers, active, now, &hostPeersMs);
    }
};

}  // namespace orvtest
