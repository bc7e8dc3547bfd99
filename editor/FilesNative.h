#pragma once

#include <juce_core/juce_core.h>

// The page's file access: list, read, write and remove JSON files in the
// product's "live", "snapshots" and "requests" folders, and nowhere else.
namespace orvelline {

// One call of the files native: {"action", "folder", "file", "text"} in,
// {"ok", "files" | "text"} or {"ok": false, "error"} out. root is the
// product folder. File names follow isSharedFileName (readings/ProductFiles.h),
// the rule the stores keep too.
juce::var handleFiles(const juce::var& argument, const juce::File& root);

}  // namespace orvelline
