#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <deque>
#include <memory>
#include <vector>

#include "assistant/ClaudeCode.h"
#include "assistant/ProjectNative.h"
#include "editor/DebugNatives.h"
#include "editor/EventWriter.h"
#include "editor/KeyCapture.h"
#include "editor/MetersEvent.h"
#include "editor/FilesNative.h"
#include "editor/NativeFunctions.h"
#include "editor/SnapshotNatives.h"
#include "editor/SpectrumEvent.h"
#include "editor/ViewNatives.h"
#include "editor/ViewSettings.h"
#include "live/Experiment.h"
#include "live/LiveBridge.h"
#include "live/TrackMatch.h"
#include "processor/PluginProcessor.h"

// The processor's editor. It draws only its background; its one child is the
// web view that shows the embedded page (or, where the web view's libraries
// are missing, it says which package to install). The page reaches the processor's
// parameters through 35 relays and the editor through its native functions;
// a 33 ms tick drives everything the page sees move.
class OrvellineAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer {
public:
    // Navy, also the web view's own background, so nothing flashes while the
    // page loads.
    static constexpr juce::uint32 backgroundArgb = 0xFF0B1033;
    static juce::Colour backgroundColour() noexcept { return juce::Colour(backgroundArgb); }

    static constexpr int timerPeriodMs = 33;
    static constexpr int revealDelayMs = 120;      // after a completed load of the page
    static constexpr int revealFallbackMs = 2500;  // when the page never reports one
    static constexpr int initialWidth = 1180, initialHeight = 980;
    static constexpr int minWidth = 900, minHeight = 700, maxWidth = 2400, maxHeight = 1800;
    static constexpr const char* version = "0.17.0";

    explicit OrvellineAudioProcessorEditor(OrvellineAudioProcessor&);
    ~OrvellineAudioProcessorEditor() override;

    void paint(juce::Graphics&) override;
    void resized() override;

    // The web view. It stays 1 x 1 at the editor's origin until it is revealed
    // (120 ms after the page's first completed load, 2500 ms at the latest),
    // and it never leaves the embedded page.
    struct Browser : juce::WebBrowserComponent, juce::Timer {
        explicit Browser(const Options& options);
        ~Browser() override;

        bool pageAboutToLoad(const juce::String& url) override;
        void pageFinishedLoading(const juce::String& url) override;
        void timerCallback() override;

        bool loaded = false;  // whether the page has been revealed
        int pageLoads = 0;    // completed loads of the page (a reload counts again)

    private:
        // When the page last completed a load. The framework's timers may fire
        // early after a restart (their countdown runs from the timer thread's
        // last wake-up), so the reveal checks the wait itself.
        double lastLoadMs = 0.0;
    };

    // Host-cost averages: the editor's own message-thread time in milliseconds.
    struct HostCosts {
        double hostMs = 0.0, hostMetersMs = 0.0, hostSpectrumMs = 0.0, hostPeersMs = 0.0;
    };
    const HostCosts& getHostCosts() const noexcept { return hostCosts; }

private:
    friend struct OrvellineEditorTestAccess;

    void timerCallback() override;
    juce::WebBrowserComponent::Options makeOptions();
    juce::WebBrowserComponent::NativeFunction nativeFunction(const orvelline::NativeFunctionEntry& entry);
    // What the experiments read and change: the bridge, the meters, the
    // polarity parameters, the instance's name and the trace.
    orvelline::live::Experiment::Host makeExperimentHost();

    // The tick's steps whose features arrive with their own natives and events.
    void refreshPeers() { viewNatives.refreshPeers(); }
    void emitMetersEvent(const VornMeters& meters, bool refActive);
    void trackMatchTick(const VornMeters& meters) { trackMatch.trackMatchTick(meters); }
    void experimentTick(const VornMeters& meters) { experiment.experimentTick(meters); }
    void emitSpectrumEvent(bool refActive, juce::uint32 nowMs);
    // Hands a written event to the web view while it is visible: the same
    // script the framework's emit would run for it. Arrays equal to the last
    // sent go as a mark (a new page gets them whole).
    void sendEvent(orvelline::JsonEventWriter& writer);
    // What the screen shows over the window that holds the editor; a null
    // image when it is not on screen.
    juce::Image captureScreenshot() const;

    static void updateAverage(double& average, double sampleMs, double weight) noexcept {
        average += (sampleMs - average) * weight;
    }
    static double ticksToMs(juce::int64 ticks) noexcept;
    juce::RangedAudioParameter& parameter(const char* id) const;

    OrvellineAudioProcessor& processor;
    orvelline::ScopeSettings scopeSettings;
    orvelline::AnalyserSettings analyserSettings;
    juce::uint32 lastSpectrumMs = 0;
    HostCosts hostCosts;
    bool snapshotTracesDue = true;
    std::deque<juce::String> traceLog;
    orvelline::PeerList peerList;
    // The key capture and the spectrum event (its analysers, traces and the
    // reference snapshot it has loaded, which the meters event shows).
    orvelline::KeyCapture keyCapture;
    orvelline::SpectrumEvent spectrumEvent{analyserSettings, snapshotTracesDue, keyCapture};
    // The snapshot natives and the in-editor capture; the spectrum event's store.
    orvelline::SnapshotNatives snapshotNatives{
        processor, spectrumEvent,
        [this](const juce::String& type, const juce::var& params, LiveBridge::Callback callback, int timeoutMs) {
            if (liveBridge != nullptr) liveBridge->send(type, params, std::move(callback), timeoutMs);
        }};
    // The events' script buffers, kept between ticks.
    orvelline::JsonEventWriter metersWriter, spectrumWriter;
    orvelline::SpectrumRepeats spectrumRepeats;
    int pageLoadsSeen = 0;
    int probedSends[2] = {};  // meters, spectrum
    // The natives for info, view settings, peers, reference and name.
    orvelline::ViewNatives viewNatives{processor, scopeSettings, analyserSettings, snapshotTracesDue, peerList,
                                       [this](const juce::String& text) { orvelline::addTrace(traceLog, text); }};
    // The trace, dump and open actions of "orvellineDebug".
    orvelline::DebugNatives debugNatives{
        traceLog,
        {processor, viewNatives, scopeSettings, analyserSettings,
         [this] {
             return orvelline::DebugNatives::HostCostValues{hostCosts.hostMs, hostCosts.hostMetersMs,
                                                            hostCosts.hostSpectrumMs, hostCosts.hostPeersMs};
         },
         [this] { return captureScreenshot(); }, orvelline::showFolderInFileManager,
         [this] { return snapshotNatives.makeSnapshotsStatus(); },
         [this] { return liveBridge != nullptr ? liveBridge->getStatus() : juce::var(); },
         [this] { return liveBridge != nullptr ? liveBridge->getTrace() : juce::StringArray(); },
         [this] { return experiment.makeExperimentStatus(); }}};

    // The 35 parameter relays, named by the parameter IDs, in construction order.
    juce::WebSliderRelay hpFreqRelay{orvelline::ParamIDs::hpFreq};
    juce::WebSliderRelay lpFreqRelay{orvelline::ParamIDs::lpFreq};
    juce::WebComboBoxRelay bandModeRelay{orvelline::ParamIDs::bandMode};
    juce::WebSliderRelay bandFreqRelay{orvelline::ParamIDs::bandFreq};
    juce::WebSliderRelay bandQRelay{orvelline::ParamIDs::bandQ};
    juce::WebSliderRelay bandGainRelay{orvelline::ParamIDs::bandGain};
    juce::WebToggleButtonRelay trainerRelay{orvelline::ParamIDs::trainer};
    juce::WebToggleButtonRelay polarityLeftRelay{orvelline::ParamIDs::polarityLeft};
    juce::WebToggleButtonRelay polarityRightRelay{orvelline::ParamIDs::polarityRight};
    juce::WebComboBoxRelay monitorRelay{orvelline::ParamIDs::monitor};
    juce::WebSliderRelay outputGainRelay{orvelline::ParamIDs::outputGain};
    juce::WebSliderRelay xoverLowRelay{orvelline::ParamIDs::xoverLow};
    juce::WebSliderRelay xoverHighRelay{orvelline::ParamIDs::xoverHigh};
    juce::WebComboBoxRelay xoverSlopeRelay{orvelline::ParamIDs::xoverSlope};
    juce::WebSliderRelay xoverGainLowRelay{orvelline::ParamIDs::xoverGainLow};
    juce::WebSliderRelay xoverGainMidRelay{orvelline::ParamIDs::xoverGainMid};
    juce::WebSliderRelay xoverGainHighRelay{orvelline::ParamIDs::xoverGainHigh};
    juce::WebToggleButtonRelay xoverSoloLowRelay{orvelline::ParamIDs::xoverSoloLow};
    juce::WebToggleButtonRelay xoverSoloMidRelay{orvelline::ParamIDs::xoverSoloMid};
    juce::WebToggleButtonRelay xoverSoloHighRelay{orvelline::ParamIDs::xoverSoloHigh};
    juce::WebToggleButtonRelay levelmatchRelay{orvelline::ParamIDs::levelmatch};
    std::array<juce::WebToggleButtonRelay, 7> listenRelays{
        juce::WebToggleButtonRelay{orvelline::ParamIDs::listen[0]},
        juce::WebToggleButtonRelay{orvelline::ParamIDs::listen[1]},
        juce::WebToggleButtonRelay{orvelline::ParamIDs::listen[2]},
        juce::WebToggleButtonRelay{orvelline::ParamIDs::listen[3]},
        juce::WebToggleButtonRelay{orvelline::ParamIDs::listen[4]},
        juce::WebToggleButtonRelay{orvelline::ParamIDs::listen[5]},
        juce::WebToggleButtonRelay{orvelline::ParamIDs::listen[6]}};
    std::array<juce::WebToggleButtonRelay, 5> troubleRelays{
        juce::WebToggleButtonRelay{orvelline::ParamIDs::trouble[0]},
        juce::WebToggleButtonRelay{orvelline::ParamIDs::trouble[1]},
        juce::WebToggleButtonRelay{orvelline::ParamIDs::trouble[2]},
        juce::WebToggleButtonRelay{orvelline::ParamIDs::trouble[3]},
        juce::WebToggleButtonRelay{orvelline::ParamIDs::trouble[4]}};
    juce::WebComboBoxRelay troubleCutRelay{orvelline::ParamIDs::troubleCut};
    juce::WebComboBoxRelay simulateRelay{orvelline::ParamIDs::simulate};

    Browser browser;
    // What the editor shows in place of the page when the web view's
    // libraries are missing here (empty when they load).
    juce::String webViewMissing;

    // Whether the web view is on screen, kept from the framework's visibility,
    // hierarchy and minimise notices. Asking the window on every tick costs an
    // X round trip, and a round trip reads any window message waiting behind
    // it (a close, say) into Xlib's queue, where the framework does not look
    // until the next X event arrives: an idle window could miss its close.
    struct ShowingWatcher final : juce::ComponentMovementWatcher {
        explicit ShowingWatcher(juce::Component& c) : juce::ComponentMovementWatcher(&c), showing(c.isShowing()) {}
        using juce::ComponentMovementWatcher::componentMovedOrResized;
        using juce::ComponentMovementWatcher::componentVisibilityChanged;
        void componentMovedOrResized(bool, bool) override {}
        void componentPeerChanged() override { update(); }
        void componentVisibilityChanged() override { update(); }
        void update() { showing = getComponent() != nullptr && getComponent()->isShowing(); }
        bool showing;
    };
    ShowingWatcher browserShowing{browser};

    // The parameter attachments, one per relay and of the same kind.
    juce::WebSliderParameterAttachment hpFreqAttachment;
    juce::WebSliderParameterAttachment lpFreqAttachment;
    juce::WebComboBoxParameterAttachment bandModeAttachment;
    juce::WebSliderParameterAttachment bandFreqAttachment;
    juce::WebSliderParameterAttachment bandQAttachment;
    juce::WebSliderParameterAttachment bandGainAttachment;
    juce::WebToggleButtonParameterAttachment trainerAttachment;
    juce::WebToggleButtonParameterAttachment polarityLeftAttachment;
    juce::WebToggleButtonParameterAttachment polarityRightAttachment;
    juce::WebComboBoxParameterAttachment monitorAttachment;
    juce::WebSliderParameterAttachment outputGainAttachment;
    juce::WebSliderParameterAttachment xoverLowAttachment;
    juce::WebSliderParameterAttachment xoverHighAttachment;
    juce::WebComboBoxParameterAttachment xoverSlopeAttachment;
    juce::WebSliderParameterAttachment xoverGainLowAttachment;
    juce::WebSliderParameterAttachment xoverGainMidAttachment;
    juce::WebSliderParameterAttachment xoverGainHighAttachment;
    juce::WebToggleButtonParameterAttachment xoverSoloLowAttachment;
    juce::WebToggleButtonParameterAttachment xoverSoloMidAttachment;
    juce::WebToggleButtonParameterAttachment xoverSoloHighAttachment;
    juce::WebToggleButtonParameterAttachment levelmatchAttachment;
    std::vector<std::unique_ptr<juce::WebToggleButtonParameterAttachment>> bandToggleAttachments;  // listen, then trouble
    std::unique_ptr<juce::WebComboBoxParameterAttachment> troubleCutAttachment;
    std::unique_ptr<juce::WebComboBoxParameterAttachment> simulateAttachment;

    // Scope and wave buffers of the meters event.
    std::vector<float> scope, wave, waveRef;

    // The Claude Code runner, made on the first call that needs it. Declared
    // after the web view, so it goes first: its child is killed before the
    // view it reports to is gone.
    std::unique_ptr<orvelline::ClaudeCode> claudeCode;
    orvelline::ClaudeCode& claudeCodeRunner();

    // "vornProject": the set's location, its .als remembered in the processor
    // state, the set chooser (closed with the editor, its call unanswered)
    // and the files of the project and global folders.
    orvelline::ProjectNative projectNative{makeProjectHost()};
    orvelline::ProjectNative::Host makeProjectHost();

    // The editor's share of the process's Live bridge.
    std::shared_ptr<LiveBridge> liveBridge = getSharedLiveBridge();
    // Find my track and the before/after experiments, driven by the tick.
    orvelline::live::TrackMatch trackMatch{orvelline::live::sendThrough(liveBridge), [] {
                                               return juce::Time::getMillisecondCounter();
                                           }};
    orvelline::live::Experiment experiment{makeExperimentHost()};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvellineAudioProcessorEditor)
};
