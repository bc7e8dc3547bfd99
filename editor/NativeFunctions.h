#pragma once

#include <juce_core/juce_core.h>

#include <array>

// The native functions the page calls, under their names and in the order in
// which the editor registers them. A function whose feature this build does
// not have yet answers once with a sentence saying so (notInThisBuild).
namespace orvelline {

struct NativeFunctionEntry {
    const char* name;
    const char* feature;  // what the function serves, as the user would name it
};

inline constexpr std::array<NativeFunctionEntry, 20> nativeFunctionTable{{
    {"orvellineGetInfo", "the plug-in information"},
    {"orvellineSetScope", "the scope settings"},
    {"orvellineSetAnalyser", "the analyser settings"},
    {"orvellineGetPeers", "the list of other instances"},
    {"orvellineSetReference", "the reference choice"},
    {"orvellineSnapshots", "snapshots"},
    {"orvellineSnapshotCapture", "snapshot capture"},
    {"orvellineSimSnapshots", "the simulated references"},
    {"orvellineSnapshotDelete", "deleting snapshots"},
    {"orvellineSnapshotRename", "renaming snapshots"},
    {"orvellineSetName", "instance naming"},
    {"orvellineSettings", "the assistant settings"},
    {"vornProject", "project folders and notes"},
    {"orvellineFiles", "file access"},
    {"vornChat", "chat storage"},
    {"vornClaudeCode", "the Claude Code assistant"},
    {"orvellineDebug", "debug reports"},
    {"orvellineLive", "the Ableton Live bridge"},
    {"orvellineResetStats", "resetting the statistics"},
    {"orvellineKeyCapture", "key capture"},
}};

// The answer of a function whose feature is not in this build yet.
inline juce::String notInThisBuild(const NativeFunctionEntry& entry) {
    return juce::String("This build of Orvelline does not have ") + entry.feature + " yet.";
}

}  // namespace orvelline
