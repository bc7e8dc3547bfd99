// The Live set locator on temporary trees: window titles as Live writes them,
// Live's logs under "Live *" folders with their modification times, the
// companion's sets.json and the user folders, searched to a bounded depth.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "assistant/SetLocator.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/var_helpers.h"

namespace {

using orvelline::LocatorPlaces;
using orvelline::SetLocation;

// A place for Live's folders, the companion's file and the user folders, all
// inside one scratch folder, and a window title the test sets.
struct Places {
    // Declared first because root is taken from it, and the constructor builds every place from
    // root.
    orvtest::ScratchFolder scratch{"orvelline-locator"};
    juce::File root = scratch.getFile();
    juce::String title;
    LocatorPlaces places;

    Places() {
        // Only paths are set here and nothing is created, so a test starts with all places missing
        // and adds just the files it needs.
        places.abletonFolder = root.getChildFile("appdata/Ableton");
        places.setsFile = root.getChildFile("appdata/VornLabs/Tallisk/sets.json");
        places.documents = root.getChildFile("Documents");
        places.music = root.getChildFile("Music");
        // The title is read at each call, so a test can change it between two locate() calls. The
        // function captures this, so a Places must stay where it was built.
        places.windowTitle = [this] { return title; };
    }

    // An empty file at a path under the scratch folder, with its modification
    // time set seconds after a fixed moment.
    juce::String file(const juce::String& relative, int seconds = 0) const {
        const auto f = root.getChildFile(relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText("set");
        // Set after writing, which would otherwise leave the current time. Fixed times make the
        // order of files independent of how fast the test runs: seconds = 20 is 10,000 ms newer
        // than seconds = 10.
        f.setLastModificationTime(juce::Time(1'700'000'000'000LL + seconds * 1000LL));
        return f.getFullPathName();
    }
    // A log of Live's, its lines joined with CR LF as Live writes them.
    void log(const juce::String& relative, const juce::StringArray& lines, int seconds) const {
        // seconds decides which log is the newer one, whatever the order in which a test writes
        // them.
        const auto f = places.abletonFolder.getChildFile(relative);
        f.getParentDirectory().createDirectory();
        f.replaceWithText(lines.joinIntoString("\r\n") + "\r\n");
        f.setLastModificationTime(juce::Time(1'700'000'000'000LL + seconds * 1000LL));
    }
    // The path stands in double quotes after "Loading document", the form the locator looks for.
    juce::String loading(const juce::String& path) const { return "2026-01-05T10:00:00.000 info: Loading document \"" + path + "\""; }

    SetLocation locate(const juce::String& remembered = {}) const { return orvelline::locateLiveSet(remembered, places); }
};

TEST(SetLocator, WindowTitles) {
    struct Case {
        const char* title;
        const char* name;
        const char* project;
        bool unsaved;
    };
    // Only the last " - Ableton Live" part is cut, so a set named "A - Ableton Live 12" keeps its
    // name. Stars go from the ends of the name but stay inside it ("Song*A"). The last bracket
    // pair is the project, as in "Set [a] [b]", unless no name would be left before it: "[Only]"
    // is itself the name. "Untitled" in any case, with or without a number, and an empty name mean
    // unsaved, even beside a project.
    const Case cases[] = {
        {"Song A* [Song A Project] - Ableton Live 12 Suite", "Song A", "Song A Project", false},
        {"*Song A [Song A Project]* - Ableton Live 12 Suite", "Song A", "Song A Project", false},
        {"* Song A * [Song A Project] - Ableton Live 12", "Song A", "Song A Project", false},
        {"Song A* - Ableton Live 11 Standard", "Song A", "", false},
        {"Song*A [P] - Ableton Live 12", "Song*A", "P", false},
        {"My Set [My Set Project]", "My Set", "My Set Project", false},
        {"Set [a] [b] - Ableton Live 12", "Set [a]", "b", false},
        {"[Only] - Ableton Live 12", "[Only]", "", false},
        {"A - Ableton Live 12 - Ableton Live 12 Suite", "A - Ableton Live 12", "", false},
        {"Untitled - Ableton Live 12", "Untitled", "", true},
        {"untitled 3* [Untitled 3 Project] - Ableton Live 12", "untitled 3", "Untitled 3 Project", true},
        {"** - Ableton Live 12", "", "", true},
        {"* [Project] - Ableton Live 12", "[Project]", "", false},
        {"", "", "", true},
    };
    for (const auto& c : cases) {
        // A new location for each row, so that no field is left over from the row before.
        SetLocation l;
        orvelline::parseLiveWindowTitle(juce::String::fromUTF8(c.title), l);
        EXPECT_EQ(l.name, juce::String(c.name)) << c.title;
        EXPECT_EQ(l.project, juce::String(c.project)) << c.title;
        EXPECT_EQ(l.unsaved, c.unsaved) << c.title;
    }
}

TEST(SetLocator, RememberedPathFirstWhenItsFolderIsTheProject) {
    Places p;
    const auto mine = p.file("Music/My Set Project/My Set.als");
    const auto other = p.file("Elsewhere/Other Project/My Set.als");
    // Three files share one name. This one lies in a folder named like the project too, so both it
    // and the first would fit the title, and the order of the sources decides.
    const auto logged = p.file("Music/Ableton/My Set Project/My Set.als", 5);
    p.log("Live 12.1/Preferences/Log.txt", {p.loading(logged)}, 0);
    p.title = "My Set [My Set Project] - Ableton Live 12 Suite";

    // The remembered path wins over the logged one, although the logged file is 5 seconds newer.
    auto l = p.locate(mine);
    EXPECT_EQ(l.how, "remembered");
    EXPECT_EQ(l.als, mine);
    EXPECT_EQ(orvtest::keysOf(orvelline::toVar(l)),
              (std::vector<std::string>{"name", "project", "als", "folder", "how", "unsaved"}));
    EXPECT_EQ(orvelline::toVar(l)["folder"].toString(), juce::File(mine).getParentDirectory().getFullPathName());

    // In another project folder the remembered path is not this set's.
    l = p.locate(other);
    // The file name fits, but its folder is "Other Project" where the title says "My Set Project",
    // so the log is asked next.
    EXPECT_EQ(l.how, "log");
    EXPECT_EQ(l.als, logged);

    // A relative remembered path (a state saved elsewhere) is not taken.
    EXPECT_EQ(p.locate("Music/My Set Project/My Set.als").how, "log");
}

TEST(SetLocator, LoggedSetsNewestLogFirstLastLineFirstOnce) {
    Places p;
    const auto a = p.file("sets/A Project/A.als");
    const auto b = p.file("sets/B Project/B.als");
    const auto c = p.file("sets/C Project/C.als");
    const auto d = p.file("sets/D Project/D.als");
    // These three files exist, so they are absent from the result because of the folders they lie
    // in. Gone.als is the opposite case: a fitting folder but no file.
    const auto template_ = p.file("sets/Templates/T.als");
    const auto defaults = p.file("sets/Defaults/X.als");
    const auto prefs = p.file("sets/Preferences/Y.als");
    const auto gone = p.root.getChildFile("sets/Gone Project/Gone.als").getFullPathName();
    // The older log (Live 11), then the newer (Live 12) in both of its places.
    p.log("Live 11.3.21/Preferences/Log.txt", {p.loading(d), p.loading(a)}, 10);
    // Read from the last line upwards. The path without quotes and the .bak path give nothing,
    // then come d, c, b and a.
    p.log("Live 12.1.5/Preferences/Log.txt",
          {"2026-01-05T10:00:00.000 info: Started", p.loading(a), p.loading(template_), p.loading(b),
           p.loading(defaults) + " Loading document \"" + c + "\"", p.loading(gone), p.loading(prefs),
           p.loading(c.replace("/", "\\")), p.loading(b.toUpperCase()), "Loading document \"" + d + "\"",
           "info: Loading document \"" + a + ".bak\"", "Loading document " + a},
          30);
    // A log directly in the Live folder is read as well. It is older than the one above, and b is
    // already listed, so it adds nothing.
    p.log("Live 12.1.5/Log.txt", {p.loading(b)}, 20);
    // Not a folder of Live's.
    p.log("Ableton Index/Preferences/Log.txt", {p.loading(b)}, 40);

    const auto sets = orvelline::findLoggedSets(p.places.abletonFolder);
    // The oldest log repeats a and d, which keep their first places. The log under "Ableton Index"
    // has the newest time of all; if it were read, b would come first.
    EXPECT_EQ(sets.joinIntoString("\n"), juce::StringArray(d, c, b, a).joinIntoString("\n")) << sets.joinIntoString("\n");

    // Without a title there is no name to match, so the first logged set is taken and its name
    // comes from the file.
    p.title = "";
    const auto l = p.locate();
    EXPECT_EQ(l.how, "log");
    EXPECT_EQ(l.als, d);
    EXPECT_EQ(l.name, "D");
    EXPECT_FALSE(l.unsaved) << "a set found by its file is a saved one";
}

TEST(SetLocator, LoggedSetMustMatchTheTitle) {
    Places p;
    const auto a = p.file("sets/A Project/A.als");
    const auto a2 = p.file("sets/Other/A.als");
    // The line for a2 is the last one, so a2 is tried first and a only when a2 does not fit.
    p.log("Live 12/Preferences/Log.txt", {p.loading(a), p.loading(a2)}, 0);
    p.title = "A [A Project] - Ableton Live 12";
    EXPECT_EQ(p.locate().als, a) << "the newest line is in another project folder";
    p.title = "A* - Ableton Live 12";
    EXPECT_EQ(p.locate().als, a2) << "without a project any folder will do";
}

TEST(SetLocator, SearchDepthSkippedFoldersNewestWinsAndTheCap) {
    Places p;
    // These two are the real candidates, and the later time, 20 against 10, decides. The copies
    // under Backup, Samples and .hidden are newer still at 90, so entering one of those folders
    // would change the result.
    const auto docs = p.file("Documents/Ableton/Projects/X Project/X.als", 10);
    const auto music = p.file("Music/Mixes/X Project/X.als", 20);
    p.file("Music/Backup/X Project/X.als", 90);
    p.file("Music/Samples/X Project/X.als", 90);
    p.file("Music/.hidden/X Project/X.als", 90);
    p.file("Documents/Ableton/X Project/Backup/X.als", 90);
    p.title = "X [X Project] - Ableton Live 12";
    auto l = p.locate();
    // Nothing is remembered and no log exists here, so the search of the folders is the source
    // that is left.
    EXPECT_EQ(l.how, "search");
    EXPECT_EQ(l.als, music);
    EXPECT_EQ(orvelline::toVar(l)["folder"].toString(), juce::File(music).getParentDirectory().getFullPathName());

    // Depth: the root and four levels below it.
    Places q;
    // The file lies in the fourth folder below the root "deep" and is found. The next one is laid
    // out alike with one folder more and is not.
    const auto four = q.file("deep/1/2/3/4/Deep.als");
    q.file("deeper/1/2/3/4/5/Deeper.als");
    q.places.setsFile.getParentDirectory().createDirectory();
    q.places.setsFile.replaceWithText("{\"roots\": [\"relative/path\", 7, \"" + q.root.getChildFile("deep").getFullPathName() +
                                      "\", \"" + q.root.getChildFile("deeper").getFullPathName() + "\"]}");
    const auto roots = orvelline::getSetSearchRoots(q.places);
    // Four entries are written and two come back: the relative path and the number are dropped.
    // The Documents and Music folders, which q never creates, are not among the roots either.
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots[0], q.root.getChildFile("deep"));
    q.title = "Deep - Ableton Live 12";
    EXPECT_EQ(q.locate().als, four);
    q.title = "Deeper - Ableton Live 12";
    EXPECT_EQ(q.locate().how, "unknown");
    EXPECT_EQ(q.locate().als, "");

    // At most 21 paths however many folders hold the file.
    Places r;
    // Each file is one second newer than the one before, so S2 is newer than S1 in the comparison
    // below.
    for (int i = 0; i < 30; ++i) r.file("Music/Ableton/S" + juce::String(i) + "/Same.als", i);
    juce::StringArray results;
    orvelline::findSetFiles(r.places.music, "Same.als", 4, results);
    // The search stops adding paths at 21, though 30 folders hold the file and all lie within the
    // depth of 4.
    EXPECT_EQ(results.size(), 21);
    EXPECT_TRUE(orvelline::isNewerFile(juce::File(r.root.getChildFile("Music/Ableton/S2/Same.als")),
                                       juce::File(r.root.getChildFile("Music/Ableton/S1/Same.als"))));
    // A file that does not exist is not newer than one that does.
    EXPECT_FALSE(orvelline::isNewerFile(r.root.getChildFile("missing"), r.root.getChildFile("Music/Ableton/S1/Same.als")));
}

TEST(SetLocator, WithoutAWindowAndWhenNothingMatches) {
    Places p;
    const auto kept = p.file("Music/Kept Project/Kept.als");
    // With no title there is no project to compare, so a remembered path whose file exists is
    // enough.
    auto l = p.locate(kept);
    EXPECT_EQ(l.how, "remembered");
    EXPECT_EQ(l.name, "Kept");
    EXPECT_FALSE(l.unsaved);

    l = p.locate(p.root.getChildFile("Music/Kept Project/Missing.als").getFullPathName());
    EXPECT_EQ(l.how, "unknown");
    EXPECT_EQ(l.als, "");
    EXPECT_TRUE(l.unsaved) << "no window, no file: nothing says the set was saved";
    EXPECT_EQ(orvelline::toVar(l)["folder"].toString(), "");

    // An untitled window says that the set has no file, so the remembered path is not used even
    // though its file exists.
    p.title = "Untitled - Ableton Live 12";
    l = p.locate(kept);
    EXPECT_EQ(l.how, "unsaved");
    EXPECT_EQ(l.als, "");

    p.title = "Nowhere [Nowhere Project] - Ableton Live 12";
    // The title names another set, so the remembered file does not fit. The name still comes from
    // the title, and a title other than "Untitled" means the set was saved.
    l = p.locate(kept);
    EXPECT_EQ(l.how, "unknown");
    EXPECT_EQ(l.name, "Nowhere");
    EXPECT_FALSE(l.unsaved);

    // A name that would reach into another folder is searched for nowhere.
    p.file("Music/a/b.als");
    // Music/a/b.als exists, so joining this name to the Music folder would find it. The result
    // "unknown" therefore comes from refusing the name, not from a missing file.
    p.title = "a/b - Ableton Live 12";
    EXPECT_EQ(p.locate().how, "unknown");
}

}  // namespace
