// The bundled Remote Script's install into a temporary HOME, the installed
// version as read back, and the bridge settings file, with Python's json as
// the reader and writer of that file.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <optional>
#include <string>

#include "live/LiveBridge.h"
#include "tests/live/fake_live_process.h"
#include "tests/live/scripted_peer.h"
#include "tests/live/temporary_home.h"

namespace juce::detail {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

// The script in the source tree. Both the embedded and the installed copy are compared with it, so
// an embedded copy that lags behind this file fails the tests.
const juce::File kSource(ORVELLINE_SOURCE_DIR "/live/remote_script/OrvellineLive/__init__.py");

using orvtest::TemporaryHome;

// Python run on one snippet; its standard output.
std::string python(const juce::String& code) {
    // The arguments go to the interpreter as an array, without a shell, so the snippet needs no
    // shell quoting. ChildProcess collects standard error too by default, so a traceback also ends
    // up in the returned text and a comparison with "" catches a failed snippet.
    juce::ChildProcess child;
    if (!child.start(juce::StringArray{ORVELLINE_PYTHON, "-c", code})) return "could not start";
    return child.readAllProcessOutput().trim().toStdString();
}

// JSON string escapes are also valid in a Python literal, so a path with quotes or backslashes can
// be pasted into a snippet.
juce::String quoted(const juce::String& text) { return juce::JSON::toString(juce::var(text)); }

juce::File installedFile(const LiveBridge& bridge) {
    return bridge.getScriptDir().getChildFile("OrvellineLive").getChildFile("__init__.py");
}

}  // namespace

TEST(LiveInstaller, ParsesTheVersionLine) {
    // The rules in this table: the name, a space, the equals sign and a space must all be there,
    // the first quoted text counts and is trimmed, and a later quoted "x" on the line is ignored.
    // Text without such a line gives an empty version.
    struct Case {
        const char* text;
        const char* version;
    } cases[] = {
        {"x = 1\nBRIDGE_VERSION = \"0.11.0\"\n", "0.11.0"},
        {"BRIDGE_VERSION = \"  2.0 \" # later \"x\"", "2.0"},
        {"BRIDGE_VERSION = \" 1.2.3\n  \n", "1.2.3"},  // no closing quote: the rest, trimmed
        {"BRIDGE_VERSION=\"1.0\"", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(orvelline::live::parseBridgeVersion(c.text), c.version) << c.text;

    // The embedded script comes as a pointer with a size, and the size is passed on when the text
    // is decoded.
    const auto script = orvelline::live::findBundledScript();
    ASSERT_NE(script.data, nullptr);
    EXPECT_EQ(orvelline::live::parseBridgeVersion(juce::String::fromUTF8(script.data, script.size)),
              orvelline::live::parseBridgeVersion(kSource.loadFileAsString()));
}

TEST(LiveInstaller, InstallsTheBundledScriptAndReadsItsVersion) {
    juce::MessageManager::getInstance();
    // Has to stand before the bridge, whose constructor already reads the settings file, and that
    // file's path lies under HOME.
    TemporaryHome home;
    LiveBridge bridge;
    const auto defaultDir = home.folder.getChildFile("Documents/Ableton/User Library/Remote Scripts");
    EXPECT_EQ(LiveBridge::getDefaultScriptDir(), defaultDir);
    EXPECT_EQ(bridge.getScriptDir(), defaultDir);
    EXPECT_EQ(LiveBridge::getSettingsFile(), home.folder.getChildFile(".config/VornLabs/Orvelline/live-bridge.json"));

    auto status = bridge.getStatus();
    // Compared as a var rather than cast to bool: a missing key gives a void var, which would cast
    // to false but does not equal var(false).
    EXPECT_EQ(status["installed"], juce::var(false));
    EXPECT_EQ(status["installedVersion"].toString(), "");
    EXPECT_EQ(status["bundledVersion"].toString(), "0.11.0");
    EXPECT_EQ(status["scriptDir"].toString(), defaultDir.getFullPathName());
    EXPECT_EQ(status["defaultScriptDir"].toString(), defaultDir.getFullPathName());
    EXPECT_EQ(status["platform"].toString(), "linux");

    // An older script with its compiled cache is replaced.
    const auto file = installedFile(bridge);
    const auto cache = file.getSiblingFile("__pycache__");
    // createDirectory also makes the missing parents, so the script's folder exists before the old
    // script is written into it. The nested folder means the cache can only be removed
    // recursively.
    ASSERT_TRUE(cache.getChildFile("deep").createDirectory().wasOk());
    ASSERT_TRUE(cache.getChildFile("deep/__init__.cpython-311.pyc").replaceWithText("old"));
    ASSERT_TRUE(file.replaceWithText("BRIDGE_VERSION = \"0.9.0\"\n"));
    EXPECT_EQ(bridge.getInstalledVersion(), "0.9.0");

    // Set to a non-empty text first, so the check for "" proves that a successful install clears
    // the error.
    juce::String error = "unset";
    ASSERT_TRUE(bridge.installScript(error)) << error;
    EXPECT_EQ(error, "");
    juce::MemoryBlock installed, source;
    ASSERT_TRUE(file.loadFileAsData(installed));
    ASSERT_TRUE(kSource.loadFileAsData(source));
    // Compared as raw bytes, so even a changed line end would show.
    EXPECT_TRUE(installed == source) << "installed " << installed.getSize() << " bytes, source " << source.getSize();
    EXPECT_FALSE(cache.exists());
    // The one entry allowed is __init__.py itself.
    EXPECT_EQ(file.getParentDirectory().findChildFiles(juce::File::findFilesAndDirectories, false).size(), 1)
        << "no temporary file is left";
    status = bridge.getStatus();
    EXPECT_EQ(status["installed"], juce::var(true));
    EXPECT_EQ(status["installedVersion"].toString(), "0.11.0");

    // The fake Live imports the installed copy and its hello reports the bundled version.
    {
        const int port = orvtest::freePort();
        orvtest::FakeLiveProcess live(port, 0, file.getFullPathName().toStdString());
        ASSERT_TRUE(live.ready);
        // Asked through the fake's own channel. The bridge was never given this port, so the
        // answer depends on the installed file alone.
        const auto hello = juce::JSON::parse(juce::String(live.say("ask hello")));
        EXPECT_EQ(hello["status"].toString(), "success");
        EXPECT_EQ(hello["result"]["version"].toString(), "0.11.0") << juce::JSON::toString(hello, true);
    }

    // Read back by hand-made files: no version line, an unclosed quote, a folder.
    struct Case {
        const char* text;  // nullptr: the script's name is a folder
        const char* version;
    } cases[] = {{"# edited by hand\n", "unknown"}, {"BRIDGE_VERSION = \"  0.12 \n\n", "0.12"}, {nullptr, ""}};
    for (const auto& c : cases) {
        // The path may hold a file or a folder from the pass before, and this removes either.
        file.deleteRecursively();
        if (c.text != nullptr) ASSERT_TRUE(file.replaceWithText(c.text));
        else ASSERT_TRUE(file.getChildFile("inner").createDirectory().wasOk());
        status = bridge.getStatus();
        EXPECT_EQ(status["installedVersion"].toString(), c.version) << (c.text ? c.text : "folder");
        // installed follows from the version text: "unknown" still counts as installed, while the
        // folder's empty version does not.
        EXPECT_EQ(status["installed"], juce::var(juce::String(c.version).isNotEmpty()));
    }
    // A folder where the script goes cannot be replaced.
    EXPECT_FALSE(bridge.installScript(error));
    EXPECT_EQ(error, "Could not write " + file.getFullPathName());

    // A plain file where the folder should be.
    file.getParentDirectory().deleteRecursively();
    ASSERT_TRUE(file.getParentDirectory().replaceWithText("not a folder"));
    EXPECT_FALSE(bridge.installScript(error));
    EXPECT_TRUE(error.startsWith("Could not create " + file.getParentDirectory().getFullPathName() + ": ")) << error;
    // The message must be longer than its prefix, so a reason has to follow the colon.
    EXPECT_GT(error.length(), ("Could not create " + file.getParentDirectory().getFullPathName() + ": ").length());
    EXPECT_EQ(file.getParentDirectory().loadFileAsString(), "not a folder");
}

TEST(LiveInstaller, SettingsFileAsPythonWritesAndReadsIt) {
    juce::MessageManager::getInstance();
    TemporaryHome home;
    const auto settings = LiveBridge::getSettingsFile();
    const auto chosen = home.folder.getChildFile("Chosen Scripts");
    const auto defaultDir = LiveBridge::getDefaultScriptDir();

    // Ports are held to 1024..65535, so 80 becomes 1024 and 70000 becomes 65535. 1e300 does not
    // fit an int, so the limit has to be applied before narrowing. A port that is text gives 1024,
    // while a missing port, a top-level value that is no object or a broken file gives the default
    // 9878. An empty scriptDir means the default folder.
    struct Case {
        const char* python;  // the file's content as a Python expression, written by json.dumps
        int port;
        bool chosenDir;
    } cases[] = {
        {"{'port': 80}", 1024, false},
        {"{'port': 70000}", 65535, false},
        {"{'port': 1e300}", 65535, false},
        {"{'port': -1e300}", 1024, false},
        {"{'port': 'x'}", 1024, false},
        {"{'port': 5000, 'scriptDir': DIR}", 5000, true},
        {"{'port': 5001, 'scriptDir': ''}", 5001, false},
        {"{'scriptDir': DIR}", 9878, true},
        {"[9000]", 9878, false},
        {"'not json {'", 9878, false},  // written raw below
        {"None", 9878, false},          // no file at all
    };
    for (const auto& c : cases) {
        const juce::String expr(c.python);
        // Wipes the folder, so a case that writes no file cannot see the settings of the case
        // before.
        settings.getParentDirectory().deleteRecursively();
        settings.getParentDirectory().createDirectory();
        if (expr == "None") {
        } else if (expr.startsWith("'not json")) {
            // Cut off after the comma, which json.dumps could not produce. The port 5000 in it
            // must not be picked up.
            settings.replaceWithText("{\"port\": 5000,");
        } else {
            // DIR is bound before the expression is evaluated, which is how the table's cases can
            // name the chosen folder.
            const auto code = "import json\nDIR = " + quoted(chosen.getFullPathName()) + "\nopen(" +
                              quoted(settings.getFullPathName()) + ", 'w').write(json.dumps(" + expr + "))\n";
            ASSERT_EQ(python(code), "");
        }
        // Built only after the file is in place, because the settings are read during
        // construction.
        LiveBridge bridge;
        EXPECT_EQ(bridge.getPort(), c.port) << c.python;
        EXPECT_EQ(bridge.getScriptDir(), c.chosenDir ? chosen : defaultDir) << c.python;
    }

    // Written: CR LF line ends, "port" first, read back by Python.
    {
        LiveBridge bridge;
        bridge.setPort(4321);
        bridge.setScriptDir(chosen);
        bridge.saveSettings();
    }
    // Splitting at each line feed leaves a last piece with no line end, such as the closing brace,
    // so that piece is left out of the CR check. The count of at least three line feeds rules out
    // a file written on one line, for which the check would pass with nothing to look at.
    const auto code = "import json\nraw = open(" + quoted(settings.getFullPathName()) +
                      ", 'rb').read()\nv = json.loads(raw)\n"
                      "lines = raw.split(b'\\n')\n"
                      "crlf = all(l.endswith(b'\\r') for l in lines[:-1]) and raw.count(b'\\n') >= 3\n"
                      "print(list(v.keys()), v['port'], v['scriptDir'] == " +
                      quoted(chosen.getFullPathName()) + ", crlf)\n";
    // Python dicts keep the order of insertion, so the printed key list also proves the order in
    // the file.
    EXPECT_EQ(python(code), "['port', 'scriptDir'] 4321 True True");
    LiveBridge reread;
    EXPECT_EQ(reread.getPort(), 4321);
    EXPECT_EQ(reread.getScriptDir(), chosen);
}
