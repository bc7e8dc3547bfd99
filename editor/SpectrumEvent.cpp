/*
 * Turns engine audio into the editor's spectrum event. Each call to write() brings the analysers
 * up to date, analyses the rings, ticks the captures and then emits the keys, so later steps can
 * rely on the bin count and chroma of the earlier ones. Averages, peer traces, loaded snapshots
 * and the event counter persist between calls, and some keys appear only on certain counts.
 * BandMap folds dB bins into twelfth-octave bands for the peer and snapshot traces.
 * SpectrumRepeats works on the finished text and tells whether it says anything new.
 */
#include "editor/SpectrumEvent.h"

#include "processor/InstanceRegistry.h"
#include "editor/ViewNatives.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string_view>

namespace orvelline {

namespace {

// A negative block is raised to 0 before the cast, because size_t would turn -1 into a huge
// length. The analyser may settle on another size than the one asked for, so callers read the real
// one back with fftSize().
AnalyserHandle makeAnalyser(int32_t block, double rate) {
    return AnalyserHandle(analyser_create(static_cast<size_t>(std::max(block, 0)), static_cast<float>(rate)));
}

int32_t fftSize(const SpectrumAnalyser* a) noexcept { return static_cast<int32_t>(analyser_fft_size(a)); }

// Analyses a ring with an analyser and copies its dB bins (and, with peak,
// its peak hold) into the vectors, which hold at least the bin count.
size_t analyseInto(SpectrumAnalyser* a, const AnalysisEngine* engine, uint32_t ring, uint32_t channel,
                   uint32_t averaging, std::vector<float>& bins, std::vector<float>* peak = nullptr) {
    const size_t n = analyser_analyse(a, engine, ring, channel, averaging);
    // The vectors only grow here, so after a change to a smaller grid they may be longer than n.
    // Callers must use the returned count and not size(). The growth has to come before the copy,
    // which writes into raw pointers.
    if (bins.size() < n) bins.resize(n, kFloorDb);
    if (peak != nullptr && peak->size() < n) peak->resize(n, kFloorDb);
    return analyser_copy_bins(a, bins.data(), peak != nullptr ? peak->data() : nullptr, n);
}

double ticksToMs(juce::int64 ticks) noexcept {
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(juce::Time::getHighResolutionTicksPerSecond());
}

}  // namespace

// Gathers what one event needs. in.peers points into the caller's PeerList and hostPeersMs is kept
// as a pointer, so both must outlive the use of the returned inputs.
SpectrumEventInputs spectrumInputs(const OrvellineAudioProcessor& processor, const PeerList& peers, bool refActive,
                                   uint32_t nowMs, double* hostPeersMs) {
    SpectrumEventInputs in;
    in.engine = processor.getEngine();
    // The rate the engine runs at, finite and clamped as the engine clamps the
    // host's (a host may report 500 Hz, 3 MHz or NaN): the rings hold audio at
    // this rate, so the bins are labelled with it.
    in.sampleRate = engine_sample_rate(in.engine);
    in.refActive = refActive;
    in.refSnapshot = processor.refSnapshot;
    in.ownSlot = processor.registrySlot;
    in.peers = &peers.cache;
    in.refPeer = processor.refPeer;
    in.nowMs = nowMs;
    in.hostPeersMs = hostPeersMs;
    return in;
}

// Assigns each bin to one of twelve bands per octave counted from 20 Hz; -1 means no band. With
// 48000 Hz and a block of 4096 a bin is 11.72 Hz wide, so bin 85 lies at 996 Hz, and 12 * log2(996
// / 20) = 67.7 puts it in band 67.
void BandMap::prepare(size_t n, double sampleRate, int32_t block) {
    // The map depends on these three values alone, so calling this for every spectrum costs
    // nothing while the grid stays the same. The rate is compared exactly: even a tiny change
    // moves the band edges.
    if (n == count && juce::exactlyEqual(sampleRate, rate) && block == size) return;
    count = n, rate = sampleRate, size = block;
    const double binHz = sampleRate / std::max(block, 1);
    bandOf.assign(n, -1);
    // Bin 0 sits at 0 Hz, has no logarithm and stays at -1.
    for (size_t i = 1; i < n; ++i) {
        const double f = static_cast<double>(i) * binHz;
        // At the upper limit of 20000 Hz the formula gives index 119, so no bin can land in a
        // higher band.
        if (f < 20.0 || f > 20000.0) continue;
        const auto j = static_cast<long>(std::floor(12.0 * std::log2(f / 20.0)));
        if (j >= 0 && j < static_cast<long>(kBands)) bandOf[i] = static_cast<int16_t>(j);
    }
    for (size_t j = 0; j < kBands; ++j) {
        // The centre is the geometric one, half a band above the lower edge. Band 0 is centred on
        // 20.59 Hz; with bins of 11.72 Hz that is position 1.757, stored as k = 1 and a fraction
        // of 0.757.
        const double centre = 20.0 * std::exp2((static_cast<double>(j) + 0.5) / 12.0);
        const double at = binHz > 0.0 ? centre / binHz : 0.0;
        const auto k = static_cast<size_t>(std::floor(at));
        // k = 0 marks a centre that cannot be read: it lies below bin 1 or has no bin above it.
        // The k + 1 < n test is what keeps the read of bins[k + 1] in apply() within the array.
        centres[j] = (k > 0 && k + 1 < n) ? Between{k, at - static_cast<double>(k)} : Between{0, 0.0};
    }
}

// Sums power, not dB: two bins of -20 dB in one band give -17 dB. bins must hold at least the
// count last given to prepare(), and out must have room for kBands values.
void BandMap::apply(const float* bins, float* out) const {
    constexpr double kLn10Over10 = 0.23025850929940456840;  // 10^(x / 10) = e^(x ln 10 / 10)
    double power[kBands] = {};
    for (size_t i = 1; i < count; ++i)
        if (const int j = bandOf[i]; j >= 0) power[j] += std::exp(static_cast<double>(bins[i]) * kLn10Over10);
    for (size_t j = 0; j < kBands; ++j) {
        if (power[j] > 0.0) {
            out[j] = static_cast<float>(10.0 * std::log10(power[j]));
        } else if (const auto& c = centres[j]; c.k > 0) {
            // Narrower than a bin (low bands, and always the last one): read
            // the two bins around the band's centre.
            out[j] = static_cast<float>(bins[c.k] + c.frac * (bins[c.k + 1] - bins[c.k]));
        } else {
            // No bin in the band and no usable centre either, as with an empty spectrum.
            out[j] = kFloorDb;
        }
    }
}

// Uses a map of its own, for a spectrum on a foreign grid such as a stored snapshot's. Going
// through mainBands or spaceBands instead would force those to be rebuilt at the next event.
void binsToBands(const float* bins, size_t count, double sampleRate, int32_t block, float* out) {
    BandMap map;
    map.prepare(count, sampleRate, block);
    map.apply(bins, out);
}

SpectrumEvent::SpectrumEvent(AnalyserSettings& s, bool& tracesDue, KeyCapture& k)
    : settings(s), snapshotTracesDue(tracesDue), key(k) {}

// Rebuilds the analysers when the block or rate changes, which also discards their averages and
// peak hold. The check compares the requested block with the last requested one; comparing it with
// the real FFT size would rebuild at every event whenever the analyser picks a different size.
void SpectrumEvent::updateAnalysers(double sampleRate) {
    const double rate = std::max(sampleRate, 1000.0);
    const int32_t requested = settings.block.load(std::memory_order_relaxed);
    if (mainAnalyser && requested == analyserBlock && juce::exactlyEqual(rate, analyserRate)) return;

    mainAnalyser = makeAnalyser(requested, rate);
    refAnalyser = makeAnalyser(requested, rate);
    analyserRate = rate;
    analyserBlock = requested;
    const size_t bins = analyser_bin_count(mainAnalyser.get());
    // Every vector starts at the floor with the full bin count, so a value that has not been
    // analysed yet reads as silence.
    mainBins.assign(bins, kFloorDb);
    peakBins.assign(bins, kFloorDb);
    refBins.assign(bins, kFloorDb);

    // The stereo analysers have a fixed block, so a change of block alone leaves them and their
    // averages running. Only a new rate replaces them.
    if (spaceMainL && juce::exactlyEqual(rate, spaceRate)) return;
    for (auto* handle : {&spaceMainL, &spaceMainR, &spaceRefL, &spaceRefR}) *handle = makeAnalyser(kSpaceBlock, rate);
    spaceRate = rate;
    for (size_t i = 0; i < spaceBins.size(); ++i) spaceBins[i].assign(analyser_bin_count(spaceMainL.get()), kFloorDb);
}

// Produces one event. The call has lasting effects whatever the writer: it advances the averages
// and the event counter, clears one-shot requests and ticks the captures. It should therefore run
// once per event, not once per reader.
template <class W>
void SpectrumEvent::write(const SpectrumEventInputs& in, W& w) {
    // 1. Analysers.
    updateAnalysers(in.sampleRate);
    const int32_t block = fftSize(mainAnalyser.get());  // the real grid, whatever was requested

    // 2. One-shot requests.
    if (settings.reset.exchange(false)) {
        // exchange() reads and clears the request in one step, so a request made after it waits
        // for the next event instead of being lost. Resetting ahead of the analysis lets this same
        // event show the fresh state.
        analyser_reset(mainAnalyser.get());
        analyser_reset(refAnalyser.get());
    }
    if (settings.resetPeak.exchange(false)) {
        analyser_reset_peak_hold(mainAnalyser.get());
        analyser_reset_peak_hold(refAnalyser.get());
    }

    // 3. Main and reference spectra.
    const auto channel = static_cast<uint32_t>(settings.channel.load(std::memory_order_relaxed));
    // The settings are read once into locals, so the main, reference and peer spectra of one event
    // share the same values even if a setting changes meanwhile.
    const auto avg = static_cast<uint32_t>(settings.avg.load(std::memory_order_relaxed));
    const int32_t maxMode = settings.maxMode.load(std::memory_order_relaxed);
    const float slope = settings.slope.load(std::memory_order_relaxed);
    const float smoothing = settings.smoothing.load(std::memory_order_relaxed);
    const bool showRef = settings.showRef.load(std::memory_order_relaxed);
    const bool crowd = settings.crowd.load(std::memory_order_relaxed);
    const bool space = settings.space.load(std::memory_order_relaxed);
    const bool showLiveRef = in.refActive && showRef;

    analyser_configure(mainAnalyser.get(), slope, smoothing, maxMode);
    // Mode 0, because a peak is written for the main spectrum only.
    analyser_configure(refAnalyser.get(), slope, smoothing, 0);
    // Ring 0 holds the main signal and ring 1 the live reference. The count returned here sets the
    // length of the main, reference and snapshot spectra in this event.
    const size_t bins = analyseInto(mainAnalyser.get(), in.engine, 0, channel, avg, mainBins, &peakBins);
    // Must follow the main analysis, whose result it reads, and precede key.tick(), which consumes
    // the chroma.
    analyser_chroma(mainAnalyser.get(), currentChroma.data());
    if (showLiveRef) analyseInto(refAnalyser.get(), in.engine, 1, channel, avg, refBins);

    // 4. Neighbours: the key capture, then the in-editor snapshot capture.
    key.tick(in.nowMs, currentChroma.data());
    if (store != nullptr) {
        VornMeters meters{};
        engine_read_meters(in.engine, &meters);
        store->captureTick(meters);
    }

    // 5. The reference snapshot, loaded when the choice changed (or a reload
    // was asked for).
    auto& ref = referenceState;
    if (reloadWanted || in.refSnapshot != ref.wanted) {
        reloadWanted = false;
        // Noted before the load and kept even if that fails, so a snapshot that cannot be loaded
        // is not tried again at every event. A new choice or reloadWanted starts another attempt.
        ref.wanted = in.refSnapshot;
        ref.loaded = in.refSnapshot.isNotEmpty() && store != nullptr && store->load(in.refSnapshot, ref.snapshot);
        referenceShown.loaded = ref.loaded;
        referenceShown.name = ref.loaded ? ref.snapshot.name : juce::String();
        referenceShown.rms = ref.loaded ? ref.snapshot.rms : 0.0;
        referenceShown.peak = ref.loaded ? ref.snapshot.peak : 0.0;
    }
    // An active live reference takes precedence over the snapshot. The snapshot is resampled at
    // every event because the grid and the slope can change while the same snapshot stays loaded.
    const bool showSnapshotRef = !in.refActive && ref.loaded && showRef && store != nullptr;
    if (showSnapshotRef)
        store->resample(ref.snapshot.spectrum, ref.snapshot.sampleRate, ref.snapshot.block, ref.spectrum, bins,
                        analyserRate, block, slope);

    // 6. Keys 1 to 9.
    w.object(nullptr);
    w.integer("bins", static_cast<int64_t>(bins));
    w.integer("block", block);
    w.number("sampleRate", analyserRate);
    w.floats("avg", mainBins.data(), bins);
    if (maxMode != 0) w.floats("peak", peakBins.data(), bins);
    if (showLiveRef)
        w.floats("ref", refBins.data(), bins);
    else if (showSnapshotRef)
        w.floats("ref", ref.spectrum.data(), std::min(bins, ref.spectrum.size()));
    else
        w.floats("ref", nullptr, 0);
    writeSnapshotStatus(w, in.refSnapshot);
    w.numbers("chroma", currentChroma.data(), currentChroma.size());
    w.object("peers");
    if (in.peers != nullptr)
        w.value("peers", *in.peers);
    else
        w.value("peers", juce::var(juce::Array<juce::var>()));
    w.string("refPeer", in.refPeer);
    w.endObject();
    // Counted before the modulo tests below. Peer traces go out on even counts and snapshot traces
    // at the latest on multiples of 64, so count 64 can carry both. A missing key means "not this
    // time", while an empty array means there are none.
    ++spectrumEventCount;

    // 7. Peer traces, every second event.
    if (settings.showPeers.load(std::memory_order_relaxed) && spectrumEventCount % 2 == 0)
        writePeerTraces(in, w, channel, avg, slope, smoothing, space && crowd);

    // 8. Snapshot traces, when due.
    if (snapshotTracesDue || spectrumEventCount % 64 == 0) writeSnapshotTraces(w, bins, slope, crowd);

    // 9. The stereo space.
    if (space) {
        // Channels 0 and 1 are the two sides, whatever channel the user chose for the main
        // spectrum. All the space analysers share one block and rate, so n fits the reference
        // arrays as well.
        const size_t n = analyseInto(spaceMainL.get(), in.engine, 0, 0, 4, spaceBins[0]);
        analyseInto(spaceMainR.get(), in.engine, 0, 1, 4, spaceBins[1]);
        w.integer("spaceBlock", kSpaceBlock);
        w.floats("spaceL", spaceBins[0].data(), n);
        w.floats("spaceR", spaceBins[1].data(), n);
        if (showLiveRef) {
            analyseInto(spaceRefL.get(), in.engine, 1, 0, 4, spaceBins[2]);
            analyseInto(spaceRefR.get(), in.engine, 1, 1, 4, spaceBins[3]);
            w.floats("spaceRefL", spaceBins[2].data(), n);
            w.floats("spaceRefR", spaceBins[3].data(), n);
        } else if (showSnapshotRef && !ref.snapshot.spaceL.empty()) {
            // Slope 0, since the user's slope is not passed to the live space analysers in this
            // pass either; both references then follow the same scale.
            store->resample(ref.snapshot.spaceL, ref.snapshot.sampleRate, ref.snapshot.block, ref.spaceL, n,
                            spaceRate, kSpaceBlock, 0.0f);
            store->resample(ref.snapshot.spaceR, ref.snapshot.sampleRate, ref.snapshot.block, ref.spaceR, n,
                            spaceRate, kSpaceBlock, 0.0f);
            w.floats("spaceRefL", ref.spaceL.data(), std::min(n, ref.spaceL.size()));
            w.floats("spaceRefR", ref.spaceR.data(), std::min(n, ref.spaceR.size()));
        }
    }

    // 10. The key capture.
    key.write(w, "key", in.nowMs);
    w.endObject();
}

// Both branches write the same keys, so a reader need not test for them. "wanted" is the user's
// choice and "active" the snapshot really loaded: after a failed load "wanted" still has the name
// and "active" is empty.
template <class W>
void SpectrumEvent::writeSnapshotStatus(W& w, const juce::String& wanted) {
    w.object("snapshot");
    if (store != nullptr) {
        w.value("list", store->list());
        w.string("active", referenceShown.name);
        w.string("wanted", wanted);
        // Taken once, so that all the capture keys describe the same moment. While nothing is
        // being captured they are blanked, whatever the store left in the other fields.
        const auto capture = store->captureState();
        w.boolean("capturing", capture.capturing);
        w.string("name", capture.capturing ? capture.name : juce::String());
        w.number("progress", capture.capturing ? capture.progress : 0.0);
        w.boolean("waiting", capture.capturing && capture.waiting);
        w.string("source", capture.capturing ? capture.source : juce::String());
    } else {
        // No store: nothing listed, nothing loaded or captured.
        w.array("list");
        w.endArray();
        w.text("active", "");
        w.text("wanted", "");
        w.boolean("capturing", false);
        w.text("name", "");
        w.number("progress", 0.0);
        w.boolean("waiting", false);
        w.text("source", "");
    }
    w.endObject();
}

// Gives each peer an analyser of its own, found again by the peer's number, so its averages
// continue from event to event. The peers' engine pointers are used only while the lock is held; a
// trace records the number, not the engine.
template <class W>
void SpectrumEvent::writePeerTraces(const SpectrumEventInputs& in, W& w, uint32_t channel, uint32_t avg,
                                    float slope, float smoothing, bool crowdBands) {
    const auto start = juce::Time::getHighResolutionTicks();
    auto& registry = InstanceRegistry::instance();
    // Held to the end of the step: nothing below may take it again.
    std::lock_guard<std::mutex> lock(registry.mutex);
    const auto listed = registry.listPeers(in.ownSlot);
    const int32_t mainSize = fftSize(mainAnalyser.get());
    const bool filterAll = settings.peerFilterAll;

    w.array("peerTraces");
    listedIds.clear();
    for (const auto& peer : listed) {
        // Recorded before the two skips below, because the clean-up after the loop drops every
        // trace whose number is not in this list.
        listedIds.push_back(peer.number);
        if (peer.engine == nullptr) continue;
        if (!filterAll && !settings.peerFilter.contains(peer.name)) continue;

        auto it = std::find_if(peerTraces.begin(), peerTraces.end(),
                               [&](const PeerTrace& t) { return t.id == peer.number; });
        if (it == peerTraces.end()) {
            PeerTrace trace;
            trace.id = peer.number;
            peerTraces.push_back(std::move(trace));
            // push_back may move the vector's storage and invalidate the iterator, so it is
            // fetched anew before the reference is taken.
            it = peerTraces.end() - 1;
        }
        PeerTrace& trace = *it;
        // A new analyser after a change of size or of rate.
        if (!trace.analyser || fftSize(trace.analyser.get()) != mainSize || !juce::exactlyEqual(trace.rate, analyserRate)) {
            // Built from the requested block, just like the main analyser, so the real sizes
            // compared above agree from the next event on.
            trace.analyser = makeAnalyser(analyserBlock, analyserRate);
            trace.rate = analyserRate;
        }
        analyser_configure(trace.analyser.get(), slope, smoothing, 0);
        const size_t n = analyseInto(trace.analyser.get(), peer.engine, 0, channel, avg, trace.bins);
        // All peers share this map, as they are on the same grid; it is rebuilt only when the grid
        // changes.
        mainBands.prepare(n, analyserRate, mainSize);
        mainBands.apply(trace.bins.data(), bands.data());

        w.object(nullptr);
        w.integer("id", peer.number);
        w.string("name", peer.name);
        w.string("colour", colourText(peer.colour));
        w.floats("bands", bands.data(), kBands);
        if (crowdBands) {
            if (!trace.spaceL || !trace.spaceR || fftSize(trace.spaceL.get()) != kSpaceBlock ||
                fftSize(trace.spaceR.get()) != kSpaceBlock || !juce::exactlyEqual(trace.spaceRate, spaceRate)) {
                trace.spaceL = makeAnalyser(kSpaceBlock, spaceRate);
                trace.spaceR = makeAnalyser(kSpaceBlock, spaceRate);
                trace.spaceRate = spaceRate;
            }
            const size_t nl = analyseInto(trace.spaceL.get(), peer.engine, 0, 0, 4, trace.spaceLBins);
            const size_t nr = analyseInto(trace.spaceR.get(), peer.engine, 0, 1, 4, trace.spaceRBins);
            // The smaller count keeps both reads in apply() within the bins just analysed.
            spaceBands.prepare(std::min(nl, nr), spaceRate, kSpaceBlock);
            spaceBands.apply(trace.spaceLBins.data(), bandsL.data());
            spaceBands.apply(trace.spaceRBins.data(), bandsR.data());
            w.floats("bandsL", bandsL.data(), kBands);
            w.floats("bandsR", bandsR.data(), kBands);
        }
        w.endObject();
    }
    w.endArray();

    // Departed peers' traces go; filtered-out peers keep theirs.
    peerTraces.erase(std::remove_if(peerTraces.begin(), peerTraces.end(),
                                    [&](const PeerTrace& t) {
                                        return std::find(listedIds.begin(), listedIds.end(), t.id) ==
                                               listedIds.end();
                                    }),
                     peerTraces.end());

    // The clock started before the lock was taken, so waiting for the registry counts too. The
    // figure is a moving average with a weight of 0.2: from 1.0 ms, a pass of 2.0 ms moves it to
    // 1.2 ms.
    const double ms = ticksToMs(juce::Time::getHighResolutionTicks() - start);
    if (in.hostPeersMs != nullptr) *in.hostPeersMs += 0.2 * (ms - *in.hostPeersMs);
}

// Writes the overlaid snapshots, loading each one when its name first appears. Removing a name
// drops its trace, so choosing it again later loads it afresh.
template <class W>
void SpectrumEvent::writeSnapshotTraces(W& w, size_t bins, float slope, bool crowd) {
    snapshotTracesDue = false;
    const auto& names = settings.overlaySnapshots;
    snapshotTraces.erase(std::remove_if(snapshotTraces.begin(), snapshotTraces.end(),
                                        [&](const SnapshotTrace& t) { return !names.contains(t.name); }),
                         snapshotTraces.end());
    const int32_t block = fftSize(mainAnalyser.get());

    w.array("snapshotTraces");
    for (const auto& name : names) {
        auto it = std::find_if(snapshotTraces.begin(), snapshotTraces.end(),
                               [&](const SnapshotTrace& t) { return t.name == name; });
        if (it == snapshotTraces.end()) {
            SnapshotTrace trace;
            trace.name = name;
            // A failed load is remembered as well: the trace stays, unloaded and unwritten, until
            // its name leaves the overlay list.
            trace.loaded = store != nullptr && store->load(name, trace.snapshot);
            snapshotTraces.push_back(std::move(trace));
            it = snapshotTraces.end() - 1;
        }
        SnapshotTrace& trace = *it;
        if (!trace.loaded || store == nullptr) continue;
        const auto& s = trace.snapshot;
        store->resample(s.spectrum, s.sampleRate, s.block, trace.spectrum, bins, analyserRate, block, slope);
        // Computed once per trace, because the bands depend only on the snapshot's own data and
        // grid. The spectrum above follows the current grid and slope and is resampled each time.
        if (!trace.bandsReady && !s.spaceL.empty()) {
            binsToBands(s.spaceL.data(), s.spaceL.size(), s.sampleRate, s.block, trace.bandsL.data());
            binsToBands(s.spaceR.data(), s.spaceR.size(), s.sampleRate, s.block, trace.bandsR.data());
            trace.bandsReady = true;
        }
        w.object(nullptr);
        w.string("name", trace.name);
        w.floats("avg", trace.spectrum.data(), std::min(bins, trace.spectrum.size()));
        if (trace.bandsReady && crowd) {
            w.floats("bandsL", trace.bandsL.data(), kBands);
            w.floats("bandsR", trace.bandsR.data(), kBands);
        }
        w.endObject();
    }
    w.endArray();
}

// Tells whether an event equals the last one that was not a repeat, treating an empty peer list as
// if its key were absent. Otherwise, with peers shown but none present, the key would come and go
// on alternate events and no two in a row would match. If carriesWhole() is true, the event never
// counts as a repeat.
bool SpectrumRepeats::repeats(const JsonEventWriter& writer) {
    const std::string_view text(writer.data(), writer.size());
    // Must match the writer's spelling exactly. The leading comma is cut along with the key, so
    // head and tail join up as if the key had never been written.
    constexpr std::string_view noTraces = ",\"peerTraces\":[]";
    const auto cut = text.find(noTraces);
    const auto head = text.substr(0, cut);
    const auto tail = cut == text.npos ? std::string_view() : text.substr(cut + noTraces.size());
    // Comparing the two pieces in place avoids building a joined string for each event. An empty
    // list also needs lastTracesEmpty: after an event with traces, one without the key may be
    // stored in between, and a following empty list would match it although it still has to
    // announce that the traces are gone.
    const std::string_view before(last.data(), last.size());
    if (!writer.carriesWhole() && !last.empty() && before.size() == head.size() + tail.size() &&
        before.substr(0, head.size()) == head && before.substr(head.size()) == tail &&
        (cut == text.npos || lastTracesEmpty))
        return true;
    // The text is only a view of the writer's buffer, so it is copied to outlast it.
    last.assign(head.begin(), head.end());  // reuses its room once grown
    last.insert(last.end(), tail.begin(), tail.end());
    if (cut != text.npos)
        lastTracesEmpty = true;
    else if (text.find(",\"peerTraces\":[") != text.npos)
        lastTracesEmpty = false;
    // An event without the key leaves lastTracesEmpty as it was, since it says nothing about the
    // peers.
    return false;
}

// The template's body is in this source file, so other files can link only against the writers
// instantiated here. A further writer type needs its own line.
template void SpectrumEvent::write<JsonEventWriter>(const SpectrumEventInputs&, JsonEventWriter&);
template void SpectrumEvent::write<VarEventWriter>(const SpectrumEventInputs&, VarEventWriter&);

// Builds the event as a juce::var through the same write(), so it counts as a real event: it uses
// up pending resets and advances the counter.
juce::var SpectrumEvent::build(const SpectrumEventInputs& in) {
    VarEventWriter w;
    w.begin("orvellineSpectrum");
    write(in, w);
    w.end();
    return w.get();
}

}  // namespace orvelline
