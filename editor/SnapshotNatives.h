#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "editor/SpectrumEvent.h"
#include "live/LiveBridge.h"
#include "processor/PluginProcessor.h"

// The editor's snapshot natives (list, capture, the simulated references,
// delete, rename), the in-editor capture that the spectrum event drives once
// per event, and the snapshot store as the spectrum event sees it. Everything
// runs on the message thread.
namespace orvelline {

// Sends one command to Live: type, parameters, the callback (called once on
// the message thread) and the time-out in ms. The editor hands over its share
// of the Live bridge; tests hand over a scripted Live.
using LiveSend = std::function<void(const juce::String&, const juce::var&, LiveBridge::Callback, int)>;

class SnapshotNatives : public SnapshotStore {
public:
    using NativeFunction = juce::WebBrowserComponent::NativeFunction;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

    static constexpr int32_t kBlock = 8192;
    static constexpr uint32_t kWaitForLiveMs = 20000;

    // clock: the millisecond counter (tests replace it).
    SnapshotNatives(OrvellineAudioProcessor& processor, SpectrumEvent& spectrum, LiveSend live,
                    std::function<uint32_t()> clock = {});
    ~SnapshotNatives() override;

    // The handler of one of the five snapshot natives; empty for any other name.
    NativeFunction find(const juce::String& name);

    // The replies.
    juce::var snapshots();
    void capture(const juce::Array<juce::var>& args, Completion completion);
    juce::var simSnapshots();
    juce::var remove(const juce::Array<juce::var>& args);
    juce::var rename(const juce::Array<juce::var>& args);

    void refreshSnapshotList();
    juce::var makeSnapshotsStatus();
    // Arms a range capture (quarter notes) and starts Live there.
    void playLiveRange(double start, double end, const juce::String& source);

    // The spectrum event's store.
    bool load(const juce::String& name, SpectrumSnapshot& out) override;
    void resample(const std::vector<float>& source, double sourceRate, int32_t sourceBlock, std::vector<float>& out,
                  size_t count, double targetRate, int32_t targetBlock, float slope) override;
    const juce::var& list() override;
    void captureTick(const VornMeters& meters) override;
    SnapshotCaptureState captureState() const override;

    int32_t durationMs() const noexcept { return captureDuration.load(); }
    double rangeStartQn() const noexcept { return rangeStart; }
    double rangeEndQn() const noexcept { return rangeEnd; }

private:
    void loopReply(const LiveBridge::Result& result, const juce::String& name, Completion completion);
    void finishCapture(const VornMeters& meters, uint32_t now);

    OrvellineAudioProcessor& processor;
    SpectrumEvent& spectrum;
    LiveSend live;
    std::function<uint32_t()> clock;
    // Replies from Live that arrive after this object is gone find it expired.
    std::shared_ptr<SnapshotNatives*> self;

    bool rangeCapture = false;
    bool waiting = false;
    double rangeStart = 0.0, rangeEnd = 0.0;
    juce::String captureSource;
    std::atomic<bool> startRequest{false};
    std::atomic<int32_t> captureDuration{10000};
    juce::String captureName;
    bool capturing = false;
    uint32_t startTime = 0;
    int32_t tickCount = 0;
    double energySum = 0.0, correlationSum = 0.0;
    AnalyserHandle captureAnalyser, captureLeft, captureRight;
    double captureRate = 0.0;
    std::vector<float> currentBins, leftBins, rightBins;
    std::vector<double> midSums, leftSums, rightSums;
    juce::var snapshotList;
    bool listStale = true;
    // Audio counts only while the engine's write position moves.
    uint64_t lastWritePosition = 0;
    double lastPosition = 0.0;
};

}  // namespace orvelline
