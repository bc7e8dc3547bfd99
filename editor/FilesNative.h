#pragma once

#include <juce_core/juce_core.h>

// The page's file access: list, read, write and remove JSON files in the
// product's "live", "snapshots" and "requests" folders, and nowhere else.
namespace orvelline {

// Whether a file name may be used: it ends in ".json" (lower case), holds no
// "/", "\" or ":", no "..", does not start with "~" and has at most 200
// characters.
bool isProductFileName(const juce::String& name);

// One call of the files native: {"action", "folder", "file", "text"} in,
// {"ok", "files" | "text"} or {"ok": false, "error"} out. root is the
// product folder.
juce::var handleFiles(const juce::var& argument, const juce::File& root);

}  // namespace orvelline
