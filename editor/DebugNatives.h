#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <deque>
#include <functional>

#include "editor/ViewNatives.h"
#include "editor/ViewSettings.h"
#include "processor/PluginProcessor.h"

// The editor's trace log and the "orvellineDebug" native: a trace line from
// the page, a dump of everything the editor knows into a folder of its own
// (screenshot.png, state.json, trace.txt), and showing such a folder in the
// desktop's file manager. Message thread only.
namespace orvelline {

// The trace log: "%H:%M:%S " + text, at most 600 lines, oldest dropped. Line
// breaks in the text become blanks, so a text can never make a line of its own.
inline constexpr size_t kTraceLines = 600;
void addTrace(std::deque<juce::String>& log, const juce::String& text);

// The lines of trace.txt: the editor's lines prefixed "editor  ", the bridge's
// prefixed "bridge  ", ordered by prefix and time of day; lines with the same
// prefix and second keep the order they were written in.
juce::StringArray mergeTraceLines(const std::deque<juce::String>& editorLines,
                                  const juce::StringArray& bridgeLines);

// <product folder>/debug: every dump folder lives directly under it.
juce::File getDebugFolder();

// What a dump keeps of the page's value: at most this many levels of nesting
// and this many bytes of JSON text (the page's own state is a few KB, a few
// levels deep); what lies past either is replaced by a text saying so.
inline constexpr int kDumpPageDepth = 32;
inline constexpr size_t kDumpPageBytes = 1024 * 1024;

class DebugNatives {
public:
    struct HostCostValues {
        double hostMs = 0.0, hostMetersMs = 0.0, hostSpectrumMs = 0.0, hostPeersMs = 0.0;
    };
    struct Sources {
        OrvellineAudioProcessor& processor;
        const ViewNatives& views;
        const ScopeSettings& scope;
        const AnalyserSettings& analyser;
        std::function<HostCostValues()> hostCosts;
        // The editor window as shown on screen; a null image when there is none.
        std::function<juce::Image()> captureScreenshot;
        // Starts the file manager on a folder (tests record the call instead).
        std::function<void(const juce::File&)> showFolder;
        // The snapshot list, the Live bridge's status and its own trace lines;
        // null (or none) where a source is not given.
        std::function<juce::var()> snapshotsStatus = {};
        std::function<juce::var()> liveStatus = {};
        std::function<juce::StringArray()> bridgeTrace = {};
        // The before/after experiment's status.
        std::function<juce::var()> experimentStatus = {};
    };

    DebugNatives(std::deque<juce::String>& traceLog, Sources sources);

    // The native's reply for args as the page sent them.
    juce::var call(const juce::Array<juce::var>& args);

    // Writes the dump folder; {ok, dir, files, screenshot} or {ok: false, error}.
    juce::var writeDebugDump(const juce::var& page);
    // The state object written as state.json, keys in their fixed order.
    juce::var makeDebugState(const juce::var& page) const;
    // Shows dir in the file manager when it is a folder inside the debug folder.
    void open(const juce::String& dir);
    // Adds the notes on refused files and folders that came since the last
    // call to the trace log ("files   " + the note).
    void takeFileNotes();

private:
    std::deque<juce::String>& traceLog;
    Sources sources;
    size_t fileNotesSeen = 0;
};

// Starts xdg-open on the folder, as one argument and without a shell.
void showFolderInFileManager(const juce::File& folder);

}  // namespace orvelline
