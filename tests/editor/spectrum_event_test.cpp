// The spectrum event and the key capture, called without a web view: the keys
// and their "only" rules for a table of settings, the analysers' rebuilds,
// the reference and overlay snapshots through a stand-in store, the other
// instances' traces, and the key capture's window, progress and result. The
// Python test (test_spectrum_event.py) decodes the spectra with numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "editor/SpectrumEvent.h"
#include "editor/ViewNatives.h"
#include "processor_support.h"
#include "support/alloc_guard.h"
#include "support/editor_side.h"
#include "tests/support/var_helpers.h"

namespace {

using orvtest::object;
using orvtest::keysOf;

using orvelline::SpectrumEvent;
using orvelline::SpectrumEventInputs;

// The number of float32 values a Base64 text holds.
size_t floatCount(const juce::var& text) {
    juce::MemoryOutputStream out;
    EXPECT_TRUE(juce::Base64::convertFromBase64(out, text.toString()));
    return out.getDataSize() / 4;
}

std::vector<float> floatsOf(const juce::var& text) {
    juce::MemoryOutputStream out;
    EXPECT_TRUE(juce::Base64::convertFromBase64(out, text.toString()));
    std::vector<float> v(out.getDataSize() / 4);
    std::memcpy(v.data(), out.getData(), v.size() * 4);
    return v;
}

// A processor (registered like any instance) with its editor-side settings,
// natives and spectrum event, fed with noise and, optionally, a reference.
struct InstanceHolder {
    orvtest::Instance inst;
    explicit InstanceHolder(bool sidechain)
        : inst(512, sidechain ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled()) {}
};

struct Rig : InstanceHolder, orvtest::EditorSide {
    double rate = 48000.0;
    uint32_t now = 1000;

    // With a sidechain the engine has a live reference (its ring B).
    explicit Rig(bool sidechain = false) : InstanceHolder(sidechain), EditorSide(*inst.p) {}

    void feed(int blocks, bool withReference = true) {
        juce::Random random(7);
        for (int b = 0; b < blocks; ++b) {
            inst.head.info = {};
            auto& buf = inst.buffer;
            for (int ch = 0; ch < buf.getNumChannels(); ++ch)
                for (int i = 0; i < buf.getNumSamples(); ++i)
                    buf.setSample(ch, i, ch < 2 || withReference ? random.nextFloat() * 0.5f - 0.25f : 0.0f);
            inst.p->processBlock(buf, inst.midi);
        }
    }
    juce::var event() {
        auto in = inputs(now);
        in.sampleRate = rate;
        now += 60;
        return spectrum.build(in);
    }
    void set(juce::var settings) { natives.setAnalyser({settings}); }
};

const std::vector<std::string> kAllKeys = {"bins",     "block",       "sampleRate",     "avg",        "peak",
                                           "ref",      "snapshot",    "chroma",         "peers",      "peerTraces",
                                           "snapshotTraces", "spaceBlock", "spaceL",    "spaceR",     "spaceRefL",
                                           "spaceRefR", "key"};

// The keys, in the event's order, must be the table's order with some left out.
void expectOrdered(const std::vector<std::string>& keys) {
    size_t at = 0;
    for (const auto& k : keys) {
        while (at < kAllKeys.size() && kAllKeys[at] != k) ++at;
        ASSERT_LT(at, kAllKeys.size()) << "key out of order or unknown: " << k;
    }
}

bool has(const juce::var& event, const char* key) { return event.getDynamicObject()->hasProperty(key); }

TEST(SpectrumEvent, KeysAndTheirOnlyRulesForATableOfSettings) {
    struct Case {
        const char* name;
        int maxMode;
        bool withReference, showRef, space, crowd;
        bool peak, ref, spaceRef;
    };
    const Case cases[] = {
        {"plain", 0, false, true, true, true, false, false, false},
        {"decaying peak", 1, false, true, true, true, true, false, false},
        {"max hold", 2, false, true, true, true, true, false, false},
        {"live reference shown", 0, true, true, true, true, false, true, true},
        {"live reference hidden", 0, true, false, true, true, false, false, false},
        {"no space", 0, true, true, false, true, false, true, false},
        {"space without crowd", 0, false, true, true, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(c.withReference);
        rig.feed(40);
        rig.set(object({{"maxMode", c.maxMode}, {"showRef", c.showRef}, {"space", c.space}, {"crowd", c.crowd}}));
        const auto e = rig.event();
        const auto keys = keysOf(e);
        expectOrdered(keys);
        EXPECT_EQ(has(e, "peak"), c.peak);
        EXPECT_EQ(has(e, "spaceL") && has(e, "spaceR") && has(e, "spaceBlock"), c.space);
        EXPECT_EQ(has(e, "spaceRefL") && has(e, "spaceRefR"), c.spaceRef);
        EXPECT_FALSE(has(e, "peerTraces"));  // odd event
        EXPECT_TRUE(has(e, "snapshotTraces"));  // due on the first event
        EXPECT_EQ(static_cast<int>(e["bins"]), 4097);
        EXPECT_EQ(static_cast<int>(e["block"]), 8192);
        EXPECT_EQ(static_cast<double>(e["sampleRate"]), 48000.0);
        EXPECT_EQ(floatCount(e["avg"]), 4097u);
        if (c.peak) EXPECT_EQ(floatCount(e["peak"]), 4097u);
        EXPECT_EQ(floatCount(e["ref"]), c.ref ? 4097u : 0u);
        if (c.space) {
            EXPECT_EQ(static_cast<int>(e["spaceBlock"]), 8192);
            EXPECT_EQ(floatCount(e["spaceL"]), 4097u);
        }
        EXPECT_EQ(e["chroma"].size(), 12);
        EXPECT_EQ(keysOf(e["peers"]), (std::vector<std::string>{"peers", "refPeer"}));
        EXPECT_EQ(keysOf(e["snapshot"]), (std::vector<std::string>{"list", "active", "wanted", "capturing", "name",
                                                                   "progress", "waiting", "source"}));
        EXPECT_EQ(keysOf(e["key"]), (std::vector<std::string>{"capturing", "progress", "valid", "index", "runnerUp",
                                                              "correlation", "margin", "chroma"}));
    }
}

TEST(SpectrumEvent, BlockAndRateChangesRebuildOnlyWhatTheyMust) {
    Rig rig(true);
    rig.feed(40);
    auto e = rig.event();
    ASSERT_EQ(static_cast<int>(e["bins"]), 4097);
    const auto* mainBefore = rig.spectrum.main();

    // A smaller block: main and reference rebuilt, the space analysers kept.
    rig.set(object({{"block", 4096}}));
    e = rig.event();
    EXPECT_EQ(static_cast<int>(e["bins"]), 2049);
    EXPECT_EQ(static_cast<int>(e["block"]), 4096);
    EXPECT_EQ(floatCount(e["avg"]), 2049u);
    EXPECT_EQ(floatCount(e["ref"]), 2049u);
    EXPECT_EQ(floatCount(e["spaceL"]), 4097u);
    EXPECT_EQ(floatCount(e["spaceRefR"]), 4097u);
    EXPECT_NE(rig.spectrum.main(), mainBefore);

    // A block that is no power of two: the event reports the analyser's real size.
    rig.set(object({{"block", 4097}}));
    e = rig.event();
    EXPECT_EQ(static_cast<int>(e["block"]), 8192);
    EXPECT_EQ(static_cast<int>(e["bins"]), 4097);

    // A rate below 1000 Hz counts as 1000 for every analyser.
    rig.rate = 500.0;
    e = rig.event();
    EXPECT_EQ(static_cast<double>(e["sampleRate"]), 1000.0);
    EXPECT_EQ(floatCount(e["spaceL"]), 4097u);
}

TEST(SpectrumEvent, BinsAreLabelledWithTheEnginesOwnRate) {
    // Host rates the engine refuses (it runs at 48 kHz then) and one it takes.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double host : {500.0, 3.0e6, nan, 96000.0}) {
        SCOPED_TRACE(host);
        Rig rig;
        rig.inst.p->setRateAndBufferSizeDetails(host, 512);
        rig.inst.p->prepareToPlay(host, 512);
        rig.feed(8);
        const double engineRate = engine_sample_rate(rig.inst.p->getEngine());
        ASSERT_EQ(engineRate, std::isnan(host) || host < 1000.0 || host > 2.0e6 ? 48000.0 : host);
        const auto first = rig.spectrum.build(rig.inputs(rig.now));
        const auto* analyser = rig.spectrum.main();
        const auto second = rig.spectrum.build(rig.inputs(rig.now + 60));
        EXPECT_EQ(static_cast<double>(first["sampleRate"]), engineRate);
        EXPECT_EQ(static_cast<double>(second["sampleRate"]), engineRate);
        EXPECT_EQ(rig.spectrum.main(), analyser) << "the analysers are made once for the rate";
    }
}

TEST(SpectrumEvent, BandsOfEmptyAndCoveredBands) {
    // 8192 points at 48 kHz: bins 5.86 Hz apart, a level rising 0.01 dB per bin.
    std::vector<float> bins(4097);
    for (size_t i = 0; i < bins.size(); ++i) bins[i] = -60.0f + 0.01f * float(i);
    float out[121];
    orvelline::binsToBands(bins.data(), bins.size(), 48000.0, 8192, out);
    const double binHz = 48000.0 / 8192.0;
    // Band 0 (20.0-21.2 Hz) holds no bin: read between the bins around its centre.
    const double c0 = 20.0 * std::exp2(0.5 / 12.0) / binHz;
    EXPECT_NEAR(out[0], -60.0 + 0.01 * c0, 1e-4);
    // Band 120 (from 20.0 kHz) is always interpolated.
    const double c120 = 20.0 * std::exp2(120.5 / 12.0) / binHz;
    EXPECT_NEAR(out[120], -60.0 + 0.01 * c120, 1e-3);
    // With the centre's bin k = 0 the band reads the floor.
    orvelline::binsToBands(bins.data(), 129, 48000.0, 256, out);
    EXPECT_EQ(out[0], -140.0f);
}

// A stand-in snapshot store: named fixtures, loads counted, a resampler that
// marks its output with the snapshot's level.
struct StandInStore : orvelline::SnapshotStore {
    std::map<juce::String, orvelline::SpectrumSnapshot> fixtures;
    std::map<juce::String, int> loads;
    juce::var listed{juce::Array<juce::var>()};

    bool load(const juce::String& name, orvelline::SpectrumSnapshot& out) override {
        ++loads[name];
        auto it = fixtures.find(name);
        if (it == fixtures.end()) return false;
        out = it->second;
        return true;
    }
    void resample(const std::vector<float>& source, double, int32_t, std::vector<float>& out, size_t count, double,
                  int32_t, float slope) override {
        out.assign(count, source.empty() ? -140.0f : source[0] + slope);
    }
    const juce::var& list() override { return listed; }

    static orvelline::SpectrumSnapshot fixture(const char* name, float level, bool withSpace) {
        orvelline::SpectrumSnapshot s;
        s.name = name;
        s.spectrum.assign(4097, level);
        if (withSpace) s.spaceL.assign(4097, level - 3.0f), s.spaceR.assign(4097, level - 6.0f);
        s.rms = 0.1, s.peak = 0.5;
        return s;
    }
};

TEST(SpectrumEvent, ReferenceAndOverlaySnapshotsThroughTheStore) {
    StandInStore store;
    store.fixtures["Mix A"] = StandInStore::fixture("Mix A", -30.0f, true);
    store.fixtures["Flat"] = StandInStore::fixture("Flat", -50.0f, false);
    Rig rig;
    rig.spectrum.setStore(&store);
    rig.feed(40);

    // A reference snapshot with space spectra: ref and spaceRef come from it.
    rig.inst.p->setReferenceSnapshot("Mix A");
    auto e = rig.event();
    EXPECT_EQ(floatsOf(e["ref"]), std::vector<float>(4097, -30.0f));
    EXPECT_EQ(floatsOf(e["spaceRefL"]), std::vector<float>(4097, -33.0f));
    EXPECT_EQ(e["snapshot"]["active"].toString(), "Mix A");
    EXPECT_EQ(e["snapshot"]["wanted"].toString(), "Mix A");
    EXPECT_TRUE(rig.spectrum.referenceInfo().loaded);
    EXPECT_EQ(store.loads["Mix A"], 1);

    // Loaded once per choice; a reload request loads it again.
    rig.event();
    EXPECT_EQ(store.loads["Mix A"], 1);
    rig.spectrum.reloadReference();
    rig.event();
    EXPECT_EQ(store.loads["Mix A"], 2);

    // Without space spectra there is no spaceRef; showRef off hides the snapshot.
    rig.inst.p->setReferenceSnapshot("Flat");
    e = rig.event();
    EXPECT_EQ(floatCount(e["ref"]), 4097u);
    EXPECT_FALSE(has(e, "spaceRefL"));
    rig.set(object({{"showRef", false}}));
    e = rig.event();
    EXPECT_EQ(e["ref"].toString(), "");

    // A name that does not load: nothing shown, nothing loaded.
    rig.set(object({{"showRef", true}}));
    rig.inst.p->setReferenceSnapshot("Missing");
    e = rig.event();
    EXPECT_EQ(e["ref"].toString(), "");
    EXPECT_FALSE(rig.spectrum.referenceInfo().loaded);
    EXPECT_EQ(e["snapshot"]["active"].toString(), "");

    // Overlay traces: due after every analyser call, else every 64th event;
    // only loaded ones appear, bands only with space spectra and crowd.
    rig.set(object({{"overlaySnapshots", juce::Array<juce::var>{"Flat", "Missing", "Mix A"}}}));
    e = rig.event();
    ASSERT_TRUE(has(e, "snapshotTraces"));
    const auto* traces = e["snapshotTraces"].getArray();
    ASSERT_EQ(traces->size(), 2);
    EXPECT_EQ((*traces)[0]["name"].toString(), "Flat");
    EXPECT_EQ(keysOf((*traces)[0]), (std::vector<std::string>{"name", "avg"}));
    EXPECT_EQ(keysOf((*traces)[1]), (std::vector<std::string>{"name", "avg", "bandsL", "bandsR"}));
    EXPECT_EQ(floatsOf((*traces)[0]["avg"]), std::vector<float>(4097, -50.0f));
    EXPECT_EQ(floatCount((*traces)[1]["bandsL"]), 121u);
    const int loadsOfMissing = store.loads["Missing"];

    int due = 0;
    for (int i = 0; i < 200; ++i) {
        e = rig.event();
        if (has(e, "snapshotTraces")) {
            ++due;
            EXPECT_EQ(rig.spectrum.eventCount() % 64, 0);
        }
    }
    EXPECT_EQ(due, 3);
    EXPECT_EQ(store.loads["Missing"], loadsOfMissing);  // a failed trace stays until its name goes
}

TEST(SpectrumEvent, PeerTracesOnEvenEventsFilteredAndDropped) {
    Rig a;
    auto b = std::make_unique<orvtest::Instance>(512);
    auto c = std::make_unique<orvtest::Instance>(512);
    a.feed(20);
    for (int i = 0; i < 40; ++i) {
        b->process(i * 512, [](int, int64_t t) { return 0.3f * std::sin(0.05f * float(t)); });
        c->process(i * 512, [](int, int64_t t) { return 0.3f * std::sin(0.11f * float(t)); });
    }
    const auto bName = b->name(), cName = c->name();

    auto e = a.event();
    EXPECT_FALSE(has(e, "peerTraces"));
    e = a.event();
    ASSERT_TRUE(has(e, "peerTraces"));
    const auto* traces = e["peerTraces"].getArray();
    ASSERT_EQ(traces->size(), 2);
    EXPECT_EQ((*traces)[0]["name"].toString(), bName);
    EXPECT_EQ(static_cast<int>((*traces)[0]["id"]), b->number());
    EXPECT_EQ(keysOf((*traces)[0]), (std::vector<std::string>{"id", "name", "colour", "bands", "bandsL", "bandsR"}));
    EXPECT_TRUE((*traces)[1]["colour"].toString().matchesWildcard("#??????", false));
    EXPECT_EQ(floatCount((*traces)[1]["bands"]), 121u);
    EXPECT_EQ(a.spectrum.peerTraceList().size(), 2u);
    EXPECT_GT(a.hostPeersMs, 0.0);

    // Bands lie on the analyser's real grid: a request of 4097 points runs at
    // 8192, and peer c's 840 Hz tone stays in its own band (64), not an octave off.
    a.set(object({{"block", 4097}}));
    a.event();
    e = a.event();
    const auto bands = floatsOf(e["peerTraces"][1]["bands"]);
    EXPECT_EQ(std::max_element(bands.begin(), bands.end()) - bands.begin(), 64);
    a.set(object({{"block", 8192}}));

    // Without crowd: bands only.
    a.set(object({{"crowd", false}}));
    a.event();
    e = a.event();
    EXPECT_EQ(keysOf(e["peerTraces"][0]), (std::vector<std::string>{"id", "name", "colour", "bands"}));

    // A filter naming nobody: an empty list; the filtered peers keep their traces.
    a.set(object({{"peerFilter", juce::Array<juce::var>{"Nobody"}}}));
    a.event();
    e = a.event();
    ASSERT_TRUE(has(e, "peerTraces"));
    EXPECT_EQ(e["peerTraces"].size(), 0);
    EXPECT_EQ(a.spectrum.peerTraceList().size(), 2u);

    // A departed peer's trace goes.
    a.set(object({{"peerFilter", juce::Array<juce::var>{bName, cName}}}));
    c.reset();
    a.event();
    e = a.event();
    ASSERT_EQ(e["peerTraces"].size(), 1);
    EXPECT_EQ(e["peerTraces"][0]["name"].toString(), bName);
    ASSERT_EQ(a.spectrum.peerTraceList().size(), 1u);

    // A rate change rebuilds the peer's analyser too.
    const auto* before = a.spectrum.peerTraceList()[0].analyser.get();
    a.rate = 96000.0;
    a.event();
    a.event();
    EXPECT_NE(a.spectrum.peerTraceList()[0].analyser.get(), before);
    EXPECT_EQ(a.spectrum.peerTraceList()[0].rate, 96000.0);

    // showPeers off: no traces at all.
    a.set(object({{"showPeers", false}}));
    a.event();
    EXPECT_FALSE(has(a.event(), "peerTraces"));
}

TEST(EventWriters, ASteadyTickWritesBothEventsWithoutAllocating) {
    if (!orvtest::allocGuardAvailable()) GTEST_SKIP() << "the allocator cannot be wrapped in this build";
    Rig rig(true);
    rig.feed(40);
    rig.key.request({});
    orvelline::MetersEventInputs meters;
    meters.engine = rig.inst.p->getEngine();
    meters.refActive = true;
    meters.sampleRate = 48000.0;
    meters.refPeer = "Bass";
    meters.scope.windowMs = 1000;
    std::vector<float> scope(1024), wave(2400), waveRef(2400);
    orvelline::JsonEventWriter metersWriter, spectrumWriter;
    // As the editor's: repeated arrays go as marks, with whole events between.
    metersWriter.markRepeats(30);
    spectrumWriter.markRepeats(16);
    orvelline::SpectrumRepeats repeats;
    rig.natives.refreshPeers();
    auto tick = [&](uint32_t now) {
        engine_read_meters(meters.engine, &meters.meters);
        metersWriter.begin("orvellineMeters");
        orvelline::writeMetersEvent(meters, {scope.data(), wave.data(), waveRef.data()}, metersWriter);
        metersWriter.end();
        const auto in = rig.inputs(now, 1);
        spectrumWriter.begin("orvellineSpectrum");
        rig.spectrum.write(in, spectrumWriter);
        spectrumWriter.end();
        repeats.repeats(spectrumWriter);
    };
    for (uint32_t t = 0; t < 4; ++t) tick(1000 + 60 * t);  // buffers and analysers grow once
    size_t allocations = 0;
    {
        orvtest::AllocGuard guard;
        for (uint32_t t = 4; t < 70; ++t) tick(1000 + 60 * t);  // peer and overlay steps included
        allocations = guard.allocations();
    }
    EXPECT_EQ(allocations, 0u);
    // The audio stood still: the last events marked their arrays; whole ones
    // carry them.
    EXPECT_LT(metersWriter.size(), 4000u);
    metersWriter.forgetRepeats();
    spectrumWriter.forgetRepeats();
    tick(1000 + 60 * 70);
    EXPECT_GT(metersWriter.size(), 20000u);
    EXPECT_GT(spectrumWriter.size(), 100000u);
}

// Repeat marks: which arrays of a sequence of events go whole and which as
// "=", read back through the framework's own JSON parser.
TEST(EventWriters, RepeatedArraysGoAsMarks) {
    const float a[3] = {1.0f, -0.5f, 0.25f}, b[3] = {1.0f, -0.5f, 0.5f}, nan3[3] = {NAN, NAN, NAN};
    struct Step {
        const char* what;
        const float* wave;  // nullptr: an empty array
        const char* expectWave;  // "=" for the mark, "whole", or "" for an empty text
        const char* expectNested;
        int forget = 0;  // forgetRepeats before the event
    };
    const Step steps[] = {
        {"the first event after markRepeats", a, "whole", "whole"},
        {"the same bytes again", a, "=", "whole"},
        {"and again", a, "=", "whole"},
        {"one value changed", b, "whole", "whole"},
        {"an empty array is never a mark", nullptr, "", "whole"},
        {"after an empty one: the same as the last whole one", b, "=", "whole"},
        {"forgotten for two events", b, "whole", "whole", 2},
        {"the second of them", b, "whole", "whole"},
        {"marks again", b, "=", "whole"},
        {"not-a-number bytes repeat like any others", nan3, "whole", "whole"},
        {"", nan3, "=", "whole"},
        {"every fourth event is whole", nan3, "whole", "whole"},
        {"", nan3, "=", "whole"},
    };
    orvelline::JsonEventWriter w;
    w.markRepeats(4);
    int index = 0;
    for (const auto& step : steps) {
        if (step.forget > 0) w.forgetRepeats(step.forget);
        w.begin("orvellineMeters");
        w.object(nullptr);
        w.floats("wave", step.wave, step.wave != nullptr ? 3 : 0);
        w.array("traces");
        w.object(nullptr);
        w.floats("wave", a, 3);  // inside arrays: always whole
        w.endObject();
        w.endArray();
        w.floats("scope", a, 1);  // another key keeps its own memory
        w.endObject();
        w.end();
        const auto event = juce::JSON::parse(w.json());
        const auto wave = event["wave"].toString();
        const auto nested = event["traces"][0]["wave"].toString();
        const juce::String what = juce::String(index++) + " " + step.what;
        if (juce::String(step.expectWave) == "whole")
            EXPECT_EQ(wave, orvelline::floatsToBase64(step.wave, 3)) << what;
        else
            EXPECT_EQ(wave, juce::String(step.expectWave)) << what;
        EXPECT_EQ(nested, orvelline::floatsToBase64(a, 3)) << what;
        EXPECT_TRUE(event["scope"].toString() == orvelline::floatsToBase64(a, 1) || event["scope"] == "=") << what;
    }

    // Without markRepeats (the tests' and tools' writers) nothing is marked.
    orvelline::JsonEventWriter plain;
    for (int i = 0; i < 3; ++i) {
        plain.begin("orvellineMeters");
        plain.object(nullptr);
        plain.floats("wave", a, 3);
        plain.endObject();
        plain.end();
        EXPECT_EQ(juce::JSON::parse(plain.json())["wave"].toString(), orvelline::floatsToBase64(a, 3));
    }
}

// Which spectrum events would change nothing on the page and are not sent.
TEST(EventWriters, SpectrumEventsThatChangeNothingAreNotSent) {
    const float a[2] = {-140.0f, -60.0f}, b[2] = {-140.0f, -61.0f};
    struct Step {
        const char* what;
        const float* avg;
        int traces;  // -1 none, 0 an empty list, 1 one trace
        double progress;
        bool sent;
        bool forget = false;  // the one before was not delivered
        bool whole = false;   // the writer sends this one whole
    };
    const Step steps[] = {
        {"the first event (whole)", a, -1, 0, true},
        {"the first marked one differs from the whole one", a, 0, 0, true},
        {"the same again", a, 0, 0, false},
        {"the same without the empty list", a, -1, 0, false},
        {"and with it", a, 0, 0, false},
        {"a changed figure", a, -1, 0.5, true},
        {"a changed array", b, -1, 0.5, true},
        {"back to the earlier array", a, -1, 0.5, true},
        {"a trace comes", a, 1, 0.5, true},
        {"without the list: another text, so it goes", a, -1, 0.5, true},
        {"the trace goes: the empty list must go", a, 0, 0.5, true},
        {"now the empty list changes nothing", a, -1, 0.5, false},
        {"after an event that was not delivered", a, -1, 0.5, true, true},
        {"the same again", a, -1, 0.5, false},
        {"a whole event always goes", a, -1, 0.5, true, false, true},
        {"and the marked one after it", a, -1, 0.5, true},
    };
    orvelline::JsonEventWriter w;
    w.markRepeats(1000);
    orvelline::SpectrumRepeats repeats;
    int index = 0;
    for (const auto& step : steps) {
        if (step.forget) repeats.forget();
        if (step.whole) w.forgetRepeats();
        w.begin("orvellineSpectrum");
        w.object(nullptr);
        w.floats("avg", step.avg, 2);
        w.number("progress", step.progress);
        if (step.traces >= 0) {
            w.array("peerTraces");
            if (step.traces > 0) {
                w.object(nullptr);
                w.text("name", "Kick");
                w.endObject();
            }
            w.endArray();
        }
        w.number("spaceBlock", 8192);
        w.endObject();
        w.end();
        EXPECT_EQ(!repeats.repeats(w), step.sent) << index << " " << step.what;
        ++index;
    }
}

// ---------------------------------------------------------------------------
// Key capture

juce::var keyOf(const orvelline::KeyCapture& k, uint32_t now) {
    orvelline::VarEventWriter w;
    w.begin("key");
    k.write(w, nullptr, now);
    return w.get();
}

TEST(KeyCapture, WindowFromSeconds) {
    struct Case {
        juce::var seconds;
        int windowMs;
    };
    const Case cases[] = {{1, 2000}, {7.5, 7500}, {120, 60000}, {1e7, 60000}, {-3, 2000},
                          {std::nan(""), 2000}, {1e300, 60000}, {30, 30000}};
    for (const auto& c : cases) {
        orvelline::KeyCapture k;
        EXPECT_EQ(k.request({object({{"seconds", c.seconds}})}), juce::var(true));
        EXPECT_EQ(k.windowMs(), c.windowMs) << c.seconds.toString();
        // A request without seconds keeps the window.
        k.request({object({})});
        k.request({});
        EXPECT_EQ(k.windowMs(), c.windowMs);
    }
}

TEST(KeyCapture, ProgressRestartAndResult) {
    orvelline::KeyCapture k;
    const auto before = keyOf(k, 0);
    EXPECT_FALSE(static_cast<bool>(before["valid"]));
    EXPECT_EQ(before["chroma"].size(), 12);

    // C, E and G: C major.
    float chord[12] = {};
    chord[0] = chord[4] = chord[7] = 1.0f / 3.0f;
    float other[12] = {};
    other[1] = 1.0f;

    k.request({object({{"seconds", 2}})});
    EXPECT_EQ(static_cast<double>(keyOf(k, 100)["progress"]), 0.0);  // not started before a tick
    k.tick(100, other);
    EXPECT_TRUE(k.isCapturing());
    k.tick(600, other);
    EXPECT_DOUBLE_EQ(static_cast<double>(keyOf(k, 1100)["progress"]), 0.5);

    // A new request restarts: the sums so far are gone.
    k.request({});
    for (uint32_t t = 2000; t < 4000; t += 60) {
        k.tick(t, chord);
        EXPECT_TRUE(k.isCapturing());
        const double p = keyOf(k, t)["progress"];
        EXPECT_GE(p, 0.0);
        EXPECT_LT(p, 1.0);
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(keyOf(k, 4000)["progress"]), 1.0);
    k.tick(4000, chord);
    EXPECT_FALSE(k.isCapturing());
    const auto r = keyOf(k, 4000);
    EXPECT_TRUE(static_cast<bool>(r["valid"]));
    EXPECT_EQ(static_cast<int>(r["index"]), 0);
    EXPECT_EQ(static_cast<double>(r["progress"]), 0.0);
    EXPECT_NEAR(static_cast<double>(r["chroma"][0]), 1.0 / 3.0, 1e-6);
    EXPECT_EQ(static_cast<double>(r["chroma"][1]), 0.0);

    // Silence: valid false and twelve zeros.
    const float silence[12] = {};
    k.request({});
    k.tick(5000, silence);
    k.tick(7000, silence);
    const auto s = keyOf(k, 7000);
    EXPECT_FALSE(static_cast<bool>(s["valid"]));
    for (int i = 0; i < 12; ++i) EXPECT_EQ(static_cast<double>(s["chroma"][i]), 0.0);
}

}  // namespace
