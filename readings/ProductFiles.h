#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "readings/OutsideFiles.h"

// The product folder that every instance, every process of the program, the
// page and the companion share, and the one way to write a file into it.
namespace orvelline {

// The user's application-data folder / "VornLabs" / "Orvelline" (on Linux
// $XDG_CONFIG_HOME or ~/.config). Not created here.
juce::File getProductFolder();

// folder + "/" + name, joined as plain text: a name is never read as a path
// of its own (a leading "~" stays a character of the name).
juce::File childFile(const juce::File& folder, const juce::String& name);

// Makes a folder and whatever of its parents is missing; the last level gets
// the given permissions (less the umask). A folder that another process
// makes at the same moment counts as made. True when the folder is there.
bool makeFolder(const juce::File& folder, mode_t mode = 0777);

// The text with every lone line feed made a CR LF (existing CR LFs stay).
juce::String withCrLf(const juce::String& text);

// Writes text (UTF-8, no byte-order mark, lone line feeds written as CR LF) to
// a fresh temporary file beside the target, flushes it to disk and renames it
// over the target in one step, so a reader sees either the previous whole
// file or the new one and never a missing one. The parent folder is made
// when missing (makeFolder). The temporary file's name is short whatever the target's
// ("." + a hash of the target's name + "." + process id, counter and a random
// part + ".tmp", see isTemporaryName), never ends in ".json" and is removed
// on any failure. The file gets the given permissions (less the umask). True
// when the text is in place; else, when reason is given, it receives the
// system's sentence for the step that failed (such as "Permission denied").
bool writeTextAtomically(const juce::File& file, const juce::String& text, mode_t mode = 0644,
                         juce::String* reason = nullptr);

// The same for bytes written as they are (no line-end change).
bool writeBytesAtomically(const juce::File& file, const void* data, size_t size, mode_t mode = 0644,
                          juce::String* reason = nullptr);

// Puts a file with these bytes in place only when there is none yet: written
// whole to a temporary file beside the target first, then linked under the
// target's name, which fails when the name is taken. Of several processes
// doing this at once one wins and the others find its whole file. True when
// this call made the file; false when it was there already (reason left
// empty) or on a failure (reason set).
bool createBytesExclusively(const juce::File& file, const void* data, size_t size, mode_t mode,
                            juce::String* reason = nullptr);

// The longest file name the system takes, in bytes (NAME_MAX).
inline constexpr int kMaxFileNameBytes = 255;
// Files older than this are left-overs of their writer: a temporary file
// whose process was killed between its creation and its rename, a request
// nobody claimed.
inline constexpr int64_t kLeftOverAgeMs = 600000;

// The text cut to at most maxBytes bytes of UTF-8, at a character boundary.
juce::String cutToBytes(const juce::String& text, int maxBytes);

// A user-given name made the stem of a shared file's name: white space
// trimmed at both ends, the characters "#@,;:<>*^|?\/ removed, every run of
// dots made one dot, cut to maxCharacters characters and maxBytes bytes of
// UTF-8, and dots at the end dropped. So the stem plus ".json" (or any suffix
// that starts with a dot and holds no "..") never holds "..", and fits the
// system's limit when maxBytes leaves room for the suffix.
juce::String legalFileStem(const juce::String& name, int maxCharacters, int maxBytes);

// Whether a name may be a file of the shared folders, the one rule the files
// native and the stores keep: it ends in ".json" (lower case), holds none of
// "/", "\" and ":" and no "..", and has at most 200 characters and at most
// kMaxFileNameBytes bytes. Every name the stores write passes.
bool isSharedFileName(const juce::String& name);

// Whether a file name is one of writeTextAtomically's temporary files (also
// those of earlier versions, which held the whole target name): "." + any
// text + "." + process id + "-" + counter + "-" + hexadecimal + ".tmp".
bool isTemporaryName(const juce::String& name);

// Removes, from a folder of ours, the temporary files of our writer whose
// last write is more than kLeftOverAgeMs before nowMs, and nothing else
// (links and anything but regular files stay). Returns how many went.
int removeLeftOverTemporaries(const juce::File& folder, int64_t nowMs);

// Whether the left-overs of a folder are due to be looked for: true on the
// first call for a folder in this process and then at most once a minute, so
// that a writer in a loop does not read its folder on every write.
bool leftOverSweepDue(const juce::File& folder, int64_t nowMs);

// The regular files (not links, not folders, not recursing) of a folder whose
// names end in ".json" (lower case), in the order the file system gives them;
// none when the folder is itself a link.
std::vector<juce::File> listJsonFiles(const juce::File& folder);

// The multi-line JSON text of a value, numbers with at most 15 decimal places.
juce::String toJsonText(const juce::var& value);
// A file read and parsed through the outside reader (OutsideFiles.h): void
// when it is missing or unreadable (a link, not a regular file, over limit
// bytes, nested too deep, holding a NUL) or does not parse.
juce::var readJsonFile(const juce::File& file, size_t limit = kSettingsFileLimit);

// A value as text the way files and the page give it: strings as they are,
// numbers and booleans in their text form, anything else (objects, arrays, a
// missing key) empty.
juce::String textOf(const juce::var& v);

// x when finite, else fallback: keeps every number that goes into a file
// valid JSON.
inline double finiteOr(double x, double fallback) noexcept { return std::isfinite(x) ? x : fallback; }

}  // namespace orvelline
