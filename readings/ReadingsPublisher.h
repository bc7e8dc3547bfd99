#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/include/orvelline/engine.h"

class OrvellineAudioProcessor;

// Every processor instance publishes what it hears, with or without an editor:
// every 250 ms it analyses the newest audio of the engine's main ring with four
// 8192-point analysers (mid, left, right, side) and smooths a pitch-class
// profile; every second it writes its readings file, live/<pid>-<number>.json
// in the product folder, which other processes read. The file goes with the
// instance. Everything runs on the message thread.
namespace orvelline {

// 20 log10(max(g, 1e-9)), at least -140; -140 for a value that is not finite.
double gainToDb(double g) noexcept;
// The power sum of the dB bins whose frequency rate * i / 8192 lies in
// [lo, hi), in dB, at least -140. A band that holds no bin reads the bin
// nearest its (geometric) centre. Exactly -140 when sumCount (the ticks
// averaged into the bins) is 0.
double bandPowerDb(const std::vector<float>& bins, int32_t sumCount, double rate, double lo, double hi) noexcept;
// Per bin 10 log10(sum / count + 1e-14) (-140 where not finite; all -140 when
// count is 0), written into out; then every sum is set to 0.
void averagedSpectrumDb(std::vector<double>& sums, int32_t count, std::vector<float>& out);

class ReadingsPublisher : public juce::Timer {
public:
    static constexpr int kPeriodMs = 250;
    static constexpr size_t kFftSize = 8192;
    static constexpr int64_t kMainRingFrames = 524288;  // the engine's main history ring

    explicit ReadingsPublisher(OrvellineAudioProcessor& owner);
    ~ReadingsPublisher() override;

    // One tick: analysis and chroma, request polling every second tick, the
    // readings file every fourth.
    void timerCallback() override;

    void updateAnalysers(double rate);
    void writeReadings();
    // The readings object as writeReadings builds it (clears the sums).
    juce::var buildReadings();

    const juce::String& getId() const noexcept { return id; }
    const juce::File& getReadingsFile() const noexcept { return readingsFile; }
    int32_t getTickCount() const noexcept { return tickCount; }
    double getAnalyserRate() const noexcept { return analyserRate; }
    // Frames the latest tick analysed.
    int64_t getLastSpan() const noexcept { return lastSpan; }

private:
    struct AnalyserDeleter {
        void operator()(SpectrumAnalyser* a) const noexcept { analyser_destroy(a); }
    };
    using Analyser = std::unique_ptr<SpectrumAnalyser, AnalyserDeleter>;
    enum Channel { mid = 0, left, right, side, channelCount };

    juce::var makeCaptureStatus() const;
    void pollRequests() {}
    void requestCaptureTick() {}

    OrvellineAudioProcessor& owner;
    juce::String id;
    juce::File readingsFile;
    std::array<Analyser, channelCount> analysers;
    double analyserRate = 0.0;
    std::array<std::vector<float>, channelCount> spectra;
    int64_t lastWritePosition = -1;
    std::array<std::vector<double>, channelCount> powerSums;
    int32_t sumCount = 0;
    std::array<float, 12> chroma{};
    double heardSeconds = 0.0;
    int32_t tickCount = 0;
    int32_t captureState = 0;  // 0 idle, 1 waiting, 2 capturing
    juce::String captureName;

    int64_t lastSpan = 0;
    std::array<std::vector<float>, channelCount> averaged;  // scratch of each write

    JUCE_DECLARE_NON_COPYABLE(ReadingsPublisher)
};

}  // namespace orvelline
