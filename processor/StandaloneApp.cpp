// The standalone application: the framework's standalone wrapper around the
// processor, which also tells the user when no audio device could be opened.
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>
#include <cstring>

#include "platform/QuitSignals.h"
#include "processor/PluginProcessor.h"
#include "readings/OutsideFiles.h"

#if JucePlugin_Build_Standalone && JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP

namespace {

// The framework's feedback guard mutes the input, so a new user's meters read
// silence until the option is found. Ours keeps the guard, its switch, its
// banner and its saved setting, but silences the output instead: the input is
// analysed from the first second, and nothing is played back until the user
// turns the guard off (a choice kept across restarts).
class OrvellinePluginHolder final : public juce::StandalonePluginHolder {
public:
    explicit OrvellinePluginHolder(juce::PropertySet* settingsToUse)
        : juce::StandalonePluginHolder(settingsToUse, false) {
        applyGuard();
    }

    bool guardOn() { return static_cast<bool>(getMuteInputValue().getValue()); }

    // The framework's switch changed (the banner, the settings dialog or the
    // saved value): the processor follows at its next block and the choice is
    // saved at once.
    void valueChanged(juce::Value&) override {
        applyGuard();
        if (settings != nullptr) settings->setValue("shouldMuteInput", guardOn());
    }

    // "Reset to default state" replaces the processor.
    void createPlugin() override {
        juce::StandalonePluginHolder::createPlugin();
        applyGuard();
    }

private:
    void applyGuard() {
        // The processor silences its output before the input is let through.
        if (auto* p = dynamic_cast<OrvellineAudioProcessor*>(processor.get())) p->outputMuted.store(guardOn());
        muteInput = false;
    }
};

// For the GUI tests: when ORVELLINE_LEVEL_LOG is set, the app logs what its
// engine measures every 250 ms ("levels rmsL=... rmsR=...").
class LevelLog final : private juce::Timer {
public:
    explicit LevelLog(juce::StandalonePluginHolder& holderToRead) : holder(holderToRead) { startTimer(250); }

    static bool wanted() { return juce::SystemStats::getEnvironmentVariable("ORVELLINE_LEVEL_LOG", {}).isNotEmpty(); }

private:
    void timerCallback() override {
        auto* p = dynamic_cast<OrvellineAudioProcessor*>(holder.processor.get());
        if (p == nullptr || p->getEngine() == nullptr) return;
        VornMeters m{};
        engine_read_meters(p->getEngine(), &m);
        juce::Logger::writeToLog("levels rmsL=" + juce::String(m.rmsL, 6) + " rmsR=" + juce::String(m.rmsR, 6));
    }

    juce::StandalonePluginHolder& holder;
};

// The framework's texts for its guard speak of the input; ours is the output.
void relabelFeedbackGuard(juce::Component& component) {
    if (auto* label = dynamic_cast<juce::Label*>(&component)) {
        if (label->getText() == "Audio input is muted to avoid feedback loop")
            label->setText("Audio output is muted to avoid feedback loop", juce::dontSendNotification);
    } else if (auto* toggle = dynamic_cast<juce::ToggleButton*>(&component)) {
        if (toggle->getButtonText() == "Mute audio input") toggle->setButtonText("Mute audio output");
    }
    for (auto* child : component.getChildren()) relabelFeedbackGuard(*child);
}

// Relabels the banner and the settings dialog (which the framework opens by
// itself) whenever they show.
class FeedbackGuardLabels final : private juce::Timer {
public:
    FeedbackGuardLabels() {
        relabelAll();
        startTimer(200);
    }

    static void relabelAll() {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* window = desktop.getComponent(i)) relabelFeedbackGuard(*window);
    }

private:
    void timerCallback() override { relabelAll(); }
};

// The wrapper's settings file (the audio device and the saved state, whose
// chat text can be long) is read whole by the framework's XML parser, which
// recurses once per element, the first time the window asks for it. A file
// the outside reader refuses (a link, a FIFO, a device, over 64 MB, not UTF-8)
// or whose markup is nested past 64 levels is set aside under the name
// "<name>.unreadable" rather than read, and the app starts from the defaults.
void setAsideUnreadableSettings(const juce::File& file) {
    constexpr size_t kSettingsLimit = 64 * 1024 * 1024;
    const auto read = orvelline::readOutsideFile(file, kSettingsLimit);
    if (read.missing()) return;
    juce::String why = read.problem;
    if (read.ok()) {
        const char* text = read.text.toRawUTF8();
        if (orvelline::isAcceptableMarkup(reinterpret_cast<const uint8_t*>(text), std::strlen(text), 64)) return;
        why = "its markup is malformed or nested more than 64 levels deep";
    }
    const auto aside = file.getSiblingFile(file.getFileName() + ".unreadable");
    // rename(2) moves a link itself, never what it points to.
    const bool moved = std::rename(file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
    orvelline::noteFileProblem(file.getFullPathName() + " could not be read (" + why + ")" +
                               (moved ? "; it was set aside as " + aside.getFileName() + "." : "."));
}

class OrvellineStandaloneApp final : public juce::JUCEApplication {
public:
    OrvellineStandaloneApp() {
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        setAsideUnreadableSettings(options.getDefaultFile());
        appProperties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override {
        // SIGTERM, SIGINT and SIGHUP quit as closing the window does: state
        // and settings saved, the readings file removed, the web view's
        // process ended.
        orvelline::platform::handleQuitSignals([this] { systemRequestedQuit(); });
        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty()) {
            // No display: run the processor without a window.
            pluginHolder = createPluginHolder();
            reportDevice(pluginHolder->deviceManager);
            reportGuard(*pluginHolder);
            if (LevelLog::wanted()) levelLog = std::make_unique<LevelLog>(*pluginHolder);
            return;
        }
        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            createPluginHolder());
        mainWindow->setVisible(true);
        guardLabels = std::make_unique<FeedbackGuardLabels>();
        reportDevice(mainWindow->getDeviceManager());
        reportGuard(*static_cast<OrvellinePluginHolder*>(mainWindow->getPluginHolder()));
        if (LevelLog::wanted()) levelLog = std::make_unique<LevelLog>(*mainWindow->getPluginHolder());
    }

    void shutdown() override {
        levelLog = nullptr;
        guardLabels = nullptr;
        pluginHolder = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
        orvelline::platform::stopHandlingQuitSignals();
    }

    void systemRequestedQuit() override {
        if (pluginHolder != nullptr) pluginHolder->savePluginState();
        if (mainWindow != nullptr) mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents()) {
            juce::Timer::callAfterDelay(100, [] {
                if (auto* app = juce::JUCEApplicationBase::getInstance()) app->systemRequestedQuit();
            });
        } else {
            quit();
        }
    }

private:
    std::unique_ptr<OrvellinePluginHolder> createPluginHolder() {
        return std::make_unique<OrvellinePluginHolder>(appProperties.getUserSettings());
    }

    static void reportGuard(OrvellinePluginHolder& holder) {
        juce::Logger::writeToLog(
            holder.guardOn() ? "Audio output is muted to avoid feedback loop; the input is analysed. Unmute it under "
                               "Options > Audio/MIDI Settings."
                             : "Audio output is not muted: the input is analysed and played back.");
    }

    // The app keeps running without sound when no device opens; the user
    // picks one under Options.
    static void reportDevice(juce::AudioDeviceManager& devices) {
        if (auto* device = devices.getCurrentAudioDevice()) {
            juce::Logger::writeToLog("Audio device open: " + device->getName() + " (" +
                                     device->getTypeName() + ", " +
                                     juce::String(juce::roundToInt(device->getCurrentSampleRate())) + " Hz).");
        } else {
            juce::Logger::writeToLog(
                "No audio device is open. Orvelline runs without sound; choose a device under "
                "Options > Audio/MIDI Settings.");
        }
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<OrvellinePluginHolder> pluginHolder;
    std::unique_ptr<FeedbackGuardLabels> guardLabels;
    std::unique_ptr<LevelLog> levelLog;
};

}  // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new OrvellineStandaloneApp(); }

#endif
