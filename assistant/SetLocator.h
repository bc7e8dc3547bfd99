#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Which Live set is open, worked out from outside Live: the title of Live's
// main window names the set and its project folder; the set's .als is then
// looked for in the path remembered with this instance, in Live's own log
// files and last by a bounded search of the usual folders. Reads files only,
// writes nothing; runs on the message thread.
//
// Paths are this system's: a path is absolute when it starts with "/", and a
// "\" in a path from Live's log is read as "/".
namespace orvelline {

struct SetLocation {
    juce::String name;     // from the window title, or the file name without extension
    juce::String project;  // the project folder's name from the title's bracket, or empty
    juce::String als;      // full path of the set file, or empty
    juce::String how;      // "remembered", "log", "search", "chosen", "unsaved" or "unknown"
    bool unsaved = false;
};

// The page's form, keys in this order: name, project, als, folder (the folder
// that holds als when als names an existing file, else ""), how, unsaved.
juce::var toVar(const SetLocation& location);

// Where the locator looks. defaults() gives this user's places.
struct LocatorPlaces {
    // Live's own application-data folder, whose "Live *" folders hold the logs:
    // $ORVELLINE_ABLETON_FOLDER when that is an absolute path (Live runs under
    // a compatibility layer here, with its own folders), else the
    // application-data folder (~/.config) / "Ableton".
    juce::File abletonFolder;
    // The companion's search roots: application-data / VornLabs/Tallisk/sets.json.
    juce::File setsFile;
    // The XDG user folders.
    juce::File documents, music;
    // The title of Live's main window, "" when there is none.
    std::function<juce::String()> windowTitle;

    static LocatorPlaces defaults();
};

// The title of the first visible top-level window that says "Ableton Live".
// Live never runs inside this program here (a plug-in of a Linux host, or the
// standalone app), so the window of any process counts.
juce::String findLiveWindowTitle();

// Fills name, project and unsaved from a window title.
void parseLiveWindowTitle(const juce::String& title, SetLocation& location);

// Whether a's last-write time is later than b's (a file whose time cannot be
// read counts as 0).
bool isNewerFile(const juce::File& a, const juce::File& b);

// Accepts an existing file named <name>.als (ignoring case) whose parent
// folder is named after the location's project (ignoring case) when it has one.
class SetMatcher {
public:
    explicit SetMatcher(const SetLocation& location);
    bool operator()(const juce::String& path) const;

private:
    juce::String expected, project;
};

// The sets Live's logs say it loaded, most recent first, each once (paths
// compared ignoring case), only existing .als files that are not templates,
// defaults or preferences.
juce::StringArray findLoggedSets(const juce::File& abletonFolder);

// The companion's absolute roots in file order, then Documents/Ableton,
// Music/Ableton and Music where they are folders.
juce::Array<juce::File> getSetSearchRoots(const LocatorPlaces& places);

// Appends folder/fileName when it is a file, then searches the subfolders
// (neither hidden, "Backup" nor "Samples") with depth - 1; stops below depth 0
// and once more than 20 results are in.
void findSetFiles(const juce::File& folder, const juce::String& fileName, int depth, juce::StringArray& results);

// The set that is open, with the remembered path (projectAls) tried first.
SetLocation locateLiveSet(const juce::String& remembered, const LocatorPlaces& places = LocatorPlaces::defaults());

// The file name of a path without its extension (the text after the last "/"
// up to its last "." when there is one).
juce::String setNameOfPath(const juce::String& path);

}  // namespace orvelline
