#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/include/orvelline/engine.h"
#include "readings/OutsideFiles.h"

class OrvellineAudioProcessor;

// Every processor instance publishes what it hears, with or without an editor:
// every 250 ms it analyses the newest audio of the engine's main ring with four
// 8192-point analysers (mid, left, right, side) and smooths a pitch-class
// profile; every second it writes its readings file, live/<pid>-<number>.json
// in the product folder, which other processes read. The file goes with the
// instance. Everything runs on the message thread.
namespace orvelline {

// getProductFolder() / "requests": the capture requests and their answers.
juce::File getRequestsFolder();
// getProductFolder() / "live": the readings files.
juce::File getLiveFolder();

// A request's id as its answer's file stem: "id" (or, when that leaves
// nothing, the request file's name without ".json") made a legal stem
// (legalFileStem) of at most 190 characters and 245 bytes, so that
// "<id>.done.json" is a name the files native reads.
juce::String requestIdOf(const juce::var& request, const juce::String& fileName);

// Removes from the readings folder the readings files of processes that no
// longer exist, and nothing else: names "<pid>-<number>.json" of regular
// files, not this process's, whose process id names no running process (or a
// process started after the file was last written, the id in use again) and
// that no reader takes any more (not written for kStaleReadingsMs). Returns
// how many went.
inline constexpr int64_t kStaleReadingsMs = 5000;
int removeDeadReadingsFiles(const juce::File& liveFolder, int64_t nowMs);

// 10^(dB / 10) through exp, which costs less than pow.
inline double dbToPower(float db) noexcept { return std::exp(static_cast<double>(db) * 0.23025850929940458); }

// 20 log10(max(g, 1e-9)), at least -140; -140 for a value that is not finite.
double gainToDb(double g) noexcept;
// The power sum of the dB bins whose frequency i * (rate / 8192) lies in
// [lo, hi), in dB, at least -140. A band that holds no bin reads -140 (no
// bin's power is counted in a band it does not lie in). Exactly -140 when
// sumCount (the ticks averaged into the bins) is 0.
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
    // The readings folder's left-overs (temporary files, readings files of
    // processes that are gone) are looked for on the first tick and then once
    // a minute per process.
    static constexpr int kSweepTicks = 240;

    // Frames the latest tick analysed.
    int64_t getLastSpan() const noexcept { return lastSpan; }
    // Whether the engine's write position moved since the tick before: audio
    // counts only while it does (a host that never ran has a rate but no audio).
    bool heardNewAudio() const noexcept { return newAudio; }

    // Capture requests (see CaptureRequests.cpp). The clocks are the
    // millisecond counter of the capture's timing and the time since 1970 in
    // milliseconds of the ten-minute rule; tests replace them.
    static constexpr int64_t kRequestMaxAgeMs = 600000;
    static constexpr uint32_t kWaitForLiveMs = 60000;
    // The work of one poll, whatever the folder holds: it stops once it has
    // spent this much time or gone through this many entries, and the poll
    // after goes on where it stopped. (A file is read only when it is a
    // regular file of at most kRequestFileLimit bytes that changed since it
    // was last read.)
    static constexpr double kPollBudgetMs = 2.0;
    static constexpr int kEntriesPerPoll = 16384;
    void pollRequests();
    bool startRequestCapture(const juce::var& request, const juce::File& claimed);
    void requestCaptureTick();
    void finishRequestCapture(bool ok, const juce::String& error);
    juce::var makeCaptureStatus() const;
    void setClocks(std::function<uint32_t()> counter, std::function<int64_t()> wallClock);
    // Completed walks over the requests folder (a walk may span many polls).
    uint64_t getRequestPasses() const noexcept { return requestWalk.passes(); }
    // Called with the request id and the claimed file after each claim.
    std::function<void(const juce::String&, const juce::File&)> onClaimed;

    int32_t getCaptureState() const noexcept { return captureState; }
    uint32_t getCaptureDurationMs() const noexcept { return static_cast<uint32_t>(captureDurationMs); }
    const juce::String& getCaptureSource() const noexcept { return captureSource; }
    const juce::String& getCaptureName() const noexcept { return captureName; }
    double getRangeStart() const noexcept { return rangeStart; }
    double getRangeEnd() const noexcept { return rangeEnd; }

private:
    struct AnalyserDeleter {
        void operator()(SpectrumAnalyser* a) const noexcept { analyser_destroy(a); }
    };
    using Analyser = std::unique_ptr<SpectrumAnalyser, AnalyserDeleter>;
    enum Channel { mid = 0, left, right, side, channelCount };

    void accumulateCapture();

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
    bool newAudio = false;
    uint64_t lastRawPosition = 0;

    // The capture fields, in order.
    int32_t captureState = 0;  // 0 idle, 1 waiting, 2 capturing
    juce::String requestId;
    juce::String captureName;
    juce::String captureSource;
    juce::File claimedFile;
    bool byBars = false;
    double rangeStart = 0.0, rangeEnd = 0.0;
    uint32_t captureStartMs = 0;
    int32_t captureDurationMs = 10000;
    int32_t captureTicks = 0;
    double energySum = 0.0, correlationSum = 0.0;
    std::array<std::vector<double>, 3> captureSums;  // mid, left, right
    double lastRangePosition = 0.0;
    // A file of the requests folder that was read and left (unreadable, not
    // an object, or for another target): read again only once it changed.
    struct SeenRequest {
        uint64_t stamp = 0;
        uint64_t pass = 0;  // the walk over the folder that last saw it
        bool isObject = false;
        juce::String target;
    };
    void pollRequestEntry(const FolderEntry& entry, int64_t now, const juce::String& instanceName);
    std::unordered_map<std::string, SeenRequest> seenRequests;
    FolderWalk requestWalk;
    std::function<uint32_t()> msCounter;
    std::function<int64_t()> wallClockMs;

    int64_t lastSpan = 0;
    std::array<std::vector<float>, channelCount> averaged;  // scratch of each write

    JUCE_DECLARE_NON_COPYABLE(ReadingsPublisher)
};

}  // namespace orvelline
