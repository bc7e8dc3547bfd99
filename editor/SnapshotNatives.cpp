#include "editor/SnapshotNatives.h"

#include <algorithm>
#include <cmath>

#include "readings/CaptureRules.h"
#include "readings/ProductFiles.h"
#include "readings/ReadingsPublisher.h"
#include "readings/SnapshotStore.h"

namespace orvelline {

namespace {

constexpr int kLiveTimeoutMs = 6000;
constexpr int kPlaybackTimeoutMs = 2000;

float finiteFloat(double x, float fallback) {
    const auto f = static_cast<float>(x);
    return std::isfinite(f) ? f : fallback;
}

AnalyserHandle makeCaptureAnalyser(double rate) {
    AnalyserHandle a(analyser_create(SnapshotNatives::kBlock, static_cast<float>(rate)));
    analyser_configure(a.get(), 0.0f, 0.0f, 0);
    return a;
}

// Analyses the newest frames of one main-ring channel and adds their power.
void accumulate(SpectrumAnalyser* a, const AnalysisEngine* engine, uint32_t channel, uint32_t averaging,
                std::vector<float>& bins, std::vector<double>& sums) {
    const size_t n = analyser_analyse(a, engine, 0, channel, averaging);
    if (bins.size() < n) bins.resize(n, kFloorDb);
    const size_t copied = analyser_copy_bins(a, bins.data(), nullptr, n);
    for (size_t i = 0; i < std::min(copied, sums.size()); ++i) sums[i] += dbToPower(bins[i]);
}

}  // namespace

SnapshotNatives::SnapshotNatives(OrvellineAudioProcessor& p, SpectrumEvent& s, LiveSend l,
                                 std::function<uint32_t()> c)
    : processor(p), spectrum(s), live(std::move(l)), clock(std::move(c)),
      self(std::make_shared<SnapshotNatives*>(this)) {
    if (!clock) clock = [] { return juce::Time::getMillisecondCounter(); };
    // Audio heard before the editor opened is not new.
    lastWritePosition = engine_write_position(processor.getEngine());
}

SnapshotNatives::~SnapshotNatives() = default;

SnapshotNatives::NativeFunction SnapshotNatives::find(const juce::String& name) {
    auto reply = [this](juce::var (SnapshotNatives::*fn)(const juce::Array<juce::var>&)) -> NativeFunction {
        return [this, fn](const juce::Array<juce::var>& args, Completion completion) { completion((this->*fn)(args)); };
    };
    if (name == "orvellineSnapshots")
        return [this](const juce::Array<juce::var>&, Completion completion) { completion(snapshots()); };
    if (name == "orvellineSnapshotCapture")
        return [this](const juce::Array<juce::var>& args, Completion completion) { capture(args, std::move(completion)); };
    if (name == "orvellineSimSnapshots")
        return [this](const juce::Array<juce::var>&, Completion completion) { completion(simSnapshots()); };
    if (name == "orvellineSnapshotDelete") return reply(&SnapshotNatives::remove);
    if (name == "orvellineSnapshotRename") return reply(&SnapshotNatives::rename);
    return {};
}

// ---------------------------------------------------------------------------
// The list and the status.

void SnapshotNatives::refreshSnapshotList() {
    if (!listStale && !snapshotList.isVoid()) return;
    listStale = false;
    juce::Array<juce::var> items;
    for (const auto& s : listSnapshots()) {
        auto* o = new juce::DynamicObject();
        o->setProperty("name", s.name);
        o->setProperty("created", s.created);
        o->setProperty("lufsI", s.lufsI);
        o->setProperty("lufsS", s.lufsS);
        o->setProperty("lra", s.lra);
        o->setProperty("truePeak", s.truePeak);
        o->setProperty("corr", s.correlation);
        o->setProperty("rms", s.rms);
        o->setProperty("peak", s.peak);
        o->setProperty("source", s.source);
        items.add(juce::var(o));
    }
    snapshotList = items;
}

const juce::var& SnapshotNatives::list() {
    refreshSnapshotList();
    return snapshotList;
}

SnapshotCaptureState SnapshotNatives::captureState() const {
    SnapshotCaptureState s;
    s.capturing = capturing;
    if (!capturing) return s;
    s.name = captureName;
    s.waiting = rangeCapture && waiting;
    s.source = captureSource;
    double progress = 0.0;
    if (rangeCapture)
        progress = waiting ? 0.0 : (processor.hostTransport.ppq.load() - rangeStart) / std::max(rangeEnd - rangeStart, 0.001);
    else
        progress = static_cast<double>(clock() - startTime) / std::max(1, captureDuration.load());
    s.progress = std::clamp(std::isfinite(progress) ? progress : 0.0, 0.0, 1.0);
    return s;
}

juce::var SnapshotNatives::makeSnapshotsStatus() {
    refreshSnapshotList();
    const auto c = captureState();
    auto* o = new juce::DynamicObject();
    juce::var v(o);
    o->setProperty("list", snapshotList);
    o->setProperty("active", spectrum.referenceInfo().name);
    o->setProperty("wanted", processor.refSnapshot);
    o->setProperty("capturing", c.capturing);
    o->setProperty("name", c.capturing ? c.name : juce::String());
    o->setProperty("progress", c.capturing ? c.progress : 0.0);
    o->setProperty("waiting", c.capturing && c.waiting);
    o->setProperty("source", c.capturing ? c.source : juce::String());
    return v;
}

juce::var SnapshotNatives::snapshots() {
    listStale = true;
    refreshSnapshotList();
    return makeSnapshotsStatus();
}

// ---------------------------------------------------------------------------
// Capture.

void SnapshotNatives::capture(const juce::Array<juce::var>& args, Completion completion) {
    // Everything is worked out first and stored only when a capture is armed:
    // a call that arms nothing leaves a running capture as it is.
    const juce::var arg = args.isEmpty() ? juce::var() : args[0];
    const bool isObject = arg.getDynamicObject() != nullptr;
    const int32_t duration = isObject ? captureDurationMs(arg, true) : kDefaultCaptureMs;
    const juce::String source = juce::String(durationSeconds(duration)) + " s of what was playing";
    juce::String name = isObject ? textOf(arg["name"]).trim() : juce::String();
    if (name.isEmpty()) name = "Reference " + juce::Time::getCurrentTime().formatted("%H:%M");

    if (isObject && isGiven(arg, "fromBar") && isGiven(arg, "toBar")) {
        const auto t = processor.hostTransport.load();
        const auto r = barRange(arg["fromBar"], arg["toBar"], t.sigNum, t.sigDen);
        captureName = name;
        playLiveRange(r.start, r.end, "Live bars " + juce::String(r.first) + " to " + juce::String(r.last));
        completion(true);
        return;
    }
    if (isObject && arg["loop"].isBool() && static_cast<bool>(arg["loop"])) {
        if (!live) {
            completion(juce::String("Live is not connected."));
            return;
        }
        std::weak_ptr<SnapshotNatives*> alive = self;
        live("get_session_info", juce::var(), [alive, name, completion](const LiveBridge::Result& result) {
            if (auto held = alive.lock()) (*held)->loopReply(result, name, completion);
        }, kLiveTimeoutMs);
        return;
    }
    rangeCapture = false;
    captureName = name;
    captureSource = source;
    captureDuration = duration;
    startRequest = true;
    completion(true);
}

void SnapshotNatives::loopReply(const LiveBridge::Result& result, const juce::String& name, Completion completion) {
    if (!result.ok) {
        completion(result.error);
        return;
    }
    const double start = static_cast<double>(result.result["loop_start"]);
    const double length = static_cast<double>(result.result["loop_length"]);
    if (!(length > 0.0) || !std::isfinite(length) || !std::isfinite(start)) {
        completion(juce::String("Live has no loop set."));
        return;
    }
    captureName = name;
    playLiveRange(start, start + length, "Live loop");
    completion(true);
}

void SnapshotNatives::playLiveRange(double start, double end, const juce::String& source) {
    rangeCapture = true;
    rangeStart = start;
    rangeEnd = end;
    captureSource = source;
    startRequest = true;
    if (!live) return;
    auto* params = new juce::DynamicObject();
    params->setProperty("beats", start);
    live("set_song_time", juce::var(params), {}, kPlaybackTimeoutMs);
    live("start_playback", juce::var(), {}, kPlaybackTimeoutMs);
}

void SnapshotNatives::captureTick(const VornMeters& meters) {
    const uint32_t now = clock();
    const AnalysisEngine* engine = processor.getEngine();
    const uint64_t position = engine_write_position(engine);
    const bool newAudio = position != lastWritePosition;
    lastWritePosition = position;

    if (startRequest.exchange(false)) {
        capturing = true;
        startTime = now;
        tickCount = 0;
        energySum = correlationSum = 0.0;
        waiting = rangeCapture;
        lastPosition = -1e300;
        const double rate = static_cast<double>(engine_sample_rate(engine));
        const double r = rate > 0.0 && std::isfinite(rate) ? rate : 48000.0;
        if (captureAnalyser == nullptr || analyser_fft_size(captureAnalyser.get()) != kBlock ||
            !juce::exactlyEqual(captureRate, r)) {
            captureAnalyser = makeCaptureAnalyser(r);
            captureLeft = makeCaptureAnalyser(r);
            captureRight = makeCaptureAnalyser(r);
            captureRate = r;
        }
        const size_t bins = analyser_bin_count(captureAnalyser.get());
        currentBins.assign(bins, kFloorDb);
        leftBins.assign(bins, kFloorDb);
        rightBins.assign(bins, kFloorDb);
        midSums.assign(bins, 0.0);
        leftSums.assign(bins, 0.0);
        rightSums.assign(bins, 0.0);
    }
    if (!capturing) return;

    bool ended = false;
    if (rangeCapture) {
        const auto t = processor.hostTransport.load();
        const double p = t.ppq;
        if (waiting) {
            if (t.playing && p >= rangeStart - 0.05 && p < rangeEnd) {
                waiting = false;
                startTime = now;
            } else {
                if (now - startTime > kWaitForLiveMs) capturing = false;
                return;
            }
        }
        // A position that moves back (Live's loop wrapped before the range
        // end) ends the range as reaching its end would.
        const bool wrapped = p + 1e-9 < lastPosition;
        lastPosition = p;
        if (p >= rangeEnd || !t.playing || wrapped) {
            if (live) live("stop_playback", juce::var(), {}, kPlaybackTimeoutMs);
            if (tickCount == 0) {
                capturing = false;
                return;
            }
            ended = true;
        }
    }

    // Only new audio counts: a tick that heard nothing adds nothing.
    if (newAudio) {
        accumulate(captureAnalyser.get(), engine, 2, 1, currentBins, midSums);
        accumulate(captureLeft.get(), engine, 0, 4, leftBins, leftSums);
        accumulate(captureRight.get(), engine, 1, 4, rightBins, rightSums);
        if (std::isfinite(meters.lufsS) && meters.lufsS > -90.0f) energySum += std::pow(10.0, meters.lufsS / 10.0);
        correlationSum += std::isfinite(meters.corr) ? meters.corr : 0.0f;
        ++tickCount;
    }

    if (rangeCapture ? !ended : now - startTime < static_cast<uint32_t>(captureDuration.load())) return;
    finishCapture(meters, now);
}

void SnapshotNatives::finishCapture(const VornMeters& meters, uint32_t) {
    capturing = false;
    // A capture that heard nothing stores nothing.
    if (tickCount == 0) return;
    const int32_t n = std::max<int32_t>(1, tickCount);
    Snapshot s;
    s.name = captureName;
    s.created = snapshotTimestamp(juce::Time::getCurrentTime());
    s.sampleRate = captureRate;
    s.block = kBlock;
    averagedSpectrumDb(midSums, n, s.spectrum);
    averagedSpectrumDb(leftSums, n, s.spaceL);
    averagedSpectrumDb(rightSums, n, s.spaceR);
    s.lufsI = finiteFloat(meters.lufsI, -100.0f);
    s.lufsS = finiteFloat(10.0 * std::log10(energySum / n + 1e-14), -100.0f);
    s.lra = finiteFloat(meters.lra, 0.0f);
    s.truePeak = finiteFloat(meters.maxTruePeak, 0.0f);
    s.rms = finiteFloat(std::max(meters.rmsL, meters.rmsR), 0.0f);
    s.peak = finiteFloat(std::max(meters.peakL, meters.peakR), 0.0f);
    s.correlation = finiteFloat(correlationSum / n, 0.0f);
    s.source = captureSource;
    if (!saveSnapshot(s)) return;
    listStale = true;
    processor.setReferenceSnapshot(s.name);
    spectrum.reloadReference();
}

// ---------------------------------------------------------------------------
// The simulated references, delete and rename.

juce::var SnapshotNatives::simSnapshots() {
    const double rate = [&] {
        const double r = static_cast<double>(engine_sample_rate(processor.getEngine()));
        return r > 0.0 && std::isfinite(r) ? r : 48000.0;
    }();
    struct Sim {
        const char* name;
        double base, slope;
        float lufsI, lufsS, peak, rms;
    };
    const Sim sims[2] = {{"Sim reference A", -62.0, 3.0, -16.0f, -15.0f, 0.5f, 0.11f},
                         {"Sim reference B", -58.0, 2.4, -12.0f, -11.0f, 0.79f, 0.17f}};
    juce::Array<juce::var> names;
    for (const auto& sim : sims) {
        Snapshot s;
        s.name = sim.name;
        s.created = snapshotTimestamp(juce::Time::getCurrentTime());
        s.sampleRate = rate;
        s.block = kBlock;
        for (int k = 0; k <= kBlock / 2; ++k) {
            const double f = k * rate / kBlock;
            const double x = std::log2(std::max(f, 20.0) / 1000.0);
            s.spectrum.push_back(static_cast<float>(sim.base - sim.slope * x));
        }
        for (const float v : s.spectrum) s.spaceL.push_back(v - 3.0f);
        s.spaceR = s.spaceL;
        s.lufsI = sim.lufsI;
        s.lufsS = sim.lufsS;
        s.lra = 5.0f;
        s.truePeak = sim.peak;
        s.peak = sim.peak;
        s.rms = sim.rms;
        s.correlation = 0.6f;
        s.source = "built-in flat pink reference";
        saveSnapshot(s);
        names.add(sim.name);
    }
    listStale = true;
    refreshSnapshotList();
    auto* o = new juce::DynamicObject();
    juce::var v(o);
    o->setProperty("names", names);
    o->setProperty("snapshots", makeSnapshotsStatus());
    return v;
}

juce::var SnapshotNatives::remove(const juce::Array<juce::var>& args) {
    const juce::var arg = args.isEmpty() ? juce::var() : args[0];
    if (arg.getDynamicObject() != nullptr) {
        const juce::String name = textOf(arg["name"]);
        deleteSnapshot(name);
        if (processor.refSnapshot == name) processor.setReferenceSnapshot({});
    }
    listStale = true;
    refreshSnapshotList();
    return makeSnapshotsStatus();
}

juce::var SnapshotNatives::rename(const juce::Array<juce::var>& args) {
    const juce::var arg = args.isEmpty() ? juce::var() : args[0];
    if (arg.getDynamicObject() != nullptr) {
        const juce::String name = textOf(arg["name"]);
        const juce::String newName = textOf(arg["newName"]).trim();
        if (renameSnapshot(name, newName) && processor.refSnapshot == name) {
            processor.setReferenceSnapshot(newName);
            spectrum.reloadReference();
        }
    }
    listStale = true;
    refreshSnapshotList();
    return makeSnapshotsStatus();
}

// ---------------------------------------------------------------------------
// The store as the spectrum event reads it.

bool SnapshotNatives::load(const juce::String& name, SpectrumSnapshot& out) {
    Snapshot s;
    if (!loadSnapshot(name, s)) return false;
    out.name = s.name;
    out.sampleRate = s.sampleRate;
    out.block = s.block;
    out.spectrum = std::move(s.spectrum);
    out.spaceL = std::move(s.spaceL);
    out.spaceR = std::move(s.spaceR);
    out.rms = s.rms;
    out.peak = s.peak;
    return true;
}

void SnapshotNatives::resample(const std::vector<float>& source, double sourceRate, int32_t sourceBlock,
                               std::vector<float>& out, size_t count, double targetRate, int32_t targetBlock,
                               float slope) {
    resampleSpectrum(source, sourceRate, sourceBlock, out, count, targetRate, targetBlock, slope);
}

}  // namespace orvelline
