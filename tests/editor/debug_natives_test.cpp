// The trace log and "orvellineDebug" (trace, dump, open), reached through the
// options' native-function table, with the product folder in a temporary HOME.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "editor/DebugNatives.h"
#include "editor/ViewNatives.h"
#include "processor/InstanceRegistry.h"
#include "processor_support.h"
#include "readings/ProductFiles.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/var_helpers.h"

namespace {

using orvtest::object;

using orvelline::AnalyserSettings;
using orvelline::DebugNatives;
using orvelline::ScopeSettings;

// The pixels sit in a reference-counted buffer, so returning the image by value hands on a handle
// and copies no pixels.
juce::Image solidImage(int w, int h, juce::Colour c) {
    juce::Image image(juce::Image::ARGB, w, h, true);
    image.clear(image.getBounds(), c);
    return image;
}

using orvtest::TemporaryHome;

// One editor's natives around a processor, "orvellineDebug" registered in the
// options' table as the editor does it.
struct DebugFixture : ::testing::Test {
    // Members are built from the top down and destroyed from the bottom up, and the order matters:
    // JUCE's message manager has to outlive everything below it, and HOME has to point at the
    // temporary folder before the processor is made. The log, settings and peers come before the
    // natives that refer to them.
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryHome home;
    orvtest::Instance instance;
    ScopeSettings scope;
    AnalyserSettings analyser;
    bool tracesDue = false;
    orvelline::PeerList peers;
    std::deque<juce::String> traceLog;
    // What the next dump's capture callback returns. The default, a null image, stands for "no
    // screenshot".
    juce::Image nextCapture;
    std::vector<juce::File> shown;
    // The first value is NaN, which JSON has no number for, so a dump in this fixture also meets a
    // cost it can't write as a plain number.
    DebugNatives::HostCostValues costs{std::numeric_limits<double>::quiet_NaN(), 0.25, 1.5, 0.125};
    // Lines from the view natives go through addTrace into the same log that the debug native
    // appends to, so a test can look for both in one place.
    orvelline::ViewNatives views{*instance.p, scope, analyser, tracesDue, peers,
                                 [this](const juce::String& t) { orvelline::addTrace(traceLog, t); }};
    // The callbacks capture the fixture and read its members when they are called. A test can
    // therefore set nextCapture between two dumps without building the natives again. Folders that
    // would be opened are only recorded in shown.
    DebugNatives debug{traceLog,
                       {*instance.p, views, scope, analyser, [this] { return costs; },
                        [this] { return nextCapture; }, [this](const juce::File& f) { shown.push_back(f); }}};
    // The callback makes a function for a table entry it is handed. Only "orvellineDebug" gets a
    // real one here; the fallback still completes, with an empty value, so that a caller waiting
    // for its answer gets one.
    juce::WebBrowserComponent::Options options = orvelline::withNativeFunctions(
        {}, views, [this](const orvelline::NativeFunctionEntry& e) -> juce::WebBrowserComponent::NativeFunction {
            if (juce::StringRef(e.name) == juce::StringRef("orvellineDebug"))
                return [this](const auto& args, auto completion) { completion(debug.call(args)); };
            return [](const auto&, auto completion) { completion(juce::var()); };
        });

    // Calls a native the way the web view would: looked up by name in the options' table, with a
    // completion to answer through.
    juce::var call(const char* name, const juce::Array<juce::var>& args) {
        const auto& table = options.getNativeFunctions();
        const auto it = table.find(juce::Identifier(name));
        EXPECT_NE(it, table.end()) << name;
        // EXPECT_NE only records the failure and goes on, and the ASSERT macros can't be used in a
        // function that returns a value. This return keeps the end iterator from being
        // dereferenced.
        if (it == table.end()) return {};
        int answers = 0;
        juce::var reply;
        // The completion writes to locals of this function, so the answer has to come before the
        // call returns. An answer given later would miss the count below and write to variables
        // that are gone.
        it->second(args, [&](juce::var r) {
            ++answers;
            reply = r;
        });
        EXPECT_EQ(answers, 1) << name << " answers exactly once";
        return reply;
    }
    juce::var debugCall(const juce::var& arg) { return call("orvellineDebug", juce::Array<juce::var>{arg}); }
    // With no argument the request has no "page" property at all, which is not the same request as
    // one with an empty page.
    juce::var dump(const juce::var& page = {}) {
        return debugCall(page.isVoid() ? object({{"action", "dump"}}) : object({{"action", "dump"}, {"page", page}}));
    }
    void rename(const juce::String& name) { call("orvellineSetName", {object({{"name", name}})}); }
    juce::File debugFolder() const { return orvelline::getProductFolder().getChildFile("debug"); }
};

// A reply without a "files" array gives an empty list, so a failed dump shows up as a mismatch in
// the comparison and not as a crash.
std::vector<juce::String> filesOf(const juce::var& reply) {
    std::vector<juce::String> names;
    if (auto* a = reply["files"].getArray())
        for (const auto& v : *a) names.push_back(v.toString());
    return names;
}

// A failure is answered with a string and a success with the boolean true. Each case also says
// what the log gains: nothing for an unknown action, exactly one line for a trace, with tabs and
// line breaks turned into spaces so that one call can't pass for two lines.
TEST_F(DebugFixture, TraceActionsAndTheirFailures) {
    struct Case {
        const char* what;
        juce::Array<juce::var> args;
        juce::var reply;
        const char* line;  // the text the log gains, or nullptr
    };
    const Case cases[] = {
        {"no argument", {}, "Unknown action: ", nullptr},
        {"not an object", {juce::var(3.5)}, "Unknown action: ", nullptr},
        {"capital letter", {object({{"action", "Trace"}, {"line", "x"}})}, "Unknown action: Trace", nullptr},
        {"no line", {object({{"action", "trace"}})}, true, "page    "},
        {"a line", {object({{"action", "trace"}, {"line", "tab Key\nforged"}})}, true, "page    tab Key forged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = traceLog.size();
        const auto reply = call("orvellineDebug", c.args);
        EXPECT_TRUE(reply == c.reply) << reply.toString();
        // juce::var compares across types, so the number 1 would equal true. The type is therefore
        // checked on its own.
        EXPECT_EQ(reply.isBool(), c.reply.isBool());
        if (c.line == nullptr) {
            EXPECT_EQ(traceLog.size(), before);
        } else {
            // Fatal on purpose: back() on an empty deque is undefined.
            ASSERT_EQ(traceLog.size(), before + 1);
            // A line starts with an eight-character time and a space, as in "12:34:56 page    a",
            // so the text begins at index 9.
            EXPECT_EQ(traceLog.back().substring(9), c.line);
            // The word "page" is padded to eight columns even when no text follows: for the "no
            // line" case the whole line is 9 + 8 = 17 characters long.
            EXPECT_EQ(traceLog.back().length(), 9 + juce::String(c.line).length());
        }
    }
    // Emptied first so that lines from the table above don't count. 601 lines into an empty log
    // with room for 600 leave numbers 2 to 601.
    traceLog.clear();
    for (int i = 1; i <= 601; ++i) debugCall(object({{"action", "trace"}, {"line", juce::String(i)}}));
    EXPECT_EQ(traceLog.size(), 600u);
    EXPECT_EQ(traceLog.front().substring(9), "page    2") << "the 601st line pushes out the oldest";
    EXPECT_EQ(traceLog.back().substring(9), "page    601");
}

// The folder's name carries the instance's name with "/" and ":" dropped and cut to 64 characters,
// and the reply lists just the files that were written. The two cases cover a dump with a
// screenshot and one without.
TEST_F(DebugFixture, DumpFolderNamesFilesAndReply) {
    struct Case {
        const char* name;
        juce::String stem;
        bool capture;
    };
    // The second case keeps a raw pointer into this string's buffer, so the string has to live,
    // unchanged, as long as the table.
    const juce::String hundred = juce::String::repeatedString("n", 100);
    const Case cases[] = {
        {"Kick/Sub:Bus", "KickSubBus", true},
        {hundred.toRawUTF8(), juce::String::repeatedString("n", 64), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rename(c.name);
        nextCapture = c.capture ? solidImage(4, 3, juce::Colours::red) : juce::Image();
        const auto reply = dump();
        ASSERT_TRUE(bool(reply["ok"])) << juce::JSON::toString(reply);
        // The properties come back in the order they were set, so this comparison fixes the
        // reply's order as well as its names.
        std::vector<std::string> keys;
        for (const auto& p : reply.getDynamicObject()->getProperties()) keys.push_back(p.name.toString().toStdString());
        EXPECT_EQ(keys, (std::vector<std::string>{"ok", "dir", "files", "screenshot"}));
        const juce::File dir(reply["dir"].toString());
        EXPECT_EQ(dir.getParentDirectory(), debugFolder());
        EXPECT_EQ(debugFolder().getFullPathName(),
                  home.getFile().getFullPathName() + "/.config/VornLabs/Orvelline/debug");
        // <%Y%m%d-%H%M%S>-<stem>
        const auto folderName = dir.getFileName();
        // Eight digits of date, a dash, six of time and another dash take 16 characters: in
        // "20260101-000000-KickSubBus" the dashes are at 8 and 15 and the name starts at 16.
        EXPECT_EQ(folderName.substring(16), c.stem);
        EXPECT_EQ(folderName[8], '-');
        EXPECT_EQ(folderName[15], '-');
        EXPECT_TRUE(folderName.substring(0, 8).containsOnly("0123456789"));
        EXPECT_EQ(bool(reply["screenshot"]), c.capture);
        const std::vector<juce::String> expected =
            c.capture ? std::vector<juce::String>{"screenshot.png", "state.json", "trace.txt"}
                      : std::vector<juce::String>{"state.json", "trace.txt"};
        EXPECT_EQ(filesOf(reply), expected);
        for (const auto& f : expected) EXPECT_TRUE(dir.getChildFile(f).existsAsFile()) << f;
        EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories), int(expected.size()))
            << "no temporary file left behind";
        EXPECT_EQ(traceLog.back().substring(9), "debug dump -> " + dir.getFullPathName());
    }
}

// Folder names go down to the second only, so two dumps of one instance in the same second share a
// folder.
TEST_F(DebugFixture, TwoDumpsInOneSecondReplaceTheFiles) {
    rename("Twice");
    juce::var first, second;
    // Two dumps that fall into the same second (retried when a second boundary
    // falls between them).
    for (int attempt = 0; attempt < 20; ++attempt) {
        // The first image is much larger than the second on purpose. If the file were overwritten
        // without being shortened, the tail of the first would remain and show in the size check
        // below.
        nextCapture = solidImage(40, 30, juce::Colours::red);
        first = dump();
        nextCapture = solidImage(2, 2, juce::Colours::blue);
        second = dump();
        if (first["dir"] == second["dir"]) break;
    }
    // Fatal if no attempt got both dumps into one second, because the checks below would then look
    // at a folder that was written once.
    ASSERT_EQ(first["dir"].toString(), second["dir"].toString());
    const juce::File dir(second["dir"].toString());
    EXPECT_EQ(filesOf(second), (std::vector<juce::String>{"screenshot.png", "state.json", "trace.txt"}));
    const auto png = juce::ImageFileFormat::loadFrom(dir.getChildFile("screenshot.png"));
    ASSERT_TRUE(png.isValid());
    EXPECT_EQ(png.getWidth(), 2) << "the second image replaces the first";
    EXPECT_EQ(png.getPixelAt(1, 1).getARGB(), juce::Colours::blue.getARGB());
    // Loading the picture isn't proof enough: a PNG reader can stop at the image's end mark and
    // never see bytes left behind it. Encoding the same image afresh gives the size the file
    // should have.
    juce::MemoryBlock bytes;
    dir.getChildFile("screenshot.png").loadFileAsData(bytes);
    juce::MemoryOutputStream fresh;
    juce::PNGImageFormat().writeImageToStream(solidImage(2, 2, juce::Colours::blue), fresh);
    EXPECT_EQ(bytes.getSize(), fresh.getDataSize()) << "nothing of the first image is left";
    // The second trace.txt holds the first dump's line.
    EXPECT_TRUE(dir.getChildFile("trace.txt").loadFileAsString().contains("debug dump -> " + dir.getFullPathName()));
}

TEST_F(DebugFixture, AFolderThatCannotBeCreatedWritesNothing) {
    // "debug" is a plain file, so no folder can be made under it (permissions
    // would not stop a test run as root).
    ASSERT_TRUE(orvelline::writeTextAtomically(debugFolder(), "not a folder"));
    rename("Blocked");
    nextCapture = solidImage(4, 3, juce::Colours::red);
    const auto before = traceLog.size();
    const auto reply = dump();
    std::vector<std::string> keys;
    for (const auto& p : reply.getDynamicObject()->getProperties()) keys.push_back(p.name.toString().toStdString());
    EXPECT_EQ(keys, (std::vector<std::string>{"ok", "error"}));
    EXPECT_FALSE(bool(reply["ok"]));
    const auto error = reply["error"].toString();
    // The full text reads "Could not create <debug folder>/<date>-<time>-Blocked: <reason>". The
    // time isn't known here, so the parts before and after it are checked separately.
    EXPECT_TRUE(error.startsWith("Could not create " + debugFolder().getFullPathName() + "/")) << error;
    // fromFirstOccurrenceOf gives an empty string when the marker is missing, so this one check
    // covers both the instance's name and a reason after it.
    EXPECT_TRUE(error.fromFirstOccurrenceOf("-Blocked: ", false, false).isNotEmpty()) << "the reason follows: " << error;
    EXPECT_EQ(traceLog.size(), before) << "no trace line";
    EXPECT_TRUE(debugFolder().existsAsFile());
    EXPECT_EQ(debugFolder().loadFileAsString(), "not a folder");
    // The one child is the "debug" file itself, so nothing was written next to it either.
    EXPECT_EQ(orvelline::getProductFolder().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

TEST_F(DebugFixture, ALinkedDebugFolderTakesNoDump) {
    // The debug folder is a link to a folder elsewhere: nothing is written
    // there, and the next call's trace says why.
    orvtest::ScratchFolder elsewhere("elsewhere");
    ASSERT_TRUE(elsewhere.ok());
    // symlink() doesn't create parent folders, so the product folder has to be there first.
    ASSERT_TRUE(orvelline::getProductFolder().createDirectory().wasOk());
    ASSERT_EQ(::symlink(elsewhere.getFile().getFullPathName().toRawUTF8(), debugFolder().getFullPathName().toRawUTF8()), 0);
    const auto reply = dump();
    EXPECT_FALSE(bool(reply["ok"]));
    EXPECT_TRUE(reply["error"].toString().endsWith(": the debug folder is a link or not a folder")) << reply["error"].toString();
    EXPECT_EQ(elsewhere.getFile().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    debugCall(object({{"action", "trace"}, {"line", "after"}}));
    // The whole log is searched, since the test doesn't fix whether the warning comes before or
    // after the "after" line.
    EXPECT_TRUE(std::any_of(traceLog.begin(), traceLog.end(), [&](const juce::String& l) {
        return l.contains("files   " + debugFolder().getFullPathName() + " is a link; Orvelline does not use it.");
    }));
}

TEST_F(DebugFixture, APageValueTooDeepOrTooLargeIsCutAndSaysSo) {
    juce::var deep("bottom");
    // Forty arrays around one string, eight more than the 32 levels that are kept.
    for (int i = 0; i < 40; ++i) deep = juce::Array<juce::var>{deep};
    juce::Array<juce::var> many;
    // 3000 strings of 1000 characters come to about 3 MB, roughly three times the limit.
    for (int i = 0; i < 3000; ++i) many.add(juce::String::repeatedString("x", 1000));
    const struct {
        juce::var page;
        const char* note;  // nullptr: kept whole, no note
    } cases[] = {
        {object({{"theme", "dark"}}), nullptr},
        {deep, "The page's value was nested more than 32 levels deep; state.json keeps what fits and says where it was cut."},
        {many, "The page's value was larger than 1 MB; state.json keeps what fits and says where it was cut."},
    };
    for (const auto& c : cases) {
        const auto reply = dump(c.page);
        ASSERT_TRUE(bool(reply["ok"]));
        // A reply without a note gives an empty string here, which is what a page that was kept
        // whole has to show.
        EXPECT_EQ(reply["note"].toString(), juce::String(c.note != nullptr ? c.note : ""));
        const auto state = juce::JSON::parse(juce::File(reply["dir"].toString()).getChildFile("state.json"));
        const auto page = state["page"];
        const auto text = juce::JSON::toString(page, true);
        // 1100 * 1024 is 1,126,400 bytes, some 78,000 more than 1 MB (1,048,576). That is ample
        // for one last item of about 1000 bytes, and far below the 3 MB that went in.
        EXPECT_LT(text.getNumBytesAsUTF8(), 1100u * 1024u) << "within the size, give or take the last item";
        // Compared as text because two vars that hold objects are equal only if they hold the same
        // object, and this one was read back from a file.
        if (c.note == nullptr) EXPECT_EQ(text, juce::JSON::toString(c.page, true));
    }
    // The deep value keeps 32 levels and names what it left out there.
    auto page = juce::JSON::parse(juce::File(dump(deep)["dir"].toString()).getChildFile("state.json"))["page"];
    int levels = 0;
    // Goes one array deeper per round and stops at the first value that isn't an array. Of the 40
    // levels 32 are left; the text standing in for the 33rd ends the loop, and "bottom" is never
    // reached.
    for (; page.isArray(); ++levels) {
        const juce::var inner = page[0];  // a copy: page[0] lives in page
        page = inner;
    }
    EXPECT_EQ(levels, 32);
    EXPECT_EQ(page.toString(), "(left out: nested deeper)");
}

TEST_F(DebugFixture, StateAndTraceAsAnOutsideReaderSeesThem) {
    rename("Reader");
    // JSON has no infinity, just as it has no NaN, which the fixture's costs bring in. The dump
    // has to succeed with both.
    instance.p->hostTransport.bpm.store(std::numeric_limits<double>::infinity());
    instance.p->hostTransport.sigNum.store(0);
    traceLog.clear();
    // Lines of one second stay in the order they were written in, whatever
    // their text.
    juce::var reply;
    for (int attempt = 0; attempt < 20; ++attempt) {
        traceLog.clear();
        // The three words are in no alphabetical order, so sorting a second's lines by their text
        // would give alpha, mid, zeta and be noticed.
        for (const char* line : {"zeta", "alpha", "mid"}) debugCall(object({{"action", "trace"}, {"line", line}}));
        if (traceLog.front().substring(0, 8) == traceLog.back().substring(0, 8)) break;
    }
    reply = dump(object({{"tab", "Key"}, {"w", 900}}));
    ASSERT_TRUE(bool(reply["ok"]));

    juce::ChildProcess python;
    // The script gets the dump's folder, then the three lines in the order they were logged.
    ASSERT_TRUE(python.start(juce::StringArray{"python3", ORVELLINE_DEBUG_CHECK, reply["dir"].toString(),
                                               "page    zeta", "page    alpha", "page    mid"}));
    // Reading to the end waits until the script closes its output, so this has to come before the
    // exit code is asked for. JUCE collects the error stream too by default, so a Python traceback
    // appears in the failure message.
    const auto out = python.readAllProcessOutput();
    EXPECT_EQ(python.getExitCode(), 0u) << out;
    EXPECT_EQ(out.trim(), "ok");
}

// Lines are ordered by their source, then by the time as text, and otherwise keep the order they
// came in: "y" stays before "x" in the bridge's 00:00:01. A line from just before midnight
// therefore ends up after those that follow it, as 23:59:59 does here.
TEST(TraceMerge, PrefixAndSecondOrderTheLinesStably) {
    std::deque<juce::String> editor{"23:59:59 b", "00:00:01 z", "00:00:01 a"};
    const juce::StringArray bridge{"23:59:59 late", "00:00:01 y", "00:00:01 x"};
    const auto lines = orvelline::mergeTraceLines(editor, bridge);
    EXPECT_EQ(lines, (juce::StringArray{"bridge  00:00:01 y", "bridge  00:00:01 x", "bridge  23:59:59 late",
                                        "editor  00:00:01 z", "editor  00:00:01 a", "editor  23:59:59 b"}));
}

TEST_F(DebugFixture, OpenStartsTheFileManagerOnDumpFoldersOnlyWithoutAShell) {
    // A recording xdg-open first on PATH, the working folder a fresh one.
    orvtest::ScratchFolder bin("bin");
    ASSERT_TRUE(bin.ok());
    const auto record = bin.getFile().getChildFile("record.txt");
    const auto fake = bin.getFile().getChildFile("xdg-open");
    // The script appends its argument count and each argument, with "|" after each, and then a
    // line break. A second start would add a second line. The last argument asks for plain line
    // feeds: JUCE would write carriage returns by default, and "#!/bin/sh" followed by one names
    // no interpreter.
    ASSERT_TRUE(fake.replaceWithText("#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> '" + record.getFullPathName() +
                                     "'\nprintf '\\n' >> '" + record.getFullPathName() + "'\n",
                                     false, false, "\n"));
    ASSERT_TRUE(fake.setExecutePermission(true));
    // Copied into a string of its own, because the pointer from getenv may not survive the setenv
    // below.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.getFile().getFullPathName().toStdString() + ":" + oldPath).c_str(), 1);
    const auto oldCwd = juce::File::getCurrentWorkingDirectory();
    orvtest::ScratchFolder cwd("cwd");
    ASSERT_TRUE(cwd.ok());
    // A command run by mistake would create its relative "x" in the working folder, and in a fresh
    // one it can't be confused with a file that was there before.
    cwd.getFile().setAsCurrentWorkingDirectory();

    // The real file manager start, for this test.
    DebugNatives real{traceLog,
                      {*instance.p, views, scope, analyser, [this] { return costs; }, [] { return juce::Image(); },
                       orvelline::showFolderInFileManager}};
    // A name that a shell would run as a command. It passes into the folder's name unchanged, so
    // the path given to the file manager contains it.
    rename("$(touch x)");
    const auto reply = dump();
    ASSERT_TRUE(bool(reply["ok"]));
    const auto dir = reply["dir"].toString();
    EXPECT_TRUE(dir.endsWith("-$(touch x)"));

    auto open = [&](const juce::String& path) {
        return real.call({object({{"action", "open"}, {"dir", path}})});
    };
    // Not dump folders: nothing starts, the reply is still true. A link in
    // the debug folder is none either, whatever it points to.
    const auto rootLink = debugFolder().getChildFile("20260101-000000-root");
    // The link's name has the form of a dump folder, so only its being a link rules it out.
    ASSERT_EQ(::symlink("/", rootLink.getFullPathName().toRawUTF8()), 0);
    // In turn: a folder elsewhere, the debug folder itself, a relative path, a file inside a dump,
    // a path with ".." in it, and the link.
    for (const auto& path : {cwd.getFile().getFullPathName(), debugFolder().getFullPathName(), juce::String("relative"),
                             dir + "/state.json", debugFolder().getFullPathName() + "/../debug/x",
                             rootLink.getFullPathName()})
        EXPECT_TRUE(open(path) == juce::var(true)) << path;
    EXPECT_TRUE(open(dir) == juce::var(true));
    // The fake writes its line break last, so waiting for one keeps a half-written record from
    // being read.
    const bool recorded = orvtest::pumpMessages(20000, [&] { return record.existsAsFile() && record.loadFileAsString().endsWith("\n"); });
    juce::Thread::sleep(200);  // any further (wrong) start would have written by now

    // PATH and the working folder are put back before the next ASSERT, which leaves the test at
    // once when it fails and would pass the changes on to later tests.
    setenv("PATH", oldPath.c_str(), 1);
    oldCwd.setAsCurrentWorkingDirectory();
    ASSERT_TRUE(recorded);
    EXPECT_EQ(record.loadFileAsString(), "1|" + dir + "|\n") << "exactly the folder, as one argument, once";
    // "touch x" could have run in the working folder, the dump's folder or the debug folder, so
    // all three are looked at.
    EXPECT_FALSE(cwd.getFile().getChildFile("x").exists()) << "the name ran nothing";
    EXPECT_FALSE(juce::File(dir).getChildFile("x").exists());
    EXPECT_FALSE(debugFolder().getChildFile("x").exists());
}

}  // namespace
