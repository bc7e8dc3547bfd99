#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>

// The native functions the page calls, under their names and in the order in
// which the editor registers them. A function whose feature this build does
// not have yet answers once with a sentence saying so (notInThisBuild).
namespace orvelline {

// How a function answers a failure: with {ok: false, error} (object), with
// the message as a plain text (text), or, having no failure reply, with its
// usual reply as if it had been given nothing (none).
enum class FailureReply { none, object, text };

struct NativeFunctionEntry {
    const char* name;
    const char* feature;  // what the function serves, as the user would name it
    FailureReply failure;
};

inline constexpr std::array<NativeFunctionEntry, 20> nativeFunctionTable{{
    {"orvellineGetInfo", "the plug-in information", FailureReply::none},
    {"orvellineSetScope", "the scope settings", FailureReply::none},
    {"orvellineSetAnalyser", "the analyser settings", FailureReply::none},
    {"orvellineGetPeers", "the list of other instances", FailureReply::none},
    {"orvellineSetReference", "the reference choice", FailureReply::none},
    {"orvellineSnapshots", "snapshots", FailureReply::none},
    {"orvellineSnapshotCapture", "snapshot capture", FailureReply::text},
    {"orvellineSimSnapshots", "the simulated references", FailureReply::none},
    {"orvellineSnapshotDelete", "deleting snapshots", FailureReply::none},
    {"orvellineSnapshotRename", "renaming snapshots", FailureReply::none},
    {"orvellineSetName", "instance naming", FailureReply::none},
    {"orvellineSettings", "the assistant settings", FailureReply::object},
    {"vornProject", "project folders and notes", FailureReply::object},
    {"orvellineFiles", "file access", FailureReply::object},
    {"vornChat", "chat storage", FailureReply::none},
    {"vornClaudeCode", "the Claude Code assistant", FailureReply::object},
    {"orvellineDebug", "debug reports", FailureReply::text},
    {"orvellineLive", "the Ableton Live bridge", FailureReply::text},
    {"orvellineResetStats", "resetting the statistics", FailureReply::none},
    {"orvellineKeyCapture", "key capture", FailureReply::none},
}};

// The answer of a function whose feature is not in this build yet.
inline juce::String notInThisBuild(const NativeFunctionEntry& entry) {
    return juce::String("This build of Orvelline does not have ") + entry.feature + " yet.";
}

// A call whose message the framework's parser refused (a NUL character in a
// string, nesting past its limit) reaches its function with the message's
// text as binary data for its only argument, a value no JSON can give.
inline bool isUnreadableCall(const juce::Array<juce::var>& args) {
    return args.size() == 1 && args.getReference(0).isBinaryData();
}

// The sentence an unreadable call is answered with.
juce::String unreadableCallMessage(const juce::Array<juce::var>& args);

// The function wrapped so that an unreadable call gets the function's own
// failure reply (or, without one, its reply to no arguments) and every other
// call goes through unchanged.
juce::WebBrowserComponent::NativeFunction answeringUnreadableCalls(const NativeFunctionEntry& entry,
                                                                   juce::WebBrowserComponent::NativeFunction fn);

}  // namespace orvelline
