#include "readings/ReadingsPublisher.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "processor/InstanceRegistry.h"
#include "processor/PluginProcessor.h"
#include "readings/ProductFiles.h"

namespace orvelline {

namespace {

constexpr float kFloorDb = -140.0f;
constexpr const char* kVersion = "0.17.0";

constexpr const char* kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

struct Band {
    const char* name;
    double lo, hi;
};
constexpr Band kBands[7] = {{"sub", 20, 60},         {"kick-bass", 60, 150}, {"low-mid", 150, 400},
                            {"mid", 400, 1500},      {"presence", 1500, 5000}, {"highs", 5000, 10000},
                            {"air", 10000, 20000}};

constexpr double kThirdCentres[31] = {20,   25,   31.5, 40,   50,   63,   80,    100,   125,   160,   200,
                                      250,  315,  400,  500,  630,  800,  1000,  1250,  1600,  2000,  2500,
                                      3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
constexpr double kTroubleCentres[5] = {100, 250, 500, 4000, 6000};

// Engine channel selectors: 0 left, 1 right, 3 side, anything else mid.
constexpr uint32_t kEngineChannel[4] = {2, 0, 1, 3};

// 2^(1/6), written out so that every copy of the band rule (the companion's,
// the page's) computes the same edges to the last bit.
constexpr double kThirdStep = 1.1224620483093730;

juce::DynamicObject* newObject(juce::var& holder) {
    auto* o = new juce::DynamicObject();
    holder = juce::var(o);
    return o;
}

juce::var makeStereoDb(double l, double r) {
    juce::var v;
    auto* o = newObject(v);
    o->setProperty("l", gainToDb(l));
    o->setProperty("r", gainToDb(r));
    return v;
}

juce::String keyName(int32_t index) {
    const int32_t k = ((index % 24) + 24) % 24;
    return juce::String(kNoteNames[k % 12]) + (k > 11 ? " minor" : " major");
}

}  // namespace

double gainToDb(double g) noexcept {
    if (!std::isfinite(g)) return kFloorDb;
    const double db = 20.0 * std::log10(std::max(g, 1e-9));
    return std::isfinite(db) ? std::max(db, static_cast<double>(kFloorDb)) : kFloorDb;
}

double bandPowerDb(const std::vector<float>& bins, int32_t sumCount, double rate, double lo, double hi) noexcept {
    // Nothing averaged: the floor itself, not the sum of the bins' floors.
    const size_t count = bins.size();
    if (sumCount <= 0 || count == 0 || !(rate > 0.0)) return kFloorDb;
    const double width = rate / static_cast<double>(ReadingsPublisher::kFftSize);
    double sum = 0.0;
    bool any = false;
    // The first bin at or above lo, then every bin below hi.
    for (auto i = static_cast<size_t>(std::max(0.0, std::ceil(lo / width) - 1.0)); i < count; ++i) {
        const double f = width * static_cast<double>(i);
        if (f < lo) continue;
        if (f >= hi) break;
        sum += dbToPower(bins[i]);
        any = true;
    }
    // A band that holds no bin (narrower than a bin) has no power of its own:
    // reading a neighbour's bin would count that bin in two bands.
    if (!any || !(sum > 0.0) || !std::isfinite(sum)) return kFloorDb;
    return std::max(10.0 * std::log10(sum), static_cast<double>(kFloorDb));
}

void averagedSpectrumDb(std::vector<double>& sums, int32_t count, std::vector<float>& out) {
    out.assign(sums.size(), kFloorDb);
    if (count > 0) {
        for (size_t i = 0; i < sums.size(); ++i) {
            const double db = 10.0 * std::log10(sums[i] / static_cast<double>(count) + 1e-14);
            out[i] = std::isfinite(db) ? static_cast<float>(db) : kFloorDb;
        }
    }
    std::fill(sums.begin(), sums.end(), 0.0);
}

juce::File getLiveFolder() { return childFile(getProductFolder(), "live"); }

namespace {

// The process id of a readings file's name "<pid>-<number>.json", or -1.
int64_t readingsFileProcess(const char* name) {
    const char* p = name;
    int64_t pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (++digits > 10 || (pid = pid * 10 + (*p - '0')) > 0x7fffffff) return -1;
    if (digits == 0 || *p++ != '-') return -1;
    digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p) ++digits;
    if (digits == 0 || digits > 10 || std::strcmp(p, ".json") != 0) return -1;
    return pid;
}

// When a process started, in ms since 1970 (to the second); 0 when unknown.
int64_t processStartMs(int64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Fields from the state (the 3rd) on; the start time is the 22nd.
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22) {
            std::ifstream boot("/proc/stat");
            for (std::string l; std::getline(boot, l);)
                if (l.rfind("btime ", 0) == 0) {
                    const double ticks = std::strtod(field.c_str(), nullptr);
                    const double perSecond = static_cast<double>(::sysconf(_SC_CLK_TCK));
                    return static_cast<int64_t>((std::strtod(l.c_str() + 6, nullptr) + ticks / perSecond) * 1000.0);
                }
        }
    return 0;
}

bool processGone(int64_t pid, int64_t fileModifiedMs) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == ESRCH;
    // The id in use again: a process that started after the file's last
    // write did not write it (the start time is known to the second).
    const int64_t started = processStartMs(pid);
    return started > 0 && started > fileModifiedMs + 2000;
}

}  // namespace

int removeDeadReadingsFiles(const juce::File& liveFolder, int64_t nowMs) {
    int removed = 0;
    // Opened without following a link: a linked folder is not ours to clean.
    const SharedFolder folder(liveFolder);
    const int64_t own = static_cast<int64_t>(::getpid());
    for (const auto& entry : folder.entries()) {
        const int64_t pid = readingsFileProcess(entry.name.c_str());
        if (pid <= 0 || pid == own || !entry.regular) continue;
        if (nowMs - entry.modifiedMs <= kStaleReadingsMs || !processGone(pid, entry.modifiedMs)) continue;
        if (folder.remove(juce::String::fromUTF8(entry.name.data(), static_cast<int>(entry.name.size())))) ++removed;
    }
    return removed;
}

// ---------------------------------------------------------------------------

ReadingsPublisher::ReadingsPublisher(OrvellineAudioProcessor& o) : owner(o) {
    // The instance's number is unique in the process, whatever the format
    // and also beyond the registry's slots, so no two instances share a file.
    id = juce::String(static_cast<int>(::getpid())) + "-" + juce::String(owner.instanceNumber);
    setClocks({}, {});
    readingsFile = childFile(getLiveFolder(), id + ".json");
    startTimer(kPeriodMs);
}

ReadingsPublisher::~ReadingsPublisher() {
    stopTimer();
    if (captureState != 0) finishRequestCapture(false, "Orvelline was removed before the capture finished.");
    SharedFolder(getLiveFolder()).remove(readingsFile.getFileName());
}

void ReadingsPublisher::updateAnalysers(double rate) {
    if (analysers[0] != nullptr && juce::exactlyEqual(analyserRate, rate)) return;
    for (auto& a : analysers) a.reset();
    for (auto& a : analysers) {
        a.reset(analyser_create(kFftSize, static_cast<float>(rate)));
        analyser_configure(a.get(), 0.0f, 0.0f, 0);
    }
    analyserRate = rate;
    const size_t bins = kFftSize / 2 + 1;
    for (auto& s : spectra) s.assign(bins, kFloorDb);
    for (auto& s : powerSums) s.assign(bins, 0.0);
    sumCount = 0;
}

void ReadingsPublisher::timerCallback() {
    const AnalysisEngine* engine = owner.getEngine();
    const double r = static_cast<double>(engine_sample_rate(engine));
    newAudio = false;
    if (r > 0.0 && std::isfinite(r)) {
        updateAnalysers(r);
        const uint64_t raw = engine_write_position(engine);
        newAudio = raw != lastRawPosition;
        lastRawPosition = raw;

        // The frames written since the previous tick; the ring's own length is
        // the modulus, so the count stays right across its wrap.
        const auto w = static_cast<int64_t>(engine_write_position(engine) % kMainRingFrames);
        int64_t span = ((w - lastWritePosition) % kMainRingFrames + kMainRingFrames) % kMainRingFrames;
        if (lastWritePosition < 0 || static_cast<double>(span) > 2.0 * r)
            span = static_cast<int64_t>(r * kPeriodMs / 1000.0);
        lastWritePosition = w;
        lastSpan = span;

        for (int c = 0; c < channelCount; ++c) {
            auto* a = analysers[static_cast<size_t>(c)].get();
            analyser_analyse_span(a, engine, 0, kEngineChannel[c], static_cast<size_t>(span));
            auto& s = spectra[static_cast<size_t>(c)];
            analyser_copy_bins(a, s.data(), nullptr, s.size());
        }
        for (int c = 0; c < channelCount; ++c) {
            const auto& s = spectra[static_cast<size_t>(c)];
            auto& sums = powerSums[static_cast<size_t>(c)];
            for (size_t i = 0; i < s.size(); ++i) sums[i] += dbToPower(s[i]);
        }
        ++sumCount;

        VornMeters m{};
        engine_read_meters(engine, &m);
        if (std::max(m.rmsL, m.rmsR) > 0.001f) {
            std::array<float, 12> now{};
            analyser_chroma(analysers[mid].get(), now.data());
            const double b = std::exp(-(kPeriodMs / 1000.0) / 20.0);
            for (size_t i = 0; i < 12; ++i)
                chroma[i] = static_cast<float>(b * chroma[i] + (1.0 - b) * now[i]);
            heardSeconds += kPeriodMs / 1000.0;
        }
        requestCaptureTick();
    }

    if (tickCount % kSweepTicks == 0) {
        // The publishers own the readings folder.
        const auto live = getLiveFolder();
        const int64_t now = juce::Time::currentTimeMillis();
        if (leftOverSweepDue(live, now)) {
            removeLeftOverTemporaries(live, now);
            removeDeadReadingsFiles(live, now);
        }
    }

    const int32_t before = tickCount++;
    if (before % 2 == 1) pollRequests();
    if (tickCount % 4 == 0) writeReadings();
}

juce::var ReadingsPublisher::buildReadings() {
    const AnalysisEngine* engine = owner.getEngine();
    VornMeters m{};
    engine_read_meters(engine, &m);
    const auto transport = owner.hostTransport.load();
    const juce::String instanceName = InstanceRegistry::instance().slotName(owner.registrySlot);

    juce::var root;
    auto* o = newObject(root);
    o->setProperty("format", 1);
    o->setProperty("version", kVersion);
    o->setProperty("id", id);
    o->setProperty("instance", instanceName);
    o->setProperty("updated", juce::Time::currentTimeMillis());
    o->setProperty("sampleRate", analyserRate);

    {
        juce::var t;
        auto* to = newObject(t);
        const int32_t n = std::max<int32_t>(1, transport.sigNum);
        const int32_t d = std::max<int32_t>(1, transport.sigDen);
        const double ppq = finiteOr(transport.ppq, 0.0);
        const double barLength = 4.0 * n / d;
        // Clamped in double: a huge position must not overflow the integer.
        const double bar = std::clamp(std::floor(ppq / std::max(barLength, 0.001)) + 1.0,
                                      static_cast<double>(std::numeric_limits<int32_t>::min()),
                                      static_cast<double>(std::numeric_limits<int32_t>::max()));
        to->setProperty("playing", transport.playing);
        to->setProperty("bpm", finiteOr(transport.bpm, 0.0));
        to->setProperty("ppq", ppq);
        to->setProperty("bar", static_cast<int>(bar));
        to->setProperty("sigNum", static_cast<int>(n));
        to->setProperty("sigDen", static_cast<int>(d));
        o->setProperty("transport", t);
    }

    {
        juce::var mv;
        auto* mo = newObject(mv);
        mo->setProperty("rmsDb", makeStereoDb(m.rmsL, m.rmsR));
        mo->setProperty("peakDb", makeStereoDb(m.peakL, m.peakR));
        mo->setProperty("truePeakDb", makeStereoDb(m.truePeakL, m.truePeakR));
        mo->setProperty("maxTruePeakDb", gainToDb(m.maxTruePeak));
        mo->setProperty("clips", finiteOr(m.clips, 0.0));
        mo->setProperty("correlation", finiteOr(m.corr, 0.0));
        const double p = std::max(m.peakL, m.peakR), r = std::max(m.rmsL, m.rmsR);
        mo->setProperty("crestDb", p > 1e-9 && r > 1e-9 ? finiteOr(20.0 * std::log10(p / r), 0.0) : 0.0);
        juce::var lv;
        auto* lo = newObject(lv);
        lo->setProperty("momentary", finiteOr(m.lufsM, -140.0));
        lo->setProperty("short", finiteOr(m.lufsS, -140.0));
        lo->setProperty("integrated", finiteOr(m.lufsI, -140.0));
        lo->setProperty("range", finiteOr(m.lra, 0.0));
        lo->setProperty("maxMomentary", finiteOr(m.maxM, -140.0));
        lo->setProperty("maxShort", finiteOr(m.maxS, -140.0));
        mo->setProperty("lufs", lv);
        juce::var hv;
        auto* ho = newObject(hv);
        ho->setProperty("crest3k", finiteOr(m.harshCrest[0], 0.0));
        ho->setProperty("crest7k", finiteOr(m.harshCrest[1], 0.0));
        ho->setProperty("level3k", finiteOr(m.harshLevel[0], -140.0));
        ho->setProperty("level7k", finiteOr(m.harshLevel[1], -140.0));
        mo->setProperty("harsh", hv);
        o->setProperty("meters", mv);
    }

    // The averaged spectra of the second, in the order mid, left, right,
    // side; the sums start again from zero.
    for (int c = 0; c < channelCount; ++c)
        averagedSpectrumDb(powerSums[static_cast<size_t>(c)], sumCount, averaged[static_cast<size_t>(c)]);
    const int32_t counted = sumCount;
    sumCount = 0;
    auto band = [&](int c, double lo, double hi) {
        return bandPowerDb(averaged[static_cast<size_t>(c)], counted, analyserRate, lo, hi);
    };

    {
        juce::Array<juce::var> bands;
        for (const auto& b : kBands) {
            juce::var v;
            auto* bo = newObject(v);
            bo->setProperty("name", b.name);
            bo->setProperty("lo", b.lo);
            bo->setProperty("hi", b.hi);
            bo->setProperty("db", band(mid, b.lo, b.hi));
            bands.add(v);
        }
        o->setProperty("bands", bands);
    }
    {
        juce::Array<juce::var> thirds;
        // The nominal centres make some neighbouring thirds overlap (1000 Hz
        // ends at 1122.5 Hz, 1250 Hz starts at 1113.6 Hz): a third starts
        // where the one below ends, so that no bin counts in two.
        double below = 0.0;
        for (const double f : kThirdCentres) {
            const double lo = std::max(f / kThirdStep, below), hi = f * kThirdStep;
            below = hi;
            juce::var v;
            auto* t = newObject(v);
            t->setProperty("hz", f);
            t->setProperty("db", band(mid, lo, hi));
            t->setProperty("l", band(left, lo, hi));
            t->setProperty("r", band(right, lo, hi));
            t->setProperty("s", band(side, lo, hi));
            thirds.add(v);
        }
        o->setProperty("thirds", thirds);
    }
    {
        juce::Array<juce::var> trouble;
        for (const double f : kTroubleCentres) {
            juce::var v;
            auto* t = newObject(v);
            t->setProperty("hz", f);
            t->setProperty("db", band(mid, f / kThirdStep, f * kThirdStep));
            trouble.add(v);
        }
        o->setProperty("trouble", trouble);
    }
    {
        juce::Array<juce::var> dynamics;
        std::array<BandDynamics, ENGINE_DYNAMICS_BANDS> d{};
        if (analyserRate > 0.0 && std::max(m.rmsL, m.rmsR) > 1e-5f &&
            engine_dynamics(engine, static_cast<size_t>(analyserRate), d.data(), d.size()) == d.size()) {
            for (size_t i = 0; i < d.size(); ++i) {
                juce::var v;
                auto* t = newObject(v);
                t->setProperty("name", kBands[i].name);
                t->setProperty("transientDb", finiteOr(d[i].transientDb, 0.0));
                t->setProperty("correlation", finiteOr(d[i].correlation, 1.0));
                t->setProperty("midDb", finiteOr(d[i].midDb, -140.0));
                t->setProperty("sideDb", finiteOr(d[i].sideDb, -140.0));
                dynamics.add(v);
            }
        }
        o->setProperty("dynamics", dynamics);
    }
    o->setProperty("capture", makeCaptureStatus());

    {
        double sum = 0.0;
        for (const float c : chroma) sum += static_cast<double>(c);
        std::array<float, 12> c{};
        if (sum > 1e-9)
            for (size_t i = 0; i < 12; ++i) c[i] = static_cast<float>(chroma[i] / sum);
        juce::var kv;
        auto* ko = newObject(kv);
        if (sum > 1e-6 && heardSeconds >= 2.0) {
            float best = 0.0f, margin = 0.0f;
            int32_t runnerUp = 0;
            const auto k = static_cast<int32_t>(analyser_estimate_key(c.data(), &best, &margin, &runnerUp) % 24);
            ko->setProperty("key", k % 12);
            ko->setProperty("minor", k > 11);
            ko->setProperty("name", keyName(k));
            ko->setProperty("runnerUp", keyName(runnerUp));
            ko->setProperty("correlation", finiteOr(best, 0.0));
            ko->setProperty("margin", finiteOr(margin, 0.0));
        }
        ko->setProperty("heardSeconds", heardSeconds);
        juce::Array<juce::var> values;
        for (const float x : c) values.add(finiteOr(x, 0.0));
        ko->setProperty("chroma", values);
        o->setProperty("key", kv);
    }
    return root;
}

void ReadingsPublisher::writeReadings() {
    // A failed write is tried again with new data a second later; a readings
    // folder that is a link is not written through.
    const auto text = toJsonText(buildReadings());
    if (isUsableFolder(getLiveFolder())) writeTextAtomically(readingsFile, text);
}

}  // namespace orvelline
