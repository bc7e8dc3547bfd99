#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/include/orvelline/engine.h"
#include "live/LiveBridge.h"
#include "processor/Parameters.h"

// The host's transport as of the latest block. The audio thread writes it and
// the message thread reads it without a lock, so every field is an atomic: a
// reader may see fields from two consecutive blocks, never a torn value.
struct HostTransport {
    std::atomic<bool> playing{false};
    std::atomic<double> bpm{0.0};
    std::atomic<double> ppq{0.0};          // position in quarter notes
    std::atomic<double> barStartPpq{0.0};  // quarter-note position of the current bar's start
    std::atomic<int32_t> sigNum{4};
    std::atomic<int32_t> sigDen{4};

    struct Values {
        bool playing;
        double bpm, ppq, barStartPpq;
        int32_t sigNum, sigDen;
    };
    Values load() const noexcept;
};

// Where the beats of the bar fell in the engine's main history ring: per beat
// of the bar (0-based, at most 16) the 8 newest ring frames, -1 for none.
// Written by the audio thread, read by the message thread without a lock.
struct BeatPositionLog {
    static constexpr int kBeats = 16;
    static constexpr int kEntries = 8;

    std::array<std::array<std::atomic<int64_t>, kEntries>, kBeats> frames;
    std::array<std::atomic<int32_t>, kBeats> writeIndex;  // newest entry of each row

    BeatPositionLog() noexcept { clear(); }
    void clear() noexcept;
    int64_t entry(int beat, int index) const noexcept;
    int32_t newest(int beat) const noexcept;
    // Stores a ring frame as the newest entry of a row (audio thread).
    void add(int beat, int64_t frame) noexcept;
};

static_assert(std::atomic<double>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free,
              "the transport and beat log must be readable without a lock");

namespace orvelline::StateKeys {
// Properties of the saved "OrvellineState" tree besides the "PARAM" children.
inline constexpr const char* instanceName = "instanceName";    // the registry's name for this instance
inline constexpr const char* refPeer = "refPeer";              // the instance chosen as reference
inline constexpr const char* refSnapshot = "refSnapshot";      // the snapshot chosen as reference
inline constexpr const char* assistantChat = "assistantChat";  // the assistant's chat record
inline constexpr const char* projectAls = "projectAls";        // the remembered Live set path
}  // namespace orvelline::StateKeys

namespace orvelline {
class ReadingsPublisher;
}

// The plug-in object: three stereo buses (input, output and the "Reference"
// sidechain), the parameter tree and one analysis engine that processes every
// block in place.
class OrvellineAudioProcessor : public juce::AudioProcessor {
public:
    OrvellineAudioProcessor();
    ~OrvellineAudioProcessor() override;

    const juce::String getName() const override { return "Orvelline"; }
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    // The one program, "Default", sets every parameter to its default value
    // (the name, the reference choice and the chat stay as they are).
    void setCurrentProgram(int) override;
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock& destination) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    void updateTrackProperties(const TrackProperties& properties) override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    AnalysisEngine* getEngine() const noexcept { return engine; }

    // Naming and the reference choice (message thread).
    //
    // Renames this instance in the registry (trimmed, made unique with " 2",
    // " 3", ...; an empty or unchanged name changes nothing) and mirrors the
    // registry's name into the state's instanceName.
    void setInstanceName(const juce::String& name);
    // Whether a name is one the system chose by itself: empty, "Orvelline",
    // or "Orvelline " followed by digits.
    static bool isDefaultInstanceName(const juce::String& name);
    // Chooses another instance by name as the reference (empty for none); a
    // peer replaces a chosen snapshot.
    void setReferencePeer(const juce::String& name);
    // Chooses a stored snapshot by id as the reference (empty for none); a
    // snapshot replaces a chosen peer.
    void setReferenceSnapshot(const juce::String& id);
    // Brings peerSlot up to date when the registry's generation has moved.
    void resolvePeerSlot();
    // The message-thread half of a host track-name change: follows the name
    // only while this instance's name is a default one.
    void applyTrackName(const juce::String& trackName);

    // Calls sink (engine index, value) for all 35 parameters in the order in
    // which they are sent to the engine, gains already as linear factors.
    template <typename Sink>
    void forEachEngineValue(Sink&& sink) const noexcept {
        for (size_t i = 0; i < orvelline::engineTransferOrder.size(); ++i) {
            const auto& step = orvelline::engineTransferOrder[i];
            const float plain = rawValues[i]->load(std::memory_order_relaxed);
            sink(step.engineIndex,
                 step.unit == orvelline::EngineUnit::GainFactor ? orvelline::decibelsToEngineGain(plain) : plain);
        }
    }

private:
    void copyTransport(int numSamples, int64_t& positionStamp) noexcept;
    void logBeats(double bpm, double ppq, int numSamples) noexcept;

    // Taken by the destructor and let go after the last member (it is
    // declared first, so it goes last): see the destructor.
    std::optional<juce::MessageManagerLock> teardownHold;

    AnalysisEngine* engine = nullptr;

public:
    juce::AudioProcessorValueTreeState parameters;

private:
    // The tree's plain values, in the order of orvelline::engineTransferOrder.
    std::array<std::atomic<float>*, orvelline::kParameterCount> rawValues{};
    juce::AudioBuffer<float> monoScratch;

public:
    int32_t registrySlot = -1;
    // This instance's number, unique in the process across every format
    // (also without a registry slot): it names the readings file.
    int32_t instanceNumber = 0;
    juce::String refPeer;
    juce::String refSnapshot;
    std::atomic<int32_t> peerSlot{-1};         // written by the message thread
    // The registry number of the instance peerSlot was resolved to (0 for
    // none): the audio thread reads the slot only while it still holds that
    // instance, so a newcomer in the slot of a departed peer is never taken
    // for it.
    std::atomic<int32_t> peerNumber{0};
    // This instance's share of the process's Live bridge.
    std::shared_ptr<LiveBridge> liveBridge = getSharedLiveBridge();
    std::atomic<int32_t> referenceSource{0};   // latest block: 0 none, 1 sidechain, 2 peer
    // The standalone application's feedback guard (off in hosts): while set,
    // every block is analysed and published as usual and then leaves the
    // output silent, so the input can be measured without feeding back.
    std::atomic<bool> outputMuted{false};
    HostTransport hostTransport;
    BeatPositionLog beatPositionLog;
    int32_t seenGeneration = 0;

    // Publishes this instance's readings file (made after registration,
    // deleted first).
    std::unique_ptr<orvelline::ReadingsPublisher> readingsPublisher;

private:
    juce::AudioBuffer<float> peerScratch;
    // Frames of the sidechain that were all silence, up to the latest block
    // (audio thread only).
    int64_t silentSidechainFrames = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(OrvellineAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvellineAudioProcessor)
};
