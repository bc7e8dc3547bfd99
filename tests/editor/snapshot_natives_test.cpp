// The snapshot natives and the in-editor capture, called through the
// native-function table (no web view) with a scripted Live and clock; and the
// files native's replies. The product folder lies in a temporary HOME.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "editor/FilesNative.h"
#include "editor/NativeFunctions.h"
#include "editor/SnapshotNatives.h"
#include "live/scripted_peer.h"
#include "processor_support.h"
#include "readings/ProductFiles.h"
#include "readings/SnapshotStore.h"
#include "support/editor_side.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/var_helpers.h"

namespace {

using orvtest::object;
using orvtest::keysOf;

using orvelline::SnapshotNatives;

using TempHome = orvtest::TemporaryHome;

// What the scripted Live was sent, and what it answers.
struct FakeLive {
    struct Sent {
        juce::String type;
        juce::var params;
    };
    std::vector<Sent> sent;
    LiveBridge::Result answer;
    orvelline::LiveSend sender() {
        return [this](const juce::String& type, const juce::var& params, LiveBridge::Callback cb, int) {
            sent.push_back({type, params});
            if (cb) cb(answer);
        };
    }
    std::vector<std::string> types() const {
        std::vector<std::string> t;
        for (const auto& s : sent) t.push_back(s.type.toStdString());
        return t;
    }
};

struct Rig {
    TempHome home;
    orvtest::Instance inst{512, juce::AudioChannelSet::disabled()};
    orvtest::EditorSide side{*inst.p};
    FakeLive live;
    uint32_t now = 1000;
    SnapshotNatives natives{*inst.p, side.spectrum, live.sender(), [this] { return now; }};
    juce::Random random{3};

    Rig() { side.spectrum.setStore(&natives); }
    ~Rig() { side.spectrum.setStore(nullptr); }

    // Blocks of noise at a level, with the play head at ppq (stopped when < 0).
    void feed(int blocks, float level = 0.25f, double ppq = -1.0) {
        for (int b = 0; b < blocks; ++b) {
            inst.head.info = {};
            inst.head.info.setIsPlaying(ppq >= 0.0);
            inst.head.info.setPpqPosition(std::max(ppq, 0.0));
            inst.head.info.setBpm(120.0);
            inst.head.info.setTimeSignature(juce::AudioPlayHead::TimeSignature{4, 4});
            auto& buf = inst.buffer;
            for (int ch = 0; ch < buf.getNumChannels(); ++ch)
                for (int i = 0; i < buf.getNumSamples(); ++i)
                    buf.setSample(ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
            inst.p->processBlock(buf, inst.midi);
        }
    }
    // One spectrum event 60 ms later (the capture's tick runs inside it).
    juce::var event() {
        now += 60;
        auto in = side.inputs(now);
        in.sampleRate = 48000.0;
        return side.spectrum.build(in);
    }
    // A native through the table, its reply.
    juce::var call(const char* name, juce::var arg = {}) {
        juce::var reply = "no reply";
        juce::Array<juce::var> args;
        if (!arg.isVoid()) args.add(arg);
        auto fn = natives.find(name);
        EXPECT_TRUE(static_cast<bool>(fn)) << name;
        if (fn) fn(args, [&](const juce::var& r) { reply = r; });
        return reply;
    }
    juce::var status() { return natives.makeSnapshotsStatus(); }
};

TEST(SnapshotNatives, TableHoldsTheFiveAndOnlyThem) {
    Rig rig;
    int found = 0;
    for (const auto& e : orvelline::nativeFunctionTable) found += rig.natives.find(e.name) ? 1 : 0;
    EXPECT_EQ(found, 5);
}

TEST(SnapshotNatives, SecondsFromThePageClampedInDouble) {
    Rig rig;
    const struct {
        juce::var seconds;  // void: key absent
        int32_t ms;
        const char* source;
    } cases[] = {{1, 2000, "2 s of what was playing"},       {300, 120000, "120 s of what was playing"},
                 {7.6, 7600, "8 s of what was playing"},      {juce::var(), 10000, "10 s of what was playing"},
                 {1e10, 120000, "120 s of what was playing"}, {-5, 2000, "2 s of what was playing"},
                 {"ten", 2000, "2 s of what was playing"}};
    for (const auto& c : cases) {
        auto arg = object({{"name", "  Len  "}});
        if (!c.seconds.isVoid()) arg.getDynamicObject()->setProperty("seconds", c.seconds);
        EXPECT_EQ(rig.call("orvellineSnapshotCapture", arg), juce::var(true));
        EXPECT_EQ(rig.natives.durationMs(), c.ms) << c.seconds.toString();
        rig.feed(2);
        rig.event();
        const auto st = rig.status();
        EXPECT_EQ(st["source"].toString(), c.source);
        EXPECT_EQ(st["name"].toString(), "Len");
        EXPECT_TRUE(static_cast<bool>(st["capturing"]));
    }
    // null counts as absent; no name gives "Reference HH:MM".
    rig.call("orvellineSnapshotCapture", object({{"seconds", juce::var()}}));
    EXPECT_EQ(rig.natives.durationMs(), 10000);
    rig.feed(2);
    rig.event();
    EXPECT_TRUE(rig.status()["name"].toString().startsWith("Reference "));
    EXPECT_EQ(rig.status()["name"].toString().length(), 15);
}

TEST(SnapshotNatives, ACaptureBecomesTheReferenceAndShowsItsNewSpectrum) {
    Rig rig;
    rig.feed(40);
    for (const float level : {0.25f, 0.025f}) {
        EXPECT_EQ(rig.call("orvellineSnapshotCapture", object({{"name", "Mix"}, {"seconds", 2}})), juce::var(true));
        juce::var e;
        for (int k = 0; k < 40 && (k == 0 || static_cast<bool>(rig.status()["capturing"])); ++k) {
            rig.feed(6, level);
            e = rig.event();
            if (k == 2) {
                const double p = rig.status()["progress"];
                EXPECT_GT(p, 0.0);
                EXPECT_LT(p, 1.0);
            }
        }
        EXPECT_FALSE(static_cast<bool>(rig.status()["capturing"]));
        EXPECT_EQ(rig.inst.p->refSnapshot, "Mix");
        const auto st = rig.status();
        EXPECT_EQ(st["wanted"].toString(), "Mix");
        // "active" follows once the next event has loaded it.
        e = rig.event();
        EXPECT_EQ(e["snapshot"]["active"].toString(), "Mix");
        EXPECT_EQ(e["snapshot"]["wanted"].toString(), "Mix");
        orvelline::Snapshot s;
        ASSERT_TRUE(orvelline::loadSnapshot("Mix", s));
        EXPECT_EQ(s.source, "2 s of what was playing");
        EXPECT_EQ(s.block, 8192);
        // The spectrum the event shows is the new one, under the same name.
        EXPECT_NEAR(rig.side.spectrum.referenceInfo().rms, s.rms, 1e-6);
        EXPECT_NEAR(s.rms, level / std::sqrt(3.0), level * 0.2);
    }
    const auto list = rig.status()["list"];
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(keysOf(list[0]), (std::vector<std::string>{"name", "created", "lufsI", "lufsS", "lra", "truePeak",
                                                         "corr", "rms", "peak", "source"}));
    EXPECT_EQ(keysOf(rig.status()), (std::vector<std::string>{"list", "active", "wanted", "capturing", "name",
                                                              "progress", "waiting", "source"}));
}

TEST(SnapshotNatives, NoAudioStoresNothing) {
    Rig rig;
    rig.call("orvellineSnapshotCapture", object({{"name", "Silent host"}, {"seconds", 2}}));
    for (int k = 0; k < 60; ++k) rig.event();  // the host never runs
    EXPECT_FALSE(static_cast<bool>(rig.status()["capturing"]));
    EXPECT_FALSE(orvelline::findSnapshotFile("Silent host").existsAsFile());
    EXPECT_EQ(rig.inst.p->refSnapshot, "");

    // Audio heard before an editor opened, then a host that stopped: the new
    // editor's capture hears nothing new.
    rig.feed(40);
    SnapshotNatives reopened{*rig.inst.p, rig.side.spectrum, rig.live.sender(), [&] { return rig.now; }};
    rig.side.spectrum.setStore(&reopened);
    reopened.find("orvellineSnapshotCapture")({object({{"name", "Stale"}, {"seconds", 2}})}, [](const juce::var&) {});
    for (int k = 0; k < 60; ++k) rig.event();
    EXPECT_FALSE(static_cast<bool>(reopened.makeSnapshotsStatus()["capturing"]));
    EXPECT_FALSE(orvelline::findSnapshotFile("Stale").existsAsFile());
    rig.side.spectrum.setStore(&rig.natives);
}

TEST(SnapshotNatives, BarsFiveToFourStartLiveAtBeatSixteen) {
    Rig rig;
    rig.feed(4, 0.25f, 0.0);
    rig.feed(4, 0.25f, -1.0);
    EXPECT_EQ(rig.call("orvellineSnapshotCapture", object({{"name", "Bar five"}, {"fromBar", 5}, {"toBar", 4}})),
              juce::var(true));
    EXPECT_EQ(rig.live.types(), (std::vector<std::string>{"set_song_time", "start_playback"}));
    EXPECT_EQ(static_cast<double>(rig.live.sent[0].params["beats"]), 16.0);
    EXPECT_EQ(rig.natives.rangeStartQn(), 16.0);
    EXPECT_EQ(rig.natives.rangeEndQn(), 20.0);
    rig.event();
    auto st = rig.status();
    EXPECT_EQ(st["source"].toString(), "Live bars 5 to 5");
    EXPECT_TRUE(static_cast<bool>(st["waiting"]));
    EXPECT_EQ(static_cast<double>(st["progress"]), 0.0);

    // Live plays from beat 15.5: waiting until 15.95, then capturing to 20.
    double ppq = 15.5;
    for (; ppq < 20.5; ppq += 0.5) {
        rig.feed(2, 0.25f, ppq);
        rig.event();
        st = rig.status();
        if (ppq < 15.95) EXPECT_TRUE(static_cast<bool>(st["waiting"])) << ppq;
        if (ppq >= 16.0 && ppq < 20.0) {
            EXPECT_FALSE(static_cast<bool>(st["waiting"])) << ppq;
            EXPECT_NEAR(static_cast<double>(st["progress"]), (ppq - 16.0) / 4.0, 1e-9);
        }
    }
    EXPECT_FALSE(static_cast<bool>(st["capturing"]));
    EXPECT_EQ(rig.live.types().back(), "stop_playback");
    orvelline::Snapshot s;
    ASSERT_TRUE(orvelline::loadSnapshot("Bar five", s));
    EXPECT_EQ(s.source, "Live bars 5 to 5");
    EXPECT_EQ(rig.inst.p->refSnapshot, "Bar five");
}

TEST(SnapshotNatives, ARangeNeverPlayedIsDroppedAfterTwentySeconds) {
    Rig rig;
    rig.feed(4);
    rig.call("orvellineSnapshotCapture", object({{"name", "Never"}, {"fromBar", 2}, {"toBar", 3}}));
    rig.event();
    const uint32_t armed = rig.now;
    rig.now = armed + 20000 - 60;
    rig.feed(1);
    rig.event();  // 20000 ms after the start: still waiting
    EXPECT_TRUE(static_cast<bool>(rig.status()["waiting"]));
    rig.now -= 59;
    rig.feed(1);
    rig.event();  // 20001 ms
    EXPECT_FALSE(static_cast<bool>(rig.status()["capturing"]));
    EXPECT_FALSE(orvelline::findSnapshotFile("Never").existsAsFile());
}

TEST(SnapshotNatives, LoopCapturesAskLiveFirstAndArmOnlyWithALoop) {
    Rig rig;
    rig.feed(4);
    // A capture by seconds is running.
    rig.call("orvellineSnapshotCapture", object({{"name", "Keep"}}));
    rig.feed(1);
    rig.event();

    // No loop, then a bridge error: the reply says so and the running
    // capture keeps its name, source and kind.
    rig.live.answer = {true, object({{"loop_start", 8.0}, {"loop_length", 0.0}}), {}, 1};
    EXPECT_EQ(rig.call("orvellineSnapshotCapture", object({{"name", "Loop"}, {"loop", true}})),
              juce::var("Live has no loop set."));
    rig.live.answer = {false, {}, "Live is not running.", 1};
    EXPECT_EQ(rig.call("orvellineSnapshotCapture", object({{"name", "Loop"}, {"loop", true}})),
              juce::var("Live is not running."));
    EXPECT_EQ(rig.live.types(), (std::vector<std::string>{"get_session_info", "get_session_info"}));
    rig.feed(1);
    rig.event();
    auto st = rig.status();
    EXPECT_EQ(st["name"].toString(), "Keep");
    EXPECT_EQ(st["source"].toString(), "10 s of what was playing");
    EXPECT_FALSE(static_cast<bool>(st["waiting"]));

    // A loop from beat 8, 4 beats long.
    rig.live.answer = {true, object({{"loop_start", 8.0}, {"loop_length", 4.0}}), {}, 1};
    EXPECT_EQ(rig.call("orvellineSnapshotCapture", object({{"name", "Loop"}, {"loop", true}})), juce::var(true));
    EXPECT_EQ(rig.live.types(),
              (std::vector<std::string>{"get_session_info", "get_session_info", "get_session_info", "set_song_time",
                                        "start_playback"}));
    EXPECT_EQ(static_cast<double>(rig.live.sent[3].params["beats"]), 8.0);
    EXPECT_EQ(rig.natives.rangeEndQn(), 12.0);
    // Live loops 8..12 and wraps back before the position reaches 12: the
    // wrap ends the capture.
    for (const double ppq : {8.0, 9.0, 10.0, 11.0, 8.2, 9.0}) {
        rig.feed(2, 0.25f, ppq);
        rig.event();
    }
    EXPECT_FALSE(static_cast<bool>(rig.status()["capturing"]));
    orvelline::Snapshot s;
    ASSERT_TRUE(orvelline::loadSnapshot("Loop", s));
    EXPECT_EQ(s.source, "Live loop");
}

TEST(SnapshotNatives, SimulatedReferencesDeleteAndRenameKeepTheReference) {
    Rig rig;
    for (int twice = 0; twice < 2; ++twice) {
        const auto r = rig.call("orvellineSimSnapshots");
        EXPECT_EQ(keysOf(r), (std::vector<std::string>{"names", "snapshots"}));
        EXPECT_EQ(r["names"].size(), 2);
        EXPECT_EQ(r["snapshots"]["list"].size(), 2);
    }
    orvelline::Snapshot a;
    ASSERT_TRUE(orvelline::loadSnapshot("Sim reference A", a));
    ASSERT_EQ(a.spectrum.size(), 4097u);
    EXPECT_FLOAT_EQ(a.spectrum[0], static_cast<float>(-62.0 - 3.0 * std::log2(20.0 / 1000.0)));
    EXPECT_FLOAT_EQ(a.spectrum[4096], static_cast<float>(-62.0 - 3.0 * std::log2(24000.0 / 1000.0)));
    EXPECT_FLOAT_EQ(a.spaceL[100], a.spectrum[100] - 3.0f);

    rig.inst.p->setReferenceSnapshot("Sim reference A");
    auto st = rig.call("orvellineSnapshotRename", object({{"name", "Sim reference A"}, {"newName", "  Renamed "}}));
    EXPECT_EQ(rig.inst.p->refSnapshot, "Renamed");
    EXPECT_EQ(st["wanted"].toString(), "Renamed");
    // A rename of a name that is not there, and one of another snapshot, leave it.
    rig.call("orvellineSnapshotRename", object({{"name", "Nope"}, {"newName", "X"}}));
    rig.call("orvellineSnapshotRename", object({{"name", "Sim reference B"}, {"newName", "B2"}}));
    EXPECT_EQ(rig.inst.p->refSnapshot, "Renamed");
    rig.call("orvellineSnapshotDelete", object({{"name", "B2"}}));
    EXPECT_EQ(rig.inst.p->refSnapshot, "Renamed");
    st = rig.call("orvellineSnapshotDelete", object({{"name", "Renamed"}}));
    EXPECT_EQ(rig.inst.p->refSnapshot, "");
    EXPECT_EQ(st["list"].size(), 0);
    EXPECT_EQ(keysOf(rig.call("orvellineSnapshots")),
              (std::vector<std::string>{"list", "active", "wanted", "capturing", "name", "progress", "waiting", "source"}));
}

// The loop capture through the real Live bridge and a scripted Remote Script
// on a loopback port: the requests it sends and the replies it gives.
TEST(SnapshotNatives, LoopCaptureOverTheLiveBridge) {
    TempHome home;
    juce::MessageManager::getInstance();
    orvtest::Instance inst{512, juce::AudioChannelSet::disabled()};
    orvtest::EditorSide side{*inst.p};
    for (const auto& [loop, reply, sentAfter] :
         std::vector<std::tuple<std::string, juce::var, std::vector<std::string>>>{
             {R"({"loop_start": 4.0, "loop_length": 0.0})", juce::var("Live has no loop set."), {"get_session_info"}},
             {R"({"loop_start": 4.0, "loop_length": 8.0})", juce::var(true),
              {"get_session_info", "set_song_time", "start_playback"}}}) {
        std::mutex m;
        std::vector<std::string> received;
        const std::string answer = R"({"status": "success", "result": )" + loop + "}";
        orvtest::ScriptedPeer peer([&](int& fd, int) {
            for (std::string r; !(r = orvtest::readRequest(fd)).empty();) {
                {
                    std::lock_guard<std::mutex> lock(m);
                    received.push_back(juce::JSON::parse(juce::String(r))["type"].toString().toStdString());
                }
                if (!orvtest::sendAll(fd, answer)) return;
            }
        });
        auto bridge = std::make_shared<LiveBridge>();
        bridge->setPort(peer.port);
        SnapshotNatives natives{*inst.p, side.spectrum,
                                [bridge](const juce::String& t, const juce::var& p, LiveBridge::Callback cb, int ms) {
                                    bridge->send(t, p, std::move(cb), ms);
                                }};
        juce::var got = "no reply";
        natives.find("orvellineSnapshotCapture")({object({{"name", "L"}, {"loop", true}})},
                                                 [&](const juce::var& r) { got = r; });
        auto receivedCount = [&] {
            std::lock_guard<std::mutex> lock(m);
            return received.size();
        };
        orvtest::pumpMessages(8000, [&] { return got != juce::var("no reply") && receivedCount() >= sentAfter.size(); });
        EXPECT_EQ(got, reply);
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(received, sentAfter);
        if (reply == juce::var(true)) {
            EXPECT_EQ(natives.rangeStartQn(), 4.0);
            EXPECT_EQ(natives.rangeEndQn(), 12.0);
        }
    }
}

// ---------------------------------------------------------------------------

TEST(FilesNative, RepliesForATableOfCalls) {
    TempHome home;
    const auto root = orvelline::getProductFolder();
    const auto sentinel = home.getFile().getChildFile("sentinel");
    sentinel.createDirectory();
    char oldCwd[4096];
    ASSERT_NE(::getcwd(oldCwd, sizeof oldCwd), nullptr);
    ASSERT_EQ(::chdir(sentinel.getFullPathName().toRawUTF8()), 0);

    auto call = [&](const char* action, const char* folder, const juce::String& file, const char* text = nullptr) {
        auto arg = object({{"action", action}, {"folder", folder}, {"file", file}});
        if (text != nullptr) arg.getDynamicObject()->setProperty("text", text);
        return juce::JSON::toString(orvelline::handleFiles(arg, root), true);
    };
    const juce::String name200 = juce::String::repeatedString("a", 195) + ".json";
    const juce::String name201 = juce::String::repeatedString("a", 196) + ".json";
    const char* bad = R"({"ok": false, "error": "Not a Orvelline file name"})";
    const juce::String big = "\"" + juce::String::repeatedString("b", 70000) + "\"";
    const juce::String deep = juce::String::repeatedString("[", 65) + juce::String::repeatedString("]", 65);
    const struct {
        const char *action, *folder;
        juce::String file;
        const char* text;
        const char* reply;
    } cases[] = {
        {"list", "Live", "", nullptr, R"({"ok": false, "error": "No such Orvelline folder"})"},
        {"list", "requests", "", nullptr, R"({"ok": true, "files": []})"},  // no folder yet
        {"read", "requests", "missing.json", nullptr, R"({"ok": true, "text": ""})"},
        {"remove", "requests", "missing.json", nullptr, R"({"ok": true})"},
        {"write", "requests", "a/b.json", "{}", bad},
        {"write", "requests", "a\\b.json", "{}", bad},
        {"write", "requests", "c:x.json", "{}", bad},
        {"write", "requests", "a..b.json", "{}", bad},
        {"write", "requests", "x.JSON", "{}", bad},
        // A leading "~" is a character of the name (the stores write such names).
        {"write", "requests", "~x.json", "{}", R"({"ok": true})"},
        {"read", "requests", "~x.json", nullptr, R"({"ok": true, "text": "{}"})"},
        {"remove", "requests", "~x.json", nullptr, R"({"ok": true})"},
        {"write", "requests", juce::String::repeatedString(juce::String::fromUTF8("\xf0\x9f\x8e\xb5"), 63) + ".json",
         "{}", bad},  // 63 characters, 257 bytes: past the system's limit
        {"write", "requests", name201, "{}", bad},
        {"touch", "requests", "x.JSON", nullptr, bad},
        {"touch", "requests", "ok.json", nullptr, R"({"ok": false, "error": "Unknown action: touch"})"},
        {"write", "requests", "ok.json", "{\n\"a\": 1\n}", R"({"ok": true})"},
        {"write", "snapshots", name200, "{}", R"({"ok": true})"},
        {"read", "requests", "ok.json", nullptr, R"({"ok": true, "text": "{\r\n\"a\": 1\r\n}"})"},
        {"list", "requests", "", nullptr, R"({"ok": true, "files": ["ok.json"]})"},
        {"remove", "requests", "ok.json", nullptr, R"({"ok": true})"},
        {"list", "requests", "", nullptr, R"({"ok": true, "files": []})"},
        // What the folder's readers would refuse is not written.
        {"write", "requests", "big.json", big.toRawUTF8(), R"({"ok": false, "error": "Could not write big.json: it is larger than 64 KB."})"},
        {"write", "snapshots", "deep.json", deep.toRawUTF8(),
         R"({"ok": false, "error": "Could not write deep.json: it is nested more than 64 levels deep."})"},
        {"write", "snapshots", "big.json", big.toRawUTF8(), R"({"ok": true})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.action, c.folder, c.file, c.text), juce::JSON::toString(juce::JSON::parse(c.reply), true))
            << c.action << " " << c.folder << " " << c.file;

    // Files the native would refuse are not listed (nor a differently cased ending).
    const auto requests = root.getChildFile("requests");
    requests.getChildFile("Z.JSON").replaceWithText("{}");
    requests.getChildFile("a..json").replaceWithText("{}");
    requests.getChildFile("good.json").replaceWithText("{}");
    EXPECT_EQ(call("list", "requests", ""), juce::JSON::toString(juce::JSON::parse(R"({"ok": true, "files": ["good.json"]})"), true));

    // A file too large for its folder is not read, and says so.
    requests.getChildFile("huge.json").replaceWithText(juce::String::repeatedString(" ", 70000) + "{}");
    EXPECT_EQ(call("read", "requests", "huge.json"),
              juce::JSON::toString(juce::JSON::parse(R"({"ok": false, "error": "Could not read huge.json: it is larger than 64 KB."})"), true));

    // Nothing left the folders: the working directory and HOME hold only what they held.
    EXPECT_EQ(sentinel.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0);
    EXPECT_FALSE(home.getFile().getChildFile("~x.json").exists());
    EXPECT_EQ(home.getFile().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 2);  // .config, sentinel
    ASSERT_EQ(::chdir(oldCwd), 0);
}

// A call whose message the framework could not read reaches its function as
// its text in binary data; each function answers with its own failure form.
TEST(NativeCalls, UnreadableCallsAreAnsweredInEachFunctionsForm) {
    const auto unreadable = [](const char* text) {
        juce::Array<juce::var> args;
        args.add(juce::var(juce::MemoryBlock(text, std::strlen(text))));
        return args;
    };
    const char* withNul = R"({"eventId":"__juce__invoke","payload":{"name":"orvellineFiles","params":[{"text":"a\u0000b"}],"resultId":3}})";
    const std::string deep = std::string(R"({"eventId":"__juce__invoke","payload":{"name":"x","params":[)") +
                             std::string(600, '[') + std::string(600, ']') + "],\"resultId\":4}}";
    const struct {
        const char* function;
        const char* text;
        juce::String reply;
    } cases[] = {
        {"orvellineFiles", withNul,
         R"({"ok": false, "error": "Orvelline could not read what the page sent: it holds a NUL character."})"},
        {"orvellineDebug", deep.c_str(), "\"Orvelline could not read what the page sent: it is nested more than 512 levels deep.\""},
        // Without a failure reply: the function's own reply to no arguments.
        {"orvellineGetInfo", withNul, "\"as if given nothing\""},
    };
    for (const auto& c : cases) {
        const auto entry = *std::find_if(orvelline::nativeFunctionTable.begin(), orvelline::nativeFunctionTable.end(),
                                         [&](const auto& e) { return juce::String(e.name) == c.function; });
        int calls = 0;
        juce::var reply;
        const auto fn = orvelline::answeringUnreadableCalls(entry, [&](const juce::Array<juce::var>& args, auto done) {
            ++calls;
            done(args.isEmpty() ? juce::var("as if given nothing") : juce::var("given something"));
        });
        int answers = 0;
        fn(unreadable(c.text), [&](const juce::var& r) {
            ++answers;
            reply = r;
        });
        EXPECT_EQ(answers, 1) << c.function;
        EXPECT_EQ(juce::JSON::toString(reply, true), juce::JSON::toString(juce::JSON::fromString(c.reply), true)) << c.function;
        // A readable call goes through as it came.
        fn({juce::var(1)}, [&](const juce::var& r) { reply = r; });
        EXPECT_EQ(reply.toString(), "given something") << c.function;
    }
}

}  // namespace
