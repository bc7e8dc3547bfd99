// The info, view-settings, peer, reference, name and reset natives, called
// through the native-function table the editor registers (no web view): the
// argument cases of every function, the clamps, the replies' key order and
// value kinds, the peer cache and the reference choice in the processor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "editor/DebugNatives.h"
#include "editor/ViewNatives.h"
#include "processor/InstanceRegistry.h"
#include "processor_support.h"
#include "tests/support/var_helpers.h"

namespace {

using orvtest::object;
using orvtest::keysOf;

using orvelline::AnalyserSettings;
using orvelline::ScopeSettings;

juce::var array(std::initializer_list<juce::var> items) {
    juce::Array<juce::var> a;
    for (const auto& v : items) a.add(v);
    return a;
}

enum class Kind { Int, Double, Bool, String, Array, Object };

bool isKind(const juce::var& v, Kind kind) {
    switch (kind) {
        case Kind::Int: return v.isInt();
        case Kind::Double: return v.isDouble();
        case Kind::Bool: return v.isBool();
        case Kind::String: return v.isString();
        case Kind::Array: return v.isArray();
        case Kind::Object: return v.isObject();
    }
    return false;
}

void expectShape(const juce::var& reply, const std::vector<std::pair<std::string, Kind>>& shape) {
    std::vector<std::string> expected;
    for (const auto& [k, kind] : shape) expected.push_back(k);
    ASSERT_EQ(keysOf(reply), expected);
    for (const auto& [k, kind] : shape) EXPECT_TRUE(isKind(reply[juce::Identifier(k)], kind)) << k;
}

// One editor's worth of view state around a processor, its natives reached
// through the options' table as the editor registers it.
struct Natives {
    OrvellineAudioProcessor& processor;
    ScopeSettings scope;
    AnalyserSettings analyser;
    bool tracesDue = false;
    orvelline::PeerList peers;
    std::vector<juce::String> trace;
    orvelline::ViewNatives natives{processor, scope, analyser, tracesDue, peers,
                                   [this](const juce::String& t) { trace.push_back(t); }};
    juce::WebBrowserComponent::Options options = orvelline::withNativeFunctions(
        {}, natives, [](const orvelline::NativeFunctionEntry& e) -> juce::WebBrowserComponent::NativeFunction {
            return [answer = orvelline::notInThisBuild(e)](const auto&, auto completion) { completion(answer); };
        });

    explicit Natives(OrvellineAudioProcessor& p) : processor(p) {}

    juce::var call(const char* name, const juce::Array<juce::var>& args = {}) {
        const auto& table = options.getNativeFunctions();
        const auto it = table.find(juce::Identifier(name));
        EXPECT_NE(it, table.end()) << name;
        if (it == table.end()) return {};
        int answers = 0;
        juce::var reply;
        it->second(args, [&](juce::var r) {
            ++answers;
            reply = r;
        });
        EXPECT_EQ(answers, 1) << name << " answers exactly once";
        return reply;
    }
    juce::var call(const char* name, const juce::var& arg) { return call(name, juce::Array<juce::var>{arg}); }
};

struct ViewNativesTest : ::testing::Test {
    juce::ScopedJuceInitialiser_GUI juce;
};

// The argument forms that count as "no argument object".
std::vector<juce::Array<juce::var>> noObjectCases() {
    return {{}, {juce::var()}, {juce::var(3.5)}, {juce::var("windowMs")}, {array({1, 2})}};
}

TEST_F(ViewNativesTest, InfoDescribesTheProductAndWhereItRuns) {
    orvtest::Instance a;
    Natives n(*a.p);
    for (const auto& args : noObjectCases()) {
        const auto info = n.call("orvellineGetInfo", args);
        expectShape(info, {{"name", Kind::String},
                           {"company", Kind::String},
                           {"version", Kind::String},
                           {"format", Kind::String},
                           {"host", Kind::String}});
        EXPECT_EQ(info["name"].toString(), "Orvelline");
        EXPECT_EQ(info["company"].toString(), "VornLabs");
        EXPECT_EQ(info["version"].toString(), "0.17.0");
        EXPECT_EQ(info["format"].toString(), juce::AudioProcessor::getWrapperTypeDescription(a.p->wrapperType));
        EXPECT_EQ(info["host"].toString(), "Unknown");
    }
}

TEST_F(ViewNativesTest, ScopeSettingsAreConvertedClampedAndEchoed) {
    orvtest::Instance a;
    Natives n(*a.p);
    const std::vector<std::pair<std::string, Kind>> shape = {{"windowMs", Kind::Int},    {"trigger", Kind::Bool},
                                                             {"windowBeats", Kind::Double}, {"windowBars", Kind::Double},
                                                             {"anchorBeat", Kind::Int},  {"maxWindowMs", Kind::Int}};
    // No object: the defaults, unchanged.
    for (const auto& args : noObjectCases()) {
        const auto r = n.call("orvellineSetScope", args);
        expectShape(r, shape);
        EXPECT_EQ(int(r["windowMs"]), 100);
        EXPECT_TRUE(bool(r["trigger"]));
        EXPECT_EQ(double(r["windowBeats"]), 0.0);
        EXPECT_EQ(double(r["windowBars"]), 0.0);
        EXPECT_EQ(int(r["anchorBeat"]), 1);
        EXPECT_EQ(int(r["maxWindowMs"]), 5461);
    }

    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* key;
        juce::var sent;
        double stored;
    };
    const Case cases[] = {
        {"windowMs", 2, 5},           {"windowMs", 99999, 5000},   {"windowMs", 250, 250},
        {"windowMs", 1e10, 5000},     {"windowMs", 1e300, 5000},   {"windowMs", -1e300, 5},
        {"windowMs", inf, 5000},      {"windowMs", 77.9, 77},      {"windowMs", "250", 250},
        {"windowMs", "abc", 5},       {"windowMs", true, 5},       {"windowMs", juce::var(), 5},
        {"windowMs", juce::int64(1) << 40, 5000},
        {"anchorBeat", 0, 1},         {"anchorBeat", 17, 16},      {"anchorBeat", 1e300, 16},
        {"anchorBeat", "3", 3},
        {"windowBeats", -3, 0},       {"windowBeats", 2.5, 2.5},   {"windowBeats", 1e300, 64},
        {"windowBeats", "7.25", 7.25}, {"windowBeats", "x", 0},
        {"windowBars", 20, 16},       {"windowBars", -1e300, 0},   {"windowBars", 0.5, 0.5},
        {"trigger", false, 0},        {"trigger", 0, 0},           {"trigger", 1, 1},
        {"trigger", "true", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " <- " + c.sent.toString().toStdString());
        // Back to the defaults first, so every case starts from the same place.
        n.call("orvellineSetScope", object({{"windowMs", 100}, {"trigger", true}, {"windowBeats", 0},
                                            {"windowBars", 0}, {"anchorBeat", 1}}));
        const auto r = n.call("orvellineSetScope", object({{c.key, c.sent}}));
        expectShape(r, shape);
        EXPECT_EQ(double(r[c.key]), c.stored);
        // The stored atomic and the reply agree; other keys are untouched.
        const auto now = n.scope.load();
        EXPECT_EQ(std::string(c.key) == "windowMs" ? now.windowMs : 100, int(r["windowMs"]));
        EXPECT_EQ(std::string(c.key) == "anchorBeat" ? now.anchorBeat : 1, int(r["anchorBeat"]));
    }
    // A method is not a present key.
    n.call("orvellineSetScope", object({{"windowMs", 300}}));
    auto* withMethod = new juce::DynamicObject();
    withMethod->setMethod("windowMs", [](const juce::var::NativeFunctionArgs&) { return juce::var(7); });
    EXPECT_EQ(int(n.call("orvellineSetScope", juce::var(withMethod))["windowMs"]), 300);
}

// The window follows the engine's rate: a rate the engine does not accept
// (NaN included) is its 48000 Hz.
TEST_F(ViewNativesTest, MaxWindowFollowsTheEnginesSampleRate) {
    orvtest::Instance a;
    Natives n(*a.p);
    const std::pair<double, int> rates[] = {{48000.0, 5461}, {96000.0, 2730}, {44100.0, 5944}, {2e6, 131},
                                            {500.0, 5461},   {0.0, 5461},     {std::nan(""), 5461}, {1e38, 5461}};
    for (const auto& [sr, ms] : rates) {
        a.p->setRateAndBufferSizeDetails(sr, 256);
        a.p->prepareToPlay(sr, 256);
        EXPECT_EQ(int(n.call("orvellineSetScope")["maxWindowMs"]), ms) << sr;
    }
}

TEST_F(ViewNativesTest, AnalyserSettingsAreConvertedClampedAndEchoed) {
    orvtest::Instance a;
    Natives n(*a.p);
    const std::vector<std::pair<std::string, Kind>> shape = {
        {"block", Kind::Int},  {"channel", Kind::Int},  {"refreshMs", Kind::Int}, {"avg", Kind::Int},
        {"maxMode", Kind::Int}, {"slope", Kind::Double}, {"smoothing", Kind::Double}, {"showRef", Kind::Bool}};

    for (const auto& args : noObjectCases()) {
        const auto r = n.call("orvellineSetAnalyser", args);
        expectShape(r, shape);
        EXPECT_EQ(int(r["block"]), 8192);
        EXPECT_EQ(int(r["channel"]), 2);
        EXPECT_EQ(int(r["refreshMs"]), 60);
        EXPECT_EQ(int(r["avg"]), 1);
        EXPECT_EQ(int(r["maxMode"]), 0);
        EXPECT_EQ(double(r["slope"]), 0.0);
        EXPECT_EQ(double(r["smoothing"]), 0.0);
        EXPECT_TRUE(bool(r["showRef"]));
        EXPECT_FALSE(n.tracesDue) << "only an argument object marks the snapshot traces due";
    }
    n.call("orvellineSetAnalyser", object({}));
    EXPECT_TRUE(n.tracesDue) << "an empty object still marks the snapshot traces due";

    struct Case {
        const char* key;
        juce::var sent;
        double stored;
    };
    const Case cases[] = {
        {"block", 100, 256},        {"block", 100000, 65536},   {"block", 1e10, 65536},
        {"block", 1e300, 65536},    {"block", -1e300, 256},     {"block", "4096", 4096},
        {"block", "abc", 256},      {"channel", -1, 0},         {"channel", 9, 3},
        {"channel", 1.9, 1},        {"refreshMs", 5, 16},       {"refreshMs", 1e10, 1000},
        {"avg", 0, 1},              {"avg", 65, 64},            {"maxMode", 7, 2},
        {"maxMode", 1e300, 2},      {"slope", -20, -12},        {"slope", 1e300, 12},
        {"slope", 2.5, 2.5},        {"slope", "x", 0},          {"smoothing", 3, 1},
        {"smoothing", -1, 0},       {"smoothing", 0.1, double(0.1f)},
        {"showRef", false, 0},      {"showRef", 0, 0},          {"showRef", "1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " <- " + c.sent.toString().toStdString());
        n.call("orvellineSetAnalyser", object({{"block", 8192}, {"channel", 2}, {"refreshMs", 60}, {"avg", 1},
                                               {"maxMode", 0}, {"slope", 0}, {"smoothing", 0}, {"showRef", true}}));
        const auto r = n.call("orvellineSetAnalyser", object({{c.key, c.sent}}));
        expectShape(r, shape);
        EXPECT_EQ(double(r[c.key]), c.stored);
    }
    EXPECT_EQ(n.analyser.block.load(), 8192);
    n.call("orvellineSetAnalyser", object({{"block", 1e300}, {"refreshMs", 5}, {"showPeers", false}, {"crowd", 0},
                                           {"space", false}}));
    EXPECT_EQ(n.analyser.block.load(), 65536);
    EXPECT_EQ(n.analyser.refreshMs.load(), 16);
    EXPECT_FALSE(n.analyser.showPeers.load());
    EXPECT_FALSE(n.analyser.crowd.load());
    EXPECT_FALSE(n.analyser.space.load());
}

TEST_F(ViewNativesTest, PeerFilterAndOverlayListsFollowTheValueSent) {
    orvtest::Instance a;
    Natives n(*a.p);
    auto& s = n.analyser;
    struct Case {
        juce::var sent;
        bool all;
        juce::StringArray names;
    };
    const Case cases[] = {
        {juce::var(), true, {}},
        {"Kick", true, {}},
        {42, true, {}},
        {array({}), false, {}},
        {array({"Kick"}), false, {"Kick"}},
        {array({"Kick", 3, "Bass"}), false, {"Kick", "3", "Bass"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.toString().toStdString());
        n.call("orvellineSetAnalyser", object({{"peerFilter", array({"old"})}, {"overlaySnapshots", array({"old"})}}));
        n.call("orvellineSetAnalyser", object({{"peerFilter", c.sent}, {"overlaySnapshots", c.sent}}));
        EXPECT_EQ(s.peerFilterAll, c.all);
        EXPECT_EQ(s.peerFilter, c.names);
        EXPECT_EQ(s.overlaySnapshots, c.names) << "an overlay value that is not an array leaves the list empty";
    }
    // Absent keys keep the lists.
    n.call("orvellineSetAnalyser", object({{"avg", 2}}));
    EXPECT_EQ(s.peerFilter, juce::StringArray({"Kick", "3", "Bass"}));
}

TEST_F(ViewNativesTest, ResetFlagsAreOneShotsThatFalseDoesNotCancel) {
    orvtest::Instance a;
    Natives n(*a.p);
    auto& s = n.analyser;
    n.call("orvellineSetAnalyser", object({{"reset", true}}));
    n.call("orvellineSetAnalyser", object({{"reset", false}, {"resetPeak", false}}));
    EXPECT_TRUE(s.reset.load()) << "false leaves the pending reset";
    EXPECT_FALSE(s.resetPeak.load());
    n.call("orvellineSetAnalyser", object({{"reset", true}}));
    EXPECT_TRUE(s.reset.exchange(false)) << "two resets before an event are one";
    EXPECT_FALSE(s.reset.load());
    n.call("orvellineSetAnalyser", object({{"resetPeak", 1}}));
    EXPECT_TRUE(s.resetPeak.exchange(false));
}

TEST_F(ViewNativesTest, ResetStatsRestartsTheMetersAndThePeakHoldButNotTheAverages) {
    orvtest::Instance a;
    Natives n(*a.p);
    // A clipping block raises the clip count and the true-peak maximum.
    a.process(-1, [](int, int64_t i) { return (i % 2) ? 1.5f : -1.5f; });
    VornMeters before{};
    engine_read_meters(a.p->getEngine(), &before);
    ASSERT_GT(before.clips, 0.0f);
    ASSERT_GT(before.maxTruePeak, 1.0f);

    for (const auto& args : noObjectCases()) {
        const auto r = n.call("orvellineResetStats", args);
        EXPECT_TRUE(r.isBool() && bool(r));
    }
    EXPECT_TRUE(n.analyser.resetPeak.load());
    EXPECT_FALSE(n.analyser.reset.load());
    a.process(-1);
    VornMeters after{};
    engine_read_meters(a.p->getEngine(), &after);
    EXPECT_EQ(after.clips, 0.0f);
    EXPECT_LT(after.maxTruePeak, 1e-3f);
}

// Three processors in one process.
struct PeersTest : ViewNativesTest {
    orvtest::Instance a, b, c;

    static void expectPeer(const juce::var& peer, const orvtest::Instance& who) {
        expectShape(peer, {{"id", Kind::Int}, {"name", Kind::String}, {"colour", Kind::String}});
        EXPECT_EQ(int(peer["id"]), who.number());
        EXPECT_EQ(peer["name"].toString(), who.name());
        EXPECT_EQ(peer["colour"].toString(),
                  "#" + juce::String::toHexString(int(orvtest::colourOfNumber(who.number()) & 0xFFFFFF))
                            .paddedLeft('0', 6)
                            .toUpperCase());
    }
};

TEST_F(PeersTest, GetPeersListsTheOthersByNumberWithThisInstanceAsSelf) {
    Natives n(*b.p);
    for (const auto& args : noObjectCases()) {
        const auto info = n.call("orvellineGetPeers", args);
        expectShape(info, {{"peers", Kind::Array}, {"refPeer", Kind::String}, {"self", Kind::Object}});
        const auto* peers = info["peers"].getArray();
        ASSERT_EQ(peers->size(), 2);
        expectPeer((*peers)[0], a);
        expectPeer((*peers)[1], c);
        expectPeer(info["self"], b);
        EXPECT_EQ(info["refPeer"].toString(), "");
    }
    // Upper-case hexadecimal, "#" and six digits.
    EXPECT_EQ(orvelline::colourText(0xFFD247BF), "#D247BF");
    EXPECT_EQ(orvelline::colourText(0xFF0000AB), "#0000AB");
    // The spectrum event's form has no self.
    EXPECT_EQ(keysOf(n.natives.makePeersVar(false)), (std::vector<std::string>{"peers", "refPeer"}));
}

TEST_F(PeersTest, TheCacheIsRebuiltOnlyWhenTheRegistryGenerationMoves) {
    Natives n(*a.p);
    n.natives.refreshPeers();
    const auto* first = n.peers.cache.getArray();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->size(), 2);
    EXPECT_EQ(n.peers.generation, InstanceRegistry::instance().generation.load());

    n.natives.refreshPeers();
    EXPECT_EQ(n.peers.cache.getArray(), first) << "an unchanged registry keeps the cached array";

    c.p->setInstanceName("Snare");
    n.natives.refreshPeers();
    ASSERT_NE(n.peers.cache.getArray(), first);
    EXPECT_EQ((*n.peers.cache.getArray())[1]["name"].toString(), "Snare");

    // An instance that leaves is gone from the next refresh.
    const auto* before = n.peers.cache.getArray();
    c.p.reset();
    n.natives.refreshPeers();
    ASSERT_NE(n.peers.cache.getArray(), before);
    ASSERT_EQ(n.peers.cache.getArray()->size(), 1);
    expectPeer((*n.peers.cache.getArray())[0], b);
}

TEST_F(PeersTest, AnInstanceWithoutASlotIsGreyWithoutNameAndSeesTheOthers) {
    Natives n(*c.p);
    const int32_t slot = c.p->registrySlot;
    c.p->registrySlot = -1;
    const auto info = n.call("orvellineGetPeers");
    c.p->registrySlot = slot;
    expectShape(info["self"], {{"id", Kind::Int}, {"name", Kind::String}, {"colour", Kind::String}});
    EXPECT_EQ(int(info["self"]["id"]), 0);
    EXPECT_EQ(info["self"]["name"].toString(), "");
    EXPECT_EQ(info["self"]["colour"].toString(), "#808080");
    EXPECT_EQ(info["peers"].getArray()->size(), 3) << "without a slot of its own every used slot is another";
}

TEST_F(PeersTest, SetReferenceChoosesAPeerThatFeedsTheProcessor) {
    Natives n(*b.p);
    const auto peerName = a.name();
    // Blanks around the name are dropped; the processor resolves it at once.
    auto info = n.call("orvellineSetReference", object({{"peer", "  " + peerName + " "}}));
    expectShape(info, {{"peers", Kind::Array}, {"refPeer", Kind::String}, {"self", Kind::Object}});
    EXPECT_EQ(info["refPeer"].toString(), peerName);
    EXPECT_EQ(b.p->refPeer, peerName);
    EXPECT_EQ(b.p->peerSlot.load(), a.slot());

    // The next blocks take the peer's audio as their reference.
    for (int i = 0; i < 4; ++i) {
        a.process(-1, [](int, int64_t k) { return 0.25f * std::sin(0.01f * float(k)); });
        b.process(-1);
    }
    EXPECT_EQ(b.p->referenceSource.load(), 2);

    // Both keys: only the snapshot counts, and it replaces the peer.
    info = n.call("orvellineSetReference", object({{"snapshot", "Mix A"}, {"peer", peerName}}));
    EXPECT_EQ(b.p->refSnapshot, "Mix A");
    EXPECT_EQ(b.p->refPeer, "");
    EXPECT_EQ(info["refPeer"].toString(), "");
    b.process(-1);
    EXPECT_EQ(b.p->referenceSource.load(), 1) << "back to the sidechain";

    // A peer replaces the snapshot; an empty peer clears both.
    n.call("orvellineSetReference", object({{"peer", c.name()}}));
    EXPECT_EQ(b.p->refSnapshot, "");
    EXPECT_EQ(b.p->peerSlot.load(), c.slot());
    n.call("orvellineSetReference", object({{"snapshot", "Mix B"}}));
    info = n.call("orvellineSetReference", object({{"peer", "   "}}));
    EXPECT_EQ(b.p->refSnapshot, "");
    EXPECT_EQ(b.p->refPeer, "");
    EXPECT_EQ(b.p->peerSlot.load(), -1);

    // A name that matches nothing is stored all the same; no object changes nothing.
    info = n.call("orvellineSetReference", object({{"peer", "Nobody"}}));
    EXPECT_EQ(info["refPeer"].toString(), "Nobody");
    EXPECT_EQ(b.p->peerSlot.load(), -1);
    for (const auto& args : noObjectCases())
        EXPECT_EQ(n.call("orvellineSetReference", args)["refPeer"].toString(), "Nobody");
    n.call("orvellineSetReference", object({{"other", 1}}));
    EXPECT_EQ(b.p->refPeer, "Nobody");
}

TEST_F(PeersTest, SetNameRepliesTheRegistrysNameAndTracesTheNameAsSent) {
    Natives n(*b.p);
    c.p->setInstanceName("Kick");
    auto info = n.call("orvellineSetName", object({{"name", " Kick "}}));
    EXPECT_EQ(info["self"]["name"].toString(), "Kick 2");
    EXPECT_EQ(b.name(), "Kick 2");
    ASSERT_EQ(n.trace.size(), 1u);
    EXPECT_EQ(n.trace[0], "name ->  Kick ");
    // The other instances see it at their next refresh.
    Natives other(*a.p);
    other.natives.refreshPeers();
    EXPECT_EQ((*other.peers.cache.getArray())[0]["name"].toString(), "Kick 2");

    for (const auto& args : noObjectCases()) {
        info = n.call("orvellineSetName", args);
        EXPECT_EQ(info["self"]["name"].toString(), "Kick 2");
    }
    n.call("orvellineSetName", object({{"nom", "x"}}));
    EXPECT_EQ(n.trace.size(), 1u) << "no name, no trace line";
    info = n.call("orvellineSetName", object({{"name", "   "}}));
    EXPECT_EQ(info["self"]["name"].toString(), "Kick 2") << "blanks change nothing";
}

TEST(TraceLog, LineBreaksCannotForgeLinesAndTheLogKeeps600) {
    std::deque<juce::String> log;
    orvelline::addTrace(log, "name -> A\r\n12:00:00 forged\nline\r");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].containsAnyOf("\r\n"));
    EXPECT_TRUE(log[0].endsWith("name -> A  12:00:00 forged line "));
    EXPECT_EQ(log[0][2], ':');
    EXPECT_EQ(log[0][8], ' ');
    for (int i = 0; i < 700; ++i) orvelline::addTrace(log, juce::String(i));
    EXPECT_EQ(log.size(), 600u);
    EXPECT_TRUE(log.front().endsWith(" 100"));
    EXPECT_TRUE(log.back().endsWith(" 699"));
}

}  // namespace
