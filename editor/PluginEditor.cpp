#include "editor/PluginEditor.h"

#include "assistant/AssistantSettings.h"
#include "assistant/ChatNative.h"
#include "editor/GuiProbe.h"
#include "editor/ResourceProvider.h"
#include "live/LiveNative.h"
#include "processor/InstanceRegistry.h"
#include "platform/ScreenCapture.h"
#include "platform/WebViewLibraries.h"
#include "readings/ProductFiles.h"

namespace {

using Root = juce::WebBrowserComponent;

}  // namespace

#ifdef JucePlugin_VersionString
static_assert(std::string_view(JucePlugin_VersionString) == OrvellineAudioProcessorEditor::version,
              "the page's version is the product version");
#endif

// ---------------------------------------------------------------------------
// The web view

OrvellineAudioProcessorEditor::Browser::Browser(const Options& options) : juce::WebBrowserComponent(options) {}

OrvellineAudioProcessorEditor::Browser::~Browser() { stopTimer(); }

bool OrvellineAudioProcessorEditor::Browser::pageAboutToLoad(const juce::String& url) {
    // Only the embedded page itself: links, redirects and scripts can never
    // take the web view anywhere else.
    const bool allowed = url == Root::getResourceProviderRoot();
    orvelline::probe::note(juce::String(allowed ? "navigation allowed " : "navigation refused ") + url);
    return allowed;
}

void OrvellineAudioProcessorEditor::Browser::pageFinishedLoading(const juce::String& url) {
    orvelline::probe::note("load finished " + url);
    if (url == Root::getResourceProviderRoot()) ++pageLoads;
    // The web view may complete other loads (a blank page) before ours; only
    // the page at the resource-provider root counts for the reveal.
    if (loaded || url != Root::getResourceProviderRoot()) return;
    // Stopped first: the framework keeps a running timer's countdown when it is
    // started again with the same period.
    stopTimer();
    lastLoadMs = juce::Time::getMillisecondCounterHiRes();
    startTimer(OrvellineAudioProcessorEditor::revealDelayMs);
}

void OrvellineAudioProcessorEditor::Browser::timerCallback() {
    if (lastLoadMs > 0.0) {
        const double waited = juce::Time::getMillisecondCounterHiRes() - lastLoadMs;
        if (waited < OrvellineAudioProcessorEditor::revealDelayMs) {
            startTimer(juce::jmax(1, OrvellineAudioProcessorEditor::revealDelayMs - static_cast<int>(waited)));
            return;
        }
    }
    stopTimer();
    loaded = true;
    orvelline::probe::note("revealed");
    if (auto* editor = getParentComponent()) editor->resized();
}

// ---------------------------------------------------------------------------
// Construction and destruction

juce::RangedAudioParameter& OrvellineAudioProcessorEditor::parameter(const char* id) const {
    auto* p = processor.parameters.getParameter(id);
    // Every relay serves a parameter of the processor's own layout.
    jassert(p != nullptr);
    return *p;
}

OrvellineAudioProcessorEditor::OrvellineAudioProcessorEditor(OrvellineAudioProcessor& p)
    : juce::AudioProcessorEditor(p),
      processor(p),
      browser(makeOptions()),
      hpFreqAttachment(parameter(orvelline::ParamIDs::hpFreq), hpFreqRelay, nullptr),
      lpFreqAttachment(parameter(orvelline::ParamIDs::lpFreq), lpFreqRelay, nullptr),
      bandModeAttachment(parameter(orvelline::ParamIDs::bandMode), bandModeRelay, nullptr),
      bandFreqAttachment(parameter(orvelline::ParamIDs::bandFreq), bandFreqRelay, nullptr),
      bandQAttachment(parameter(orvelline::ParamIDs::bandQ), bandQRelay, nullptr),
      bandGainAttachment(parameter(orvelline::ParamIDs::bandGain), bandGainRelay, nullptr),
      trainerAttachment(parameter(orvelline::ParamIDs::trainer), trainerRelay, nullptr),
      polarityLeftAttachment(parameter(orvelline::ParamIDs::polarityLeft), polarityLeftRelay, nullptr),
      polarityRightAttachment(parameter(orvelline::ParamIDs::polarityRight), polarityRightRelay, nullptr),
      monitorAttachment(parameter(orvelline::ParamIDs::monitor), monitorRelay, nullptr),
      outputGainAttachment(parameter(orvelline::ParamIDs::outputGain), outputGainRelay, nullptr),
      xoverLowAttachment(parameter(orvelline::ParamIDs::xoverLow), xoverLowRelay, nullptr),
      xoverHighAttachment(parameter(orvelline::ParamIDs::xoverHigh), xoverHighRelay, nullptr),
      xoverSlopeAttachment(parameter(orvelline::ParamIDs::xoverSlope), xoverSlopeRelay, nullptr),
      xoverGainLowAttachment(parameter(orvelline::ParamIDs::xoverGainLow), xoverGainLowRelay, nullptr),
      xoverGainMidAttachment(parameter(orvelline::ParamIDs::xoverGainMid), xoverGainMidRelay, nullptr),
      xoverGainHighAttachment(parameter(orvelline::ParamIDs::xoverGainHigh), xoverGainHighRelay, nullptr),
      xoverSoloLowAttachment(parameter(orvelline::ParamIDs::xoverSoloLow), xoverSoloLowRelay, nullptr),
      xoverSoloMidAttachment(parameter(orvelline::ParamIDs::xoverSoloMid), xoverSoloMidRelay, nullptr),
      xoverSoloHighAttachment(parameter(orvelline::ParamIDs::xoverSoloHigh), xoverSoloHighRelay, nullptr),
      levelmatchAttachment(parameter(orvelline::ParamIDs::levelmatch), levelmatchRelay, nullptr) {
    bandToggleAttachments.reserve(listenRelays.size() + troubleRelays.size());
    for (size_t i = 0; i < listenRelays.size(); ++i)
        bandToggleAttachments.push_back(std::make_unique<juce::WebToggleButtonParameterAttachment>(
            parameter(orvelline::ParamIDs::listen[i]), listenRelays[i], nullptr));
    for (size_t i = 0; i < troubleRelays.size(); ++i)
        bandToggleAttachments.push_back(std::make_unique<juce::WebToggleButtonParameterAttachment>(
            parameter(orvelline::ParamIDs::trouble[i]), troubleRelays[i], nullptr));
    troubleCutAttachment = std::make_unique<juce::WebComboBoxParameterAttachment>(
        parameter(orvelline::ParamIDs::troubleCut), troubleCutRelay, nullptr);
    simulateAttachment = std::make_unique<juce::WebComboBoxParameterAttachment>(
        parameter(orvelline::ParamIDs::simulate), simulateRelay, nullptr);

    scope.assign(1024, 0.0f);
    wave.assign(2400, 0.0f);
    waveRef.assign(2400, 0.0f);

    spectrumEvent.setStore(&snapshotNatives);
    // While the readings stand still most arrays repeat event after event:
    // they go as a mark, and whole about once a second.
    metersWriter.markRepeats(30);
    spectrumWriter.markRepeats(16);

    // Without its libraries the web view stays blank: the editor says which
    // packages bring them instead, and its tick finds no browser showing.
    if (const auto missing = orvelline::platform::missingWebViewPackages(); !missing.empty()) {
        webViewMissing = juce::String::fromUTF8(orvelline::platform::missingWebViewMessage(missing).c_str());
        orvelline::probe::note("web view missing: " + webViewMissing);
        addChildComponent(browser);
    } else {
        addAndMakeVisible(browser);
        browser.startTimer(revealFallbackMs);
        browser.goToURL(Root::getResourceProviderRoot());
    }

    setResizable(true, true);
    setResizeLimits(minWidth, minHeight, maxWidth, maxHeight);
    setSize(initialWidth, initialHeight);

    orvelline::probe::editorCreated(*this, browser, processor);
    startTimer(timerPeriodMs);
}

OrvellineAudioProcessorEditor::~OrvellineAudioProcessorEditor() {
    stopTimer();
    spectrumEvent.setStore(nullptr);
    orvelline::probe::editorDestroyed(*this);
}

orvelline::live::Experiment::Host OrvellineAudioProcessorEditor::makeExperimentHost() {
    orvelline::live::Experiment::Host host;
    host.send = orvelline::live::sendThrough(liveBridge);
    host.now = [] { return juce::Time::getMillisecondCounter(); };
    host.readMeters = [this] {
        VornMeters meters{};
        engine_read_meters(processor.getEngine(), &meters);
        return meters;
    };
    host.parameter = [this](const juce::String& id) { return processor.parameters.getParameter(id); };
    host.instanceName = [this] { return InstanceRegistry::instance().slotName(processor.registrySlot); };
    host.trace = [this](const juce::String& text) { orvelline::addTrace(traceLog, text); };
    return host;
}

orvelline::ClaudeCode& OrvellineAudioProcessorEditor::claudeCodeRunner() {
    if (claudeCode == nullptr)
        // Every output event goes to the page as "vornClaudeCode" while this
        // editor lives.
        claudeCode = std::make_unique<orvelline::ClaudeCode>(
            [editor = juce::Component::SafePointer<OrvellineAudioProcessorEditor>(this)](const juce::var& event) {
                if (editor != nullptr) editor->browser.emitEventIfBrowserIsVisible("vornClaudeCode", event);
            });
    return *claudeCode;
}

orvelline::ProjectNative::Host OrvellineAudioProcessorEditor::makeProjectHost() {
    orvelline::ProjectNative::Host host;
    host.remembered = [this] { return processor.parameters.state.getProperty(orvelline::StateKeys::projectAls).toString(); };
    host.remember = [this](const juce::String& path) {
        processor.parameters.state.setProperty(orvelline::StateKeys::projectAls, path, nullptr);
    };
    host.openFolder = orvelline::showFolderInFileManager;
    host.globalFolder = orvelline::getGlobalFolder;
    return host;
}

// ---------------------------------------------------------------------------
// The web view's options

juce::WebBrowserComponent::NativeFunction OrvellineAudioProcessorEditor::nativeFunction(
    const orvelline::NativeFunctionEntry& entry) {
    if (auto fn = snapshotNatives.find(entry.name)) return fn;
    if (juce::StringRef(entry.name) == juce::StringRef("orvellineFiles"))
        return [](const juce::Array<juce::var>& args, juce::WebBrowserComponent::NativeFunctionCompletion completion) {
            completion(orvelline::handleFiles(args.isEmpty() ? juce::var() : args[0], orvelline::getProductFolder()));
        };
    if (juce::StringRef(entry.name) == juce::StringRef("orvellineSettings"))
        return [](const juce::Array<juce::var>& args, juce::WebBrowserComponent::NativeFunctionCompletion completion) {
            completion(orvelline::handleSettings(args));
        };
    if (juce::StringRef(entry.name) == juce::StringRef("orvellineKeyCapture"))
        return [this](const juce::Array<juce::var>& args, juce::WebBrowserComponent::NativeFunctionCompletion completion) {
            completion(keyCapture.request(args));
        };
    if (juce::StringRef(entry.name) == juce::StringRef("orvellineDebug"))
        return [this](const juce::Array<juce::var>& args, juce::WebBrowserComponent::NativeFunctionCompletion completion) {
            completion(debugNatives.call(args));
        };
    if (juce::StringRef(entry.name) == juce::StringRef("orvellineLive"))
        return orvelline::live::makeLiveFunction(this, {trackMatch, experiment}, getSharedLiveBridge());
    if (juce::StringRef(entry.name) == juce::StringRef("vornProject"))
        return [this](const juce::Array<juce::var>& args, juce::WebBrowserComponent::NativeFunctionCompletion completion) {
            projectNative.call(args.isEmpty() ? juce::var() : args[0], std::move(completion));
        };
    if (juce::StringRef(entry.name) == juce::StringRef("vornChat"))
        return [this](const juce::Array<juce::var>& args, juce::WebBrowserComponent::NativeFunctionCompletion completion) {
            completion(orvelline::handleChat(args.isEmpty() ? juce::var() : args[0], processor.parameters.state, [this] {
                processor.updateHostDisplay(juce::AudioProcessor::ChangeDetails{}.withNonParameterStateChanged(true));
            }));
        };
    if (juce::StringRef(entry.name) == juce::StringRef("vornClaudeCode"))
        return orvelline::makeClaudeCodeFunction([this]() -> orvelline::ClaudeCode& { return claudeCodeRunner(); });
    // Features that later parts of the app bring answer once with a sentence
    // saying they are not in this build.
    return [answer = orvelline::notInThisBuild(entry)](const juce::Array<juce::var>&,
                                                        juce::WebBrowserComponent::NativeFunctionCompletion completion) {
        completion(answer);
    };
}

juce::WebBrowserComponent::Options OrvellineAudioProcessorEditor::makeOptions() {
    auto options = juce::WebBrowserComponent::Options{}
                       .withNativeIntegrationEnabled()
                       .withKeepPageLoadedWhenBrowserIsHidden();

    for (auto* relay : std::initializer_list<::OptionsBuilder<juce::WebBrowserComponent::Options>*>{
             &hpFreqRelay, &lpFreqRelay, &bandModeRelay, &bandFreqRelay, &bandQRelay, &bandGainRelay,
             &trainerRelay, &polarityLeftRelay, &polarityRightRelay, &monitorRelay, &outputGainRelay,
             &xoverLowRelay, &xoverHighRelay, &xoverSlopeRelay, &xoverGainLowRelay, &xoverGainMidRelay,
             &xoverGainHighRelay, &xoverSoloLowRelay, &xoverSoloMidRelay, &xoverSoloHighRelay, &levelmatchRelay,
             &troubleCutRelay, &simulateRelay})
        options = options.withOptionsFrom(*relay);

    options = options.withInitialisationData("orvellineVersion", juce::String(version));
    // Under the GUI tests' probe the page loads its checks (never otherwise):
    // the assistant's and the GUI checks' helpers.
    if (orvelline::probe::enabled()) options = options.withInitialisationData("orvellineProbe", true);

    options = orvelline::withNativeFunctions(options, viewNatives,
                                             [this](const auto& entry) { return nativeFunction(entry); });

    options = options.withResourceProvider([](const juce::String& path) { return orvelline::provideResource(path); });

    for (auto& relay : listenRelays) options = options.withOptionsFrom(relay);
    for (auto& relay : troubleRelays) options = options.withOptionsFrom(relay);

#if JUCE_WINDOWS
    // WebView2 keeps its user data in the temporary folder, under the maker's
    // and product's names.
    options = options.withBackend(juce::WebBrowserComponent::Options::Backend::webview2)
                  .withWinWebView2Options(
                      juce::WebBrowserComponent::Options::WinWebView2{}
                          .withUserDataFolder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                                                  .getChildFile("VornLabs")
                                                  .getChildFile("Orvelline"))
                          .withBackgroundColour(backgroundColour())
                          .withStatusBarDisabled()
                          .withBuiltInErrorPageDisabled());
#endif
    return options;
}

// ---------------------------------------------------------------------------
// The debug screenshot

juce::Image OrvellineAudioProcessorEditor::captureScreenshot() const {
    // The window of the editor's own peer when it is on the desktop, else that
    // of its top-level parent. The web view draws from another process into
    // that window, so the screen is read rather than the components painted.
    auto* peer = getPeer();
    if (peer == nullptr) return {};
    return orvelline::platform::captureWindowFromScreen(peer->getNativeHandle());
}

// ---------------------------------------------------------------------------
// Drawing and layout

void OrvellineAudioProcessorEditor::paint(juce::Graphics& g) {
    g.fillAll(backgroundColour());
    if (webViewMissing.isEmpty()) return;
    g.setColour(juce::Colours::white);
    g.setFont(juce::FontOptions(18.0f));
    g.drawFittedText(webViewMissing, getLocalBounds().reduced(80), juce::Justification::centred, 8);
}

void OrvellineAudioProcessorEditor::resized() {
    // Until the page is revealed the web view sits in one pixel at the origin
    // (hiding it would stop the framework's events and native replies).
    browser.setBounds(browser.loaded ? getLocalBounds() : juce::Rectangle<int>(0, 0, 1, 1));
}

// ---------------------------------------------------------------------------
// The tick

double OrvellineAudioProcessorEditor::ticksToMs(juce::int64 ticks) noexcept {
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(juce::Time::getHighResolutionTicksPerSecond());
}

void OrvellineAudioProcessorEditor::timerCallback() {
    // Notes on refused files go to the trace (one atomic read when none came).
    debugNatives.takeFileNotes();
    if (!browserShowing.showing) return;

    const auto t0 = juce::Time::getHighResolutionTicks();
    if (browser.pageLoads != pageLoadsSeen) {
        // A new page has none of the arrays yet: whole events for its first
        // two seconds, while it sets up its listeners.
        pageLoadsSeen = browser.pageLoads;
        metersWriter.forgetRepeats(60);
        spectrumWriter.forgetRepeats(32);
    }
    refreshPeers();

    VornMeters meters{};
    engine_read_meters(processor.getEngine(), &meters);
    const bool refActive = meters.refActive > 0.5f;
    emitMetersEvent(meters, refActive);
    const auto t1 = juce::Time::getHighResolutionTicks();
    updateAverage(hostCosts.hostMetersMs, ticksToMs(t1 - t0), 0.1);

    trackMatchTick(meters);
    experimentTick(meters);

    const juce::uint32 now = juce::Time::getMillisecondCounter();
    const auto refreshMs = static_cast<juce::uint32>(analyserSettings.refreshMs.load(std::memory_order_relaxed));
    if (now - lastSpectrumMs >= refreshMs) {
        lastSpectrumMs = now;
        const auto t2 = juce::Time::getHighResolutionTicks();
        emitSpectrumEvent(refActive, now);
        const auto t3 = juce::Time::getHighResolutionTicks();
        updateAverage(hostCosts.hostSpectrumMs, ticksToMs(t3 - t2), 0.2);
    }

    const auto t4 = juce::Time::getHighResolutionTicks();
    updateAverage(hostCosts.hostMs, ticksToMs(t4 - t0), 0.1);
}

void OrvellineAudioProcessorEditor::emitMetersEvent(const VornMeters& meters, bool refActive) {
    orvelline::MetersEventInputs in;
    in.engine = processor.getEngine();
    in.meters = meters;
    in.refActive = refActive;
    // The engine's published rate, finite and clamped (a host may report NaN).
    in.sampleRate = engine_sample_rate(in.engine);
    in.transport = processor.hostTransport.load();
    in.referenceSource = processor.referenceSource.load(std::memory_order_relaxed);
    in.refPeer = processor.refPeer;
    in.beatLog = &processor.beatPositionLog;
    in.scope = scopeSettings.load();
    in.snapshot = spectrumEvent.referenceInfo();
    in.hostMs = hostCosts.hostMs;
    in.hostMetersMs = hostCosts.hostMetersMs;
    in.hostSpectrumMs = hostCosts.hostSpectrumMs;
    in.hostPeersMs = hostCosts.hostPeersMs;
    metersWriter.begin("orvellineMeters");
    orvelline::writeMetersEvent(in, {scope.data(), wave.data(), waveRef.data()}, metersWriter);
    metersWriter.end();
    sendEvent(metersWriter);
}

void OrvellineAudioProcessorEditor::emitSpectrumEvent(bool refActive, juce::uint32 nowMs) {
    spectrumWriter.begin("orvellineSpectrum");
    spectrumEvent.write(orvelline::spectrumInputs(processor, peerList, refActive, nowMs, &hostCosts.hostPeersMs),
                        spectrumWriter);
    spectrumWriter.end();
    // While the readings stand still the spectrum events are the same text
    // event after event; the page stores no frame equal to the last, so such
    // an event changes nothing there and is not sent.
    if (browser.isVisible() && spectrumRepeats.repeats(spectrumWriter)) return;
    sendEvent(spectrumWriter);
}

void OrvellineAudioProcessorEditor::sendEvent(orvelline::JsonEventWriter& writer) {
    if (!browser.isVisible()) {
        // Not delivered: the next event must not refer to it.
        writer.forgetRepeats();
        if (&writer == &spectrumWriter) spectrumRepeats.forget();
        return;
    }
    const auto t0 = juce::Time::getHighResolutionTicks();
    // With a completion that ignores the result, as the framework's own emit
    // passes one: on Linux the web view answers every script and the answers
    // are matched to the completions in order, so a script sent without one
    // would hand its answer to the next caller's completion.
    browser.evaluateJavascript(writer.script(), [](juce::WebBrowserComponent::EvaluationResult) {});
    if (orvelline::probe::enabled()) {
        // For the GUI checks: what handing the events to the web view costs.
        const double ms = ticksToMs(juce::Time::getHighResolutionTicks() - t0);
        if (++probedSends[&writer == &metersWriter ? 0 : 1] % 50 == 0)
            orvelline::probe::note("sent " + juce::String(static_cast<juce::int64>(writer.size())) + " bytes in " +
                                   juce::String(ms, 3) + " ms");
    }
}
