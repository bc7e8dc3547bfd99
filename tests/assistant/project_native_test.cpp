// "vornProject" and "vornChat" on temporary trees: the file-name rules, the
// order of the errors, the files of the two folders, the set chooser (a
// stand-in the test closes), "open" reaching a fake xdg-open as one argument,
// and the chat text in a processor's state with the host told once a change.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "assistant/ChatNative.h"
#include "assistant/ProjectNative.h"
#include "editor/DebugNatives.h"
#include "processor/PluginProcessor.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/var_helpers.h"

namespace juce::detail {
// With true it returns false at once when the queue is empty instead of waiting, so the pump loop
// in the chat test drains what is pending and then ends.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace {

using orvelline::ProjectNative;
using orvtest::object;

// Both texts are compared whole, so a change of wording in the native function has to be made here
// too.
const juce::String folderUnknown = "This set's folder is not known yet.";
const juce::String notAFileName = "Not a file name here.";

// A chooser the test closes by hand.
struct FakeChooser final : orvelline::SetChooser {
    // The chooser enters itself in the fixture's list when built and leaves it when destroyed, so
    // the list's size is the number of living choosers. That is how the tests see that a replaced
    // chooser is gone. The list holds plain pointers and must outlive every chooser.
    explicit FakeChooser(std::vector<FakeChooser*>& list) : open(list) { open.push_back(this); }
    ~FakeChooser() override { std::erase(open, this); }
    // Only keeps the callback and returns. Nothing is answered until a test calls done, with a
    // path for a choice or an empty string for a cancel.
    void launch(orvelline::ChooserDone d) override { done = std::move(d); }
    std::vector<FakeChooser*>& open;
    orvelline::ChooserDone done;
};

// The host functions read and write the members of this fixture, so a test steers the native
// function by assigning to them and checks it by looking at them afterwards. The order of the
// members matters: they are built from top to bottom and destroyed in reverse.
struct ProjectTest : ::testing::Test {
    orvtest::ScratchFolder scratch{"orvelline-project"};
    juce::File root = scratch.getFile();
    juce::File global = root.getChildFile("global");
    // Stands for the path the plug-in remembers. Empty means that no set is known yet.
    juce::String projectAls;
    juce::String title = "Song [Song Project] - Ableton Live 12";
    orvelline::SetLocation located;
    std::vector<juce::File> opened;
    std::vector<FakeChooser*> choosers;
    // Declared last so that it is destroyed first: a chooser it still owns erases itself from
    // choosers, which has to exist at that moment.
    std::unique_ptr<ProjectNative> native = std::make_unique<ProjectNative>(host());

    // The functions capture this and look at the members when they are called, so a test can
    // change projectAls, title or located after native is built and the next call sees the new
    // value.
    ProjectNative::Host host() {
        ProjectNative::Host h;
        h.remembered = [this] { return projectAls; };
        h.remember = [this](const juce::String& p) { projectAls = p; };
        // The remembered path passed in is ignored; the answer is whatever the test put in
        // located.
        h.locate = [this](const juce::String&) { return located; };
        h.title = [this] { return title; };
        h.openFolder = [this](const juce::File& f) { opened.push_back(f); };
        // The global folder is made on demand, so it exists whenever the native function has asked
        // for it. No such help is given for the project folder.
        h.globalFolder = [this] {
            global.createDirectory();
            return global;
        };
        // Ownership goes to the caller, and the fixture keeps only the pointer that the chooser
        // puts in the list itself.
        h.makeChooser = [this] { return std::make_unique<FakeChooser>(choosers); };
        return h;
    }

    // Makes a real file, because a path is remembered only when its file exists, and returns its
    // absolute path. The parent folder comes first, since writing the file does not create it.
    juce::String set(const juce::String& relative) {
        const auto f = root.getChildFile(relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText("als");
        return f.getFullPathName();
    }

    // One call answered at once, exactly once.
    juce::var call(const juce::var& arg) {
        // Counting catches a missing answer as well as a double one. The callback refers to local
        // variables, so this helper is only for actions that answer before call returns; "choose"
        // answers later and goes to native directly.
        int answers = 0;
        juce::var reply;
        native->call(arg, [&](const juce::var& r) {
            reply = r;
            ++answers;
        });
        EXPECT_EQ(answers, 1) << juce::JSON::toString(arg);
        return reply;
    }
    // All four properties are sent whatever the action, with a void text unless one is given.
    juce::var files(const char* action, const juce::String& file, const char* scope = "project", const juce::var& text = {}) {
        return call(object({{"action", action}, {"scope", scope}, {"file", file}, {"text", text}}));
    }
};

TEST_F(ProjectTest, FileNames) {
    const auto folder = root;
    struct Case {
        juce::String name;
        bool accepted;
    };
    // The long names mark the limit: 197 + 3 = 200 characters pass, 198 + 3 = 201 do not. The row
    // of 200 two-byte characters passes with 400 bytes, so characters are counted, not bytes. One
    // folder level is allowed ("chats/a - b.json"), two are not ("a/b/c.md").
    const Case cases[] = {
        {"notes.md", true},
        {"chats/a - b.json", true},
        {"assistant.json", true},
        {juce::String::repeatedString("n", 197) + ".md", true},
        {juce::String::repeatedString("\xc3\xa9", 200), true},
        {"a/b/c.md", false},
        {"../x", false},
        {".hidden", false},
        {"chats/.x.json", false},
        {"a//b", false},
        {"/notes.md", false},
        {"notes.md/", false},
        {"", false},
        {"x:y", false},
        {"a\\b", false},
        {"a*b", false},
        {"what?", false},
        {"say \"hi\"", false},
        {"<a>", false},
        {"a|b", false},
        {juce::String::repeatedString("n", 198) + ".md", false},
    };
    for (const auto& c : cases) {
        const auto name = juce::String::fromUTF8(c.name.toRawUTF8());
        const auto file = orvelline::resolveProjectFile(folder, name, false);
        // A refused name gives a default-constructed File, so callers must test for that before
        // they use the result.
        EXPECT_EQ(file != juce::File(), c.accepted) << c.name;
        if (c.accepted) {
            // Compared as path text, which shows that the accepted name is appended unchanged.
            EXPECT_EQ(file.getFullPathName(), folder.getFullPathName() + "/" + name);
        }
    }
    // The last argument selects the rules of the global folder. The same "assistant.json" is
    // accepted in the table above, where it is false, and "notes.md" passes either way.
    EXPECT_EQ(orvelline::resolveProjectFile(folder, "assistant.json", true), juce::File());
    EXPECT_NE(orvelline::resolveProjectFile(folder, "notes.md", true), juce::File());
}

TEST_F(ProjectTest, ErrorsComeInOrderFolderThenName) {
    // No set yet: the folder is unknown, whatever the name.
    for (const auto& name : {"notes.md", "../x", ""}) {
        const auto r = files("read", name);
        EXPECT_FALSE(r["ok"]);
        EXPECT_EQ(r["error"].toString(), folderUnknown);
        // Without a known folder the answer has no "dir"; once a set is known, errors carry it
        // between "ok" and "error".
        EXPECT_EQ(orvtest::keysOf(r), (std::vector<std::string>{"ok", "error"}));
    }
    EXPECT_EQ(files("open", "")["error"].toString(), folderUnknown);
    projectAls = "Music/Song Project/Song.als";  // relative: not a path here
    EXPECT_EQ(files("list", "")["error"].toString(), folderUnknown);

    projectAls = set("Music/Song Project/Song.als");
    // The project folder is ".vornlabs" beside the .als file, not the folder of the set itself.
    const auto dir = root.getChildFile("Music/Song Project/.vornlabs").getFullPathName();
    // "remove" is no action at all, yet with a bad name it reports the name: the name is checked
    // before the action. Only with a good name, as in the check after the loop, does the unknown
    // action show.
    for (const auto& [action, name] : std::vector<std::pair<const char*, const char*>>{
             {"read", "a//b"}, {"write", "x:y"}, {"remove", ""}, {"remove", ".hidden"}}) {
        const auto r = files(action, name);
        EXPECT_EQ(orvtest::keysOf(r), (std::vector<std::string>{"ok", "dir", "error"})) << action;
        EXPECT_EQ(r["error"].toString(), notAFileName) << action << " " << name;
        EXPECT_EQ(r["dir"].toString(), dir);
    }
    EXPECT_EQ(files("remove", "notes.md")["error"].toString(), "Unknown action: remove");
    // The settings and keys are not notes.
    EXPECT_EQ(files("read", "assistant.json", "global")["error"].toString(), notAFileName);
    EXPECT_EQ(files("write", "assistant.json", "global", "{}")["error"].toString(), notAFileName);
    // The refusal has to come before anything is written, so the disk is checked besides the
    // answer.
    EXPECT_FALSE(global.getChildFile("assistant.json").exists());
    // Anything but "global" is the project.
    EXPECT_EQ(files("read", "notes.md", "Global")["dir"].toString(), dir);
}

TEST_F(ProjectTest, ReadWriteListAndOpen) {
    projectAls = set("Music/Song Project/Song.als");
    const auto folder = root.getChildFile("Music/Song Project/.vornlabs");
    auto r = files("read", "notes.md");
    EXPECT_TRUE(r["ok"]);
    EXPECT_TRUE(r["text"].isVoid()) << "a missing file reads as null";

    // The test creates neither ".vornlabs" nor "chats", so these writes succeed only when the
    // missing folders are made for them.
    EXPECT_TRUE(files("write", "notes.md", "project", "Kick first.\nThen bass.")["ok"]);
    EXPECT_TRUE(files("write", "chats/Song - Orvelline Bass.json", "project", "{\"v\":1}")["ok"]);
    // Line feeds are stored as CR LF, and reading hands back the stored text without turning them
    // into line feeds again. A text read back can therefore differ from the one written.
    EXPECT_EQ(folder.getChildFile("notes.md").loadFileAsString(), "Kick first.\r\nThen bass.");
    EXPECT_EQ(files("read", "notes.md")["text"].toString(), "Kick first.\r\nThen bass.");
    struct stat st{};
    ASSERT_EQ(::stat(folder.getChildFile("notes.md").getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u & ~static_cast<unsigned>(::umask(::umask(0))));

    // An empty name lists the project folder itself. By now it holds notes.md and the folder
    // chats, and only the file is counted.
    r = files("list", "");
    EXPECT_EQ(r["files"].size(), 1) << "folders are never listed";
    EXPECT_EQ(r["files"][0].toString(), "notes.md");
    EXPECT_EQ(files("list", "chats")["files"][0].toString(), "Song - Orvelline Bass.json");
    EXPECT_EQ(files("list", "../x")["files"].size(), 0);
    EXPECT_EQ(files("list", "nothing")["files"].size(), 0);

    // The global folder: the user's own, files 0600.
    EXPECT_TRUE(files("write", "notes.md", "global", "Always mono-check.")["ok"]);
    ASSERT_EQ(::stat(global.getChildFile("notes.md").getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(files("read", "notes.md", "global")["text"].toString(), "Always mono-check.");

    // A failed write names the file.
    ASSERT_TRUE(folder.getChildFile("taken").createDirectory());
    // A folder already standing at the target path makes the write fail whatever rights the user
    // running the test has.
    r = files("write", "taken", "project", "x");
    EXPECT_FALSE(r["ok"]);
    EXPECT_EQ(r["error"].toString(), "Could not write " + folder.getChildFile("taken").getFullPathName());

    // "open" makes the folder first.
    projectAls = set("Other/Other.als");
    // This set has no ".vornlabs" yet. The fixture's openFolder only records the folder, so no
    // file manager starts.
    r = files("open", "");
    EXPECT_TRUE(r["ok"]);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], root.getChildFile("Other/.vornlabs"));
    EXPECT_TRUE(opened[0].isDirectory());
    EXPECT_EQ(r["dir"].toString(), opened[0].getFullPathName());
}

TEST_F(ProjectTest, LinksInASetFolderLeadNowhere) {
    projectAls = set("Shared/Song.als");
    const auto outside = root.getChildFile("outside");
    outside.createDirectory();
    outside.getChildFile("secret.txt").replaceWithText("secret");
    const auto folder = root.getChildFile("Shared/.vornlabs");
    folder.createDirectory();
    // Two kinds of link are laid: "chats" leads to a whole folder outside, notes.md to a single
    // file there. Both targets exist, so a refusal can't come from a missing file.
    ASSERT_EQ(::symlink(outside.getFullPathName().toRawUTF8(), folder.getChildFile("chats").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::symlink(outside.getChildFile("secret.txt").getFullPathName().toRawUTF8(),
                        folder.getChildFile("notes.md").getFullPathName().toRawUTF8()), 0);
    auto r = files("read", "notes.md");
    EXPECT_FALSE(r["ok"]);
    // The message names the link inside the project folder, not the file it points to.
    EXPECT_EQ(r["error"].toString(), "Could not read " + folder.getChildFile("notes.md").getFullPathName() + ": it is a link.");
    // Here the last part of the path is a regular file and the link is the folder before it, so
    // every part below the project folder has to be checked, not just the last.
    EXPECT_FALSE(files("read", "chats/secret.txt")["ok"]);
    // A FIFO is never opened (the read would wait for a writer for ever).
    ASSERT_EQ(::mkfifo(folder.getChildFile("pipe.md").getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE(files("read", "pipe.md")["ok"]);
    EXPECT_FALSE(files("write", "chats/new.md", "project", "x")["ok"]);
    // Looks at the outside folder itself: an error alone would not show that nothing was written
    // through the link.
    EXPECT_FALSE(outside.getChildFile("new.md").exists());
    EXPECT_EQ(files("list", "chats")["files"].size(), 0);
    // The folder now holds two links and a FIFO, and none of them is listed.
    EXPECT_EQ(files("list", "")["files"].size(), 0);

    // The project folder itself a link.
    projectAls = set("Linked/Song.als");
    // The names used next are plain ones, so the refusal has to come from checking ".vornlabs"
    // itself.
    ASSERT_EQ(::symlink(outside.getFullPathName().toRawUTF8(), root.getChildFile("Linked/.vornlabs").getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE(files("read", "secret.txt")["ok"]);
    EXPECT_FALSE(files("write", "notes.md", "project", "x")["ok"]);
    EXPECT_FALSE(outside.getChildFile("notes.md").exists());
}

TEST_F(ProjectTest, TitleAndLocate) {
    // "title" answers with the bare string, not with an object that has "ok".
    EXPECT_EQ(call(object({{"action", "title"}})).toString(), title);
    // The string "title" is not read as an action. The call goes on as if nothing had been asked
    // for and stops at the unknown folder, since projectAls is still empty.
    EXPECT_EQ(call(juce::var("title"))["error"].toString(), folderUnknown) << "not an object: an empty argument";

    // The fields are name, project, als, how and unsaved. The path leads to no file, so "how" is
    // passed on as it is while "folder" stays empty.
    located = {"Song", "Song Project", root.getChildFile("gone/Song.als").getFullPathName(), "log", false};
    auto r = call(object({{"action", "locate"}}));
    EXPECT_EQ(r["how"].toString(), "log");
    EXPECT_EQ(r["folder"].toString(), "");
    EXPECT_EQ(projectAls, "") << "only a path of an existing file is remembered";

    located.als = set("Song Project/Song.als");
    r = call(object({{"action", "locate"}}));
    EXPECT_EQ(r["folder"].toString(), root.getChildFile("Song Project").getFullPathName());
    EXPECT_EQ(projectAls, located.als);
}

TEST_F(ProjectTest, ChooserAnswersOnceAndAReplacedOneAsCancelled) {
    const auto chosen = set("Picked/Picked.als");
    std::vector<juce::var> answers;
    // Answers are gathered across calls, so their index is the order of answering, which need not
    // be the order in which choosers finish.
    auto choose = [&] { native->call(object({{"action", "choose"}}), [&](const juce::var& r) { answers.push_back(r); }); };

    choose();
    ASSERT_EQ(choosers.size(), 1u);
    EXPECT_TRUE(answers.empty()) << "the answer waits for the chooser";
    choosers[0]->done(chosen);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]["how"].toString(), "chosen");
    EXPECT_EQ(answers[0]["name"].toString(), "Picked");
    // The name comes from the chosen file and the project stays empty, although the window title
    // names both a set and a project.
    EXPECT_EQ(answers[0]["project"].toString(), "");
    EXPECT_EQ(answers[0]["folder"].toString(), root.getChildFile("Picked").getFullPathName());
    EXPECT_FALSE(answers[0]["unsaved"]);
    EXPECT_EQ(projectAls, chosen);

    // Cancelled next time: how "unknown", projectAls as it was.
    choose();
    choosers.back()->done("");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1]["how"].toString(), "unknown");
    EXPECT_EQ(projectAls, chosen);

    // A chooser replaced by a new one answers its own call as cancelled, and
    // its late answer counts for nothing.
    choose();
    // A copy of the callback is needed, because the chooser that holds it is destroyed by the next
    // choose().
    auto late = choosers.back()->done;
    choose();
    // The third answer arrives during this call and belongs to the chooser being replaced; the new
    // chooser has not answered yet.
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[2]["how"].toString(), "unknown");
    EXPECT_EQ(choosers.size(), 1u) << "the replaced chooser is gone";
    // set() creates the file, so the path would be accepted if the late answer still counted. An
    // unchanged projectAls shows that it is dropped.
    late(set("Late/Late.als"));
    EXPECT_EQ(answers.size(), 3u);
    EXPECT_EQ(projectAls, chosen);
    choosers.back()->done(root.getChildFile("Picked/None.als").getFullPathName());
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[3]["how"].toString(), "unknown") << "a path of no file";
    EXPECT_EQ(answers[3]["name"].toString(), "None");

    // With the editor gone nothing is answered.
    choose();
    // Destroying native takes the open chooser with it and, unlike a replacement, does not answer
    // the waiting call. The copied callback is then run with a path that exists and must do
    // nothing, as the object it was made for is gone.
    late = choosers.back()->done;
    native.reset();
    EXPECT_TRUE(choosers.empty());
    late(chosen);
    EXPECT_EQ(answers.size(), 4u);
}

// "open" with the editor's opener reaches xdg-open as one argument, however
// the folder is named.
TEST_F(ProjectTest, OpenStartsXdgOpenWithTheFolderAsOneArgument) {
    const auto bin = root.getChildFile("bin");
    bin.createDirectory();
    const auto record = root.getChildFile("record.txt");
    const auto fake = bin.getChildFile("xdg-open");
    // The script writes its argument count and first argument to a temporary file and then renames
    // it, so record.txt never appears half written. The line ending is given as "\n" because the
    // CR LF default would spoil the "#!" line.
    fake.replaceWithText("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" + record.getFullPathName() + ".tmp\" && mv \"" +
                         record.getFullPathName() + ".tmp\" \"" + record.getFullPathName() + "\"\n",
                         false, false, "\n");
    ::chmod(fake.getFullPathName().toRawUTF8(), 0755);
    // Copied into a string, since setenv may invalidate the pointer that getenv returned. In the
    // new PATH the fake's folder comes first, and /usr/bin and /bin remain so that the script
    // finds mv.
    const std::string savedPath = ::getenv("PATH") != nullptr ? ::getenv("PATH") : "";
    ::setenv("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);

    // The host is handed over at construction, so native has to be built anew for another
    // openFolder to take effect.
    auto h = host();
    h.openFolder = orvelline::showFolderInFileManager;
    native = std::make_unique<ProjectNative>(h);
    // A shell would split this name at the spaces and the semicolon and run the part in $( ). If
    // one were involved, the recorded count or path would differ.
    projectAls = set("It's $(here) ; \"x\"/Song.als");
    EXPECT_TRUE(files("open", "")["ok"]);
    // The opener runs as a process of its own, so its record is awaited for up to 10 seconds.
    const double end = juce::Time::getMillisecondCounterHiRes() + 10000;
    while (!record.existsAsFile() && juce::Time::getMillisecondCounterHiRes() < end) juce::Thread::sleep(10);
    ::setenv("PATH", savedPath.c_str(), 1);
    juce::StringArray lines;
    lines.addLines(record.loadFileAsString());
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], root.getChildFile("It's $(here) ; \"x\"/.vornlabs").getFullPathName());
}

// Counts the host notices that the plug-in's own state changed.
struct StateNotices final : juce::AudioProcessorListener {
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& d) override {
        // Other changes reported through the same callback, such as latency, are not counted.
        if (d.nonParameterStateChanged) ++count;
    }
    int count = 0;
};

TEST(ChatNative, SetStoresTheTextAndTellsTheHostOncePerChange) {
    // The message manager has to exist before the processor and outlive it, so this comes first.
    juce::ScopedJuceInitialiser_GUI juce;
    OrvellineAudioProcessor p;
    StateNotices notices;
    p.addListener(&notices);
    auto& state = p.parameters.state;
    auto notify = [&] { p.updateHostDisplay(juce::AudioProcessor::ChangeDetails{}.withNonParameterStateChanged(true)); };
    const auto run = [&](const juce::var& arg) { return orvelline::handleChat(arg, state, notify); };
    // Runs the queued messages so that a notice delivered late is counted before the check.
    auto pump = [] {
        while (juce::detail::dispatchNextMessageOnSystemQueue(true)) {
        }
    };

    EXPECT_EQ(run(object({{"action", "get"}})).toString(), "");
    const juce::String record = "{\"v\":1,\"messages\":[{\"role\":\"user\",\"text\":\"caf\xc3\xa9\"}]}";
    EXPECT_TRUE(run(object({{"action", "set"}, {"text", record}})));
    // The same text again still answers true but is no change, which is why the count below is 1
    // and not 2.
    EXPECT_TRUE(run(object({{"action", "set"}, {"text", record}})));
    pump();
    EXPECT_EQ(notices.count, 1);
    EXPECT_EQ(state.getProperty(orvelline::StateKeys::assistantChat).toString(), record);
    EXPECT_EQ(run(object({{"action", "get"}})).toString(), record);
    EXPECT_EQ(run(juce::var()).toString(), record) << "no object: get";
    EXPECT_EQ(run(object({{"action", "other"}})).toString(), record);

    // Clearing the text is a change like any other and raises the count to 2. Afterwards "get"
    // gives the same empty string as before the first "set".
    EXPECT_TRUE(run(object({{"action", "set"}, {"text", ""}})));
    pump();
    EXPECT_EQ(notices.count, 2);
    EXPECT_EQ(run(object({{"action", "get"}})).toString(), "");
    // notices is declared after p and so destroyed before it; without this line p would keep a
    // pointer to a listener that is gone.
    p.removeListener(&notices);
}

}  // namespace
