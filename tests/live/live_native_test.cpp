// The orvellineLive native function, called through the web view options'
// native-function table (no browser), against loopback listeners and the real
// Remote Script in the fake Live.
#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <string>
#include <vector>

#include "live/LiveNative.h"
#include "tests/live/fake_live_process.h"
#include "tests/live/scripted_peer.h"
#include "tests/live/temporary_home.h"
#include "tests/support/var_helpers.h"

namespace juce::detail {
// Not in JUCE's public headers, hence declared here. The waits in this file call it themselves,
// since no dispatch loop runs and queued answers would otherwise never be delivered.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

using orvtest::object;
using orvtest::keysOf;

// Dispatches for the whole time even when the queue is empty, so a check that something did not
// happen gives it a chance to happen first.
void pump(double ms) {
    const double end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
}

// One line of text per value. Two juce::var objects are equal only when they are the same
// instance, so trees from different sources are compared through this text, in which the order of
// keys counts too.
juce::String json(const juce::var& v) { return juce::JSON::toString(v, true); }

// Compared as a vector, so the order of the keys is checked as well as their presence.
const std::vector<std::string> kStatusKeys{"connected",  "status",         "liveVersion",      "remoteVersion",
                                           "lastError",  "port",           "bundledVersion",   "installedVersion",
                                           "installed",  "scriptDir",      "defaultScriptDir", "platform"};

// The editor stand-in, a bridge of the test's own and the function as the
// options' table holds it.
struct Native {
    Native() {
        juce::MessageManager::getInstance();
        options = juce::WebBrowserComponent::Options{}.withNativeFunction(
            "orvellineLive", orvelline::live::makeLiveFunction(editor.get(), {trackMatch, experiment}, bridge));
    }

    // One call, waited for up to waitMs (plus a margin); every answer is kept.
    std::vector<juce::var> callAll(const juce::Array<juce::var>& args, double waitMs = 0) {
        // Shared with the callback by value, because an answer could still arrive after this
        // method has returned.
        auto answers = std::make_shared<std::vector<juce::var>>();
        const auto& table = options.getNativeFunctions();
        const auto found = table.find(juce::Identifier("orvellineLive"));
        // An unregistered function gives an empty list, which call() reports as zero answers.
        if (found == table.end()) return {};
        found->second(args, [answers](const juce::var& v) { answers->push_back(v); });
        // The margin of 8 s applies even when waitMs is 0. A request given 2500 ms is waited for
        // up to 10.5 s, and the loop ends at the first answer.
        const double end = juce::Time::getMillisecondCounterHiRes() + waitMs + 8000.0;
        while (answers->empty() && juce::Time::getMillisecondCounterHiRes() < end)
            if (!juce::detail::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
        pump(50);  // a second answer would come now
        return *answers;
    }

    // For requests that must be answered exactly once: none or two both fail here. A missing
    // answer becomes a void var, so the caller's lookups give void instead of reading an empty
    // vector.
    juce::var call(const juce::var& request, double waitMs = 0) {
        const auto answers = callAll(juce::Array<juce::var>{request}, waitMs);
        EXPECT_EQ(answers.size(), 1u) << json(request);
        return answers.empty() ? juce::var() : answers.front();
    }

    // Members are built from top to bottom, so the temporary HOME must come first: the bridge
    // reads its settings during construction. trackMatch and experiment are made from the bridge
    // and have to stay below it.
    orvtest::TemporaryHome home;
    // Owned here while the function gets only the raw pointer, so a test can destroy the editor
    // while a call is still waiting.
    std::unique_ptr<juce::Component> editor = std::make_unique<juce::Component>();
    std::shared_ptr<LiveBridge> bridge = std::make_shared<LiveBridge>();
    orvelline::live::TrackMatch trackMatch{orvelline::live::sendThrough(bridge),
                                           [] { return juce::Time::getMillisecondCounter(); }};
    // No processor behind it: never a reference, so no run starts.
    orvelline::live::Experiment experiment{{orvelline::live::sendThrough(bridge),
                                            [] { return juce::Time::getMillisecondCounter(); },
                                            [] { return VornMeters{}; },
                                            {},
                                            {},
                                            {}}};
    juce::WebBrowserComponent::Options options;
};

}  // namespace

TEST(LiveNative, LinkActionsWithLiveClosed) {
    Native n;
    // Accepts connections and never replies. Only its connection count matters.
    orvtest::ScriptedPeer listener([](int&, int) {});
    n.bridge->setPort(listener.port);

    // Status: answered at once, nothing goes to Live.
    const auto status = n.call(object({{"action", "status"}}));
    EXPECT_EQ(keysOf(status), kStatusKeys);
    EXPECT_EQ(status["status"].toString(), "disconnected");
    EXPECT_EQ(status["platform"].toString(), "linux");
    EXPECT_EQ(status["bundledVersion"].toString(), "0.11.0");
    // Gives a stray connection time to arrive before the count is read.
    pump(300);
    EXPECT_EQ(listener.connections.load(), 0);

    // Ping with nobody listening.
    const int closedPort = orvtest::freePort();
    n.bridge->setPort(closedPort);
    // A ping that fails still answers with the full status, and the reason is in lastError.
    const auto pinged = n.call(object({{"action", "ping"}}), 2500);
    EXPECT_EQ(keysOf(pinged), kStatusKeys);
    EXPECT_TRUE(pinged["lastError"].toString().startsWith("Live is not answering on port " + juce::String(closedPort)))
        << json(pinged);

    // setPort stores, saves and answers at once.
    const auto settings = LiveBridge::getSettingsFile();
    // A request without a port ends at the lower limit, 1024, instead of keeping the current port.
    // The free port has to stay last, because the findTrack call further down needs the bridge to
    // point at a port where nobody listens.
    struct PortCase {
        juce::var port;
        int stored;
    } ports[] = {{80, 1024}, {70000, 65535}, {juce::var(), 1024}, {closedPort, closedPort}};
    for (const auto& c : ports) {
        auto request = object({{"action", "setPort"}});
        // A void entry leaves the key out of the request altogether.
        if (!c.port.isVoid()) request.getDynamicObject()->setProperty("port", c.port);
        const auto reply = n.call(request);
        EXPECT_EQ((int)reply["port"], c.stored) << json(request);
        EXPECT_EQ(n.bridge->getPort(), c.stored);
        // Read straight after the reply, so the file must already be written when the answer
        // arrives.
        EXPECT_EQ((int)juce::JSON::parse(settings)["port"], c.stored);
    }

    // Names are compared exactly.
    struct TextCase {
        const char* action;
        const char* text;
    } texts[] = {
        {"Status", "Unknown action: Status"},
        {"explode", "Unknown action: explode"},
        {"FindTrack", "Unknown action: FindTrack"},
    };
    // An unknown action is answered with plain text, not with a status object.
    for (const auto& c : texts) EXPECT_EQ(n.call(object({{"action", c.action}})), juce::var(c.text));

    // Find my track with Live closed: the bridge's own words.
    const auto found = n.call(object({{"action", "findTrack"}}), 2500);
    EXPECT_EQ(keysOf(found), (std::vector<std::string>{"ok", "error"}));
    EXPECT_EQ(found["ok"], juce::var(false));
    EXPECT_TRUE(found["error"].toString().startsWith("Live is not answering on port ")) << json(found);

    // The experiments' three actions answer the status; without a reference
    // nothing starts.
    const std::vector<std::string> statusKeys{"phase",      "ok",          "kind",   "hz",   "before", "after",
                                              "delta",      "beforeBands", "afterBands", "detail", "error"};
    const auto started = n.call(object({{"action", "experiment"}, {"kind", "polarity"}, {"hz", 0}}));
    EXPECT_EQ(keysOf(started), statusKeys);
    EXPECT_EQ(started["phase"].toString(), "idle");
    // The refusal is told through error alone; the phase stays idle.
    EXPECT_EQ(started["error"].toString(), "Pick a reference first: the experiment measures this track against it.");
    // Asking for the status, or resolving when nothing has started, also leaves the phase idle.
    for (const char* action : {"experimentStatus", "experimentResolve"}) {
        const auto reply = n.call(object({{"action", action}}));
        EXPECT_EQ(keysOf(reply), statusKeys) << action;
        EXPECT_EQ(reply["phase"].toString(), "idle") << action;
    }
}

TEST(LiveNative, InstallWithAndWithoutAFolder) {
    Native n;
    const auto settings = LiveBridge::getSettingsFile();
    const auto defaultFile = LiveBridge::getDefaultScriptDir().getChildFile("OrvellineLive/__init__.py");

    // No dir: the folder in use, settings untouched.
    auto reply = n.call(object({{"action", "install"}}));
    // An install answers with the usual status keys followed by its own two.
    auto keys = kStatusKeys;
    keys.push_back("installOk");
    keys.push_back("installError");
    EXPECT_EQ(keysOf(reply), keys);
    EXPECT_EQ(reply["installOk"], juce::var(true)) << json(reply);
    EXPECT_EQ(reply["installError"].toString(), "");
    EXPECT_EQ(reply["installedVersion"].toString(), "0.11.0");
    EXPECT_TRUE(defaultFile.existsAsFile());
    EXPECT_FALSE(settings.exists());

    // A chosen folder is used and saved; blanks go back to the default.
    const auto chosen = n.home.folder.getChildFile("My Scripts");
    // The blanks around the path are trimmed before it is used and saved.
    reply = n.call(object({{"action", "install"}, {"dir", "  " + chosen.getFullPathName() + " "}}));
    EXPECT_EQ(reply["installOk"], juce::var(true)) << json(reply);
    EXPECT_EQ(reply["scriptDir"].toString(), chosen.getFullPathName());
    EXPECT_TRUE(chosen.getChildFile("OrvellineLive/__init__.py").existsAsFile());
    EXPECT_EQ(juce::JSON::parse(settings)["scriptDir"].toString(), chosen.getFullPathName());

    // The first install left a copy here. Without this delete, the check below would pass even if
    // the blank dir installed nothing.
    defaultFile.deleteFile();
    // A blank dir is not the same as a missing one: it drops the chosen folder and saves an empty
    // scriptDir, which a later start reads as the default.
    reply = n.call(object({{"action", "install"}, {"dir", "   "}}));
    EXPECT_EQ(reply["installOk"], juce::var(true)) << json(reply);
    EXPECT_EQ(reply["scriptDir"].toString(), LiveBridge::getDefaultScriptDir().getFullPathName());
    EXPECT_TRUE(defaultFile.existsAsFile());
    EXPECT_EQ(juce::JSON::parse(settings)["scriptDir"].toString(), "");

    // A failed install still answers the status, with the reason.
    const auto blocked = n.home.folder.getChildFile("plain");
    ASSERT_TRUE(blocked.replaceWithText("x"));
    reply = n.call(object({{"action", "install"}, {"dir", blocked.getFullPathName()}}));
    EXPECT_EQ(reply["installOk"], juce::var(false));
    EXPECT_TRUE(reply["installError"].toString().startsWith("Could not create " +
                                                             blocked.getFullPathName() + "/OrvellineLive: "))
        << json(reply);
    EXPECT_EQ(reply["status"].toString(), "disconnected");
}

TEST(LiveNative, TestAndCommandsAgainstTheScriptInTheFakeLive) {
    Native n;
    const int port = orvtest::freePort();
    orvtest::FakeLiveProcess live(port);
    ASSERT_TRUE(live.ready);
    n.bridge->setPort(port);

    // What the script sends for each step, as the fake itself received it.
    const auto sent = [&live](const char* type) {
        return juce::JSON::parse(juce::String(live.say(std::string("ask ") + type)))["result"];
    };
    const auto hello = sent("hello"), session = sent("get_session_info"), tracks = sent("get_tracks");
    // A failed question would give void. These checks stop the test there, so the later
    // comparisons cannot pass by matching void with void.
    ASSERT_TRUE(tracks.isObject());
    ASSERT_EQ(hello["version"].toString(), "0.11.0");
    ASSERT_TRUE(session.isObject());

    // Leaves room for hello, session and tracks one after another: 14.5 s, plus the margin in
    // callAll.
    const auto test = n.call(object({{"action", "test"}}), 2500 + 6000 + 6000);
    EXPECT_EQ(keysOf(test), (std::vector<std::string>{"ok", "rttMs", "error", "hello", "session", "tracks"}));
    EXPECT_EQ(test["ok"], juce::var(true)) << json(test);
    EXPECT_EQ(test["error"].toString(), "");
    EXPECT_GE((int)test["rttMs"], 0);
    EXPECT_EQ(json(test["hello"]), json(hello));
    EXPECT_EQ(json(test["session"]), json(session));
    EXPECT_EQ(json(test["tracks"]), json(tracks));

    // A command, then its undo, as the fake's set shows them.
    const auto before = live.dump()["tracks"][0]["name"].toString();
    auto renamed = n.call(object({{"action", "command"},
                                  {"type", "set_track_name"},
                                  {"params", object({{"track_index", 0}, {"name", "Renamed"}})}}),
                          6000);
    EXPECT_EQ(keysOf(renamed), (std::vector<std::string>{"ok", "rttMs", "error", "result"}));
    EXPECT_EQ(renamed["ok"], juce::var(true)) << json(renamed);
    EXPECT_EQ(live.dump()["tracks"][0]["name"].toString(), "Renamed");
    // Undo takes no params. The name read before the rename must be back in the fake's own set,
    // not just reported as restored.
    const auto undone = n.call(object({{"action", "command"}, {"type", "undo"}}), 6000);
    EXPECT_EQ(undone["ok"], juce::var(true)) << json(undone);
    EXPECT_EQ(live.dump()["tracks"][0]["name"].toString(), before);

    // A missing type is handled as an empty command name, so nothing follows the colon in the
    // error.
    const auto untyped = n.call(object({{"action", "command"}}), 6000);
    EXPECT_EQ(keysOf(untyped), (std::vector<std::string>{"ok", "rttMs", "error", "result"}));
    EXPECT_EQ(untyped["ok"], juce::var(false));
    EXPECT_EQ(untyped["error"].toString(), "Unknown command: ");

    // A dialog in Live: the hello still answers, the session times out.
    ASSERT_EQ(live.say("block"), "blocked");
    const auto stuck = n.call(object({{"action", "test"}}), 2500 + 6000 + 6000);
    // A test that fails has the keys of a command reply, with a void result in place of hello,
    // session and tracks.
    EXPECT_EQ(keysOf(stuck), (std::vector<std::string>{"ok", "rttMs", "error", "result"}));
    EXPECT_EQ(stuck["ok"], juce::var(false));
    EXPECT_EQ(stuck["error"].toString(),
              "Live did not answer in time. A dialog open in Live blocks its scripts; close it and try again.");
    // Between one and two timeouts of 6000 ms: the session step used up its full time, and the run
    // stopped there. Going on to the tracks would have added another 6000.
    EXPECT_GE((int)stuck["rttMs"], 6000);
    EXPECT_LT((int)stuck["rttMs"], 12000);
    EXPECT_TRUE(stuck["result"].isVoid());

    // The editor closes while a command waits: it is never answered.
    auto answers = std::make_shared<int>(0);
    const auto& table = n.options.getNativeFunctions();
    // Called through the table directly, because callAll would wait for the answer that must not
    // come.
    table.find(juce::Identifier("orvellineLive"))
        ->second(juce::Array<juce::var>{object({{"action", "command"}, {"type", "undo"}})},
                 [answers](const juce::var&) { ++*answers; });
    // The editor goes before the fake is unblocked, so the command can only finish once there is
    // no editor left.
    n.editor.reset();
    ASSERT_EQ(live.say("unblock"), "unblocked");
    // Without this wait the count would be zero simply because nothing had been dispatched yet.
    pump(1500);
    EXPECT_EQ(*answers, 0);
}

TEST(LiveNative, BadArgumentsChangeNothingElse) {
    Native n;
    n.bridge->setPort(5000);
    n.bridge->saveSettings();
    const auto settings = LiveBridge::getSettingsFile();
    // The exact text of the file with port 5000 and no chosen folder, which a refused install must
    // leave as it is.
    const auto saved = settings.loadFileAsString();
    // NaN compares false with both limits, so a plain range check would let it through. The
    // expected port is 1024.
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    // The "no action" case carries port 6000, which must not be stored. 1e10 does not fit an int
    // and still ends at 65535, while text and negative numbers end at 1024. The folder cases
    // expect the trimmed path in the message, with the tilde left unexpanded and refused like any
    // other relative path.
    struct Case {
        const char* name;
        juce::Array<juce::var> args;
        juce::var reply;  // a text reply, or void for a status
        int port;         // the port afterwards
        const char* installError;
    } cases[] = {
        {"no argument", {}, "Unknown action: ", 5000, nullptr},
        {"not an object", {juce::var("status")}, "Unknown action: ", 5000, nullptr},
        {"a number", {juce::var(3)}, "Unknown action: ", 5000, nullptr},
        {"no action", {object({{"port", 6000}})}, "Unknown action: ", 5000, nullptr},
        {"port 1e10", {object({{"action", "setPort"}, {"port", 1e10}})}, {}, 65535, nullptr},
        {"port NaN", {object({{"action", "setPort"}, {"port", nan}})}, {}, 1024, nullptr},
        {"port abc", {object({{"action", "setPort"}, {"port", "abc"}})}, {}, 1024, nullptr},
        {"port -1", {object({{"action", "setPort"}, {"port", -1}})}, {}, 1024, nullptr},
        {"relative dir", {object({{"action", "install"}, {"dir", "scripts/here"}})}, {}, 5000,
         "The Remote Scripts folder needs a full path (one that starts with /): scripts/here"},
        {"home-relative dir", {object({{"action", "install"}, {"dir", " ~/Scripts "}})}, {}, 5000,
         "The Remote Scripts folder needs a full path (one that starts with /): ~/Scripts"},
    };
    for (const auto& c : cases) {
        // The port cases change both the bridge and the file, so each case starts again from 5000.
        n.bridge->setPort(5000);
        n.bridge->saveSettings();
        // callAll instead of call, because the first case passes an empty argument list.
        const auto answers = n.callAll(c.args);
        ASSERT_EQ(answers.size(), 1u) << c.name;
        const auto& reply = answers.front();
        // A void reply in the table means a status is expected, and its port is checked instead.
        if (c.reply.isString()) EXPECT_EQ(reply, c.reply) << c.name;
        else EXPECT_EQ((int)reply["port"], c.port) << c.name;
        EXPECT_EQ(n.bridge->getPort(), c.port) << c.name;
        EXPECT_EQ((int)juce::JSON::parse(settings)["port"], c.port) << c.name;
        if (c.installError != nullptr) {
            EXPECT_EQ(reply["installOk"], juce::var(false)) << c.name;
            EXPECT_EQ(reply["installError"].toString(), c.installError) << c.name;
            // The whole text is compared, so neither the port nor the refused folder may have been
            // saved.
            EXPECT_EQ(settings.loadFileAsString(), saved) << c.name;
            EXPECT_EQ(n.bridge->getScriptDir(), LiveBridge::getDefaultScriptDir()) << c.name;
            // A relative path would be resolved against the working directory, so that is where a
            // wrongly accepted one would show up.
            EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("scripts/here").exists());
            // The refused install must not fall back to the default folder either.
            EXPECT_FALSE(LiveBridge::getDefaultScriptDir().exists()) << c.name;
        }
    }
}
