#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <cmath>
#include <vector>

// The product folder that every instance, every process of the program, the
// page and the companion share, and the one way to write a file into it.
namespace orvelline {

// The user's application-data folder / "VornLabs" / "Orvelline" (on Linux
// $XDG_CONFIG_HOME or ~/.config). Not created here.
juce::File getProductFolder();

// folder + "/" + name, joined as plain text: a name is never read as a path
// of its own (a leading "~" stays a character of the name).
juce::File childFile(const juce::File& folder, const juce::String& name);

// The text with every lone line feed made a CR LF (existing CR LFs stay).
juce::String withCrLf(const juce::String& text);

// Writes text (UTF-8, no byte-order mark, lone line feeds written as CR LF) to
// a fresh temporary file beside the target, flushes it to disk and renames it
// over the target in one step, so a reader sees either the previous whole
// file or the new one and never a missing one. The parent folder is created
// when missing. The temporary file's name never ends in ".json" and is removed
// on any failure. The file gets the given permissions (less the umask). True
// when the text is in place.
bool writeTextAtomically(const juce::File& file, const juce::String& text, mode_t mode = 0644);

// The same for bytes written as they are (no line-end change).
bool writeBytesAtomically(const juce::File& file, const void* data, size_t size, mode_t mode = 0644);

// The plain files (not folders, not recursing) of a folder whose names end in
// ".json" (lower case), in the order the file system gives them.
std::vector<juce::File> listJsonFiles(const juce::File& folder);

// The multi-line JSON text of a value, numbers with at most 15 decimal places.
juce::String toJsonText(const juce::var& value);
// A file read and parsed; void when it cannot be read or does not parse.
juce::var readJsonFile(const juce::File& file);

// A value as text the way files and the page give it: strings as they are,
// numbers and booleans in their text form, anything else (objects, arrays, a
// missing key) empty.
juce::String textOf(const juce::var& v);

// x when finite, else fallback: keeps every number that goes into a file
// valid JSON.
inline double finiteOr(double x, double fallback) noexcept { return std::isfinite(x) ? x : fallback; }

}  // namespace orvelline
