#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "readings/JsonParse.h"

// The one way to read what comes from outside the process: the shared
// folders (requests, snapshots, live readings), the settings files, and the
// JSON of the page's calls. Any local program can put anything into those
// folders, so a file is read only when it is a regular file of at most a
// folder's size limit, never through a link, and without blocking on what
// it is; JSON is parsed only within a nesting depth. Whatever fails any of
// that is "unreadable", with a reason, and every caller treats it as it
// treats a file that does not parse.
namespace orvelline {

// Size limits, one per kind of file (the note on each says why).
// A capture request holds an id, a target, a name and two or three numbers:
// well under 1 KB. 64 KB leaves room for any name and for pretty-printing.
inline constexpr size_t kRequestFileLimit = 64 * 1024;
// A snapshot of the largest analyser (65,536 points: three arrays of 32,769
// float32 in Base64, 131 KB each) takes some 400 KB; ours (8192 points) 66 KB.
inline constexpr size_t kSnapshotFileLimit = 1024 * 1024;
// A readings file is some 12 KB (31 third octaves, 7 bands, 12 chroma).
inline constexpr size_t kReadingsFileLimit = 256 * 1024;
// A small settings file (the Live bridge's port and folder).
inline constexpr size_t kSettingsFileLimit = 64 * 1024;
// A size limit as the messages give it: "64 KB", "1 MB".
juce::String sizeLimitText(size_t bytes);
// The limit of a shared folder by its name ("requests", "snapshots",
// "live"); 0 for any other name.
size_t sharedFolderLimit(const juce::String& folderName);

// Our files nest three levels at most; the shared parser's limit (64) leaves
// room for what other programs add.
inline constexpr int kJsonDepthLimit = kJsonMaxDepth;

struct ReadResult {
    enum class Status { ok, missing, unreadable };
    Status status = Status::missing;
    juce::String text;     // the whole text when ok
    juce::String problem;  // why not, when unreadable: "it is a link", ...

    bool ok() const noexcept { return status == Status::ok; }
    bool missing() const noexcept { return status == Status::missing; }
};

// Reads the entry name of the folder open as dirFd (or a path, with AT_FDCWD)
// whole as UTF-8 text. The entry itself is never followed when it is a link;
// anything but a regular file (a FIFO, a device, a socket, a folder) is never
// opened; the open never blocks; a file over limit bytes, or one that grows
// past it while being read, is not read; text holding a NUL byte or bytes
// that are not UTF-8 is unreadable too.
ReadResult readEntry(int dirFd, const char* name, size_t limit);
// The same for a file given by its path (the folders above it may be links).
ReadResult readOutsideFile(const juce::File& file, size_t limit);

// What a JSON text is, for readers of files and of the page's calls.
struct JsonResult {
    juce::var value;       // the parsed value (void when not ok)
    bool ok = false;       // parsed, within the depth limit
    bool holdsNul = false; // a string held "\u0000" (read as U+FFFD)
    juce::String problem;  // why not, when not ok
};

// Parses with the shared depth-limited parser (JsonParse.h). A "\u0000"
// escape, which the framework's strings cannot hold, is read as U+FFFD and
// reported through holdsNul, so that a caller can refuse the text or name
// the fault.
JsonResult parseOutsideJson(const juce::String& text, int depthLimit = kJsonDepthLimit);

// True when the bytes are well-formed UTF-8 (no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF, no zero byte).
bool isStrictUtf8(const uint8_t* s, size_t n);
// Checks XML text before the framework's parser (which recurses once per
// element) sees it: no document type or other declaration (an entity may
// expand without end), comments and CDATA closed, every tag closed, and
// elements nested no deeper than maxDepth. Quoted attribute values are
// skipped.
bool isAcceptableMarkup(const uint8_t* s, size_t n, int maxDepth);

// A file read and parsed; void when it is missing, unreadable, deeper than
// the depth limit, holds a NUL, or does not parse.
juce::var readOutsideJson(const juce::File& file, size_t limit);

// One entry of a folder as lstat sees it (links not followed).
struct FolderEntry {
    std::string name;
    bool statted = false;  // false when the entry went before it could be looked at
    bool regular = false;  // a regular file (not a link, not a FIFO or device)
    bool link = false;
    bool directory = false;  // a folder (not a link to one)
    int64_t size = 0;
    int64_t modifiedMs = 0;  // last write, ms since 1970
    // Changes whenever the file is written, replaced or renamed over.
    uint64_t stamp = 0;
};

// One of our shared folders, open for as long as this object lives. A folder
// that is itself a link, or not a folder, is not used: it counts as refused
// (the reason is traced once, see fileNotes). Every operation names an entry
// of the open folder, so no link on the way is ever followed.
class SharedFolder {
public:
    explicit SharedFolder(const juce::File& folder);
    ~SharedFolder();
    SharedFolder(SharedFolder&&) noexcept;
    SharedFolder& operator=(SharedFolder&&) = delete;
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    bool isOpen() const noexcept { return fd >= 0; }
    bool isMissing() const noexcept { return missingFolder; }
    // Why the folder is not used (empty when open or simply missing).
    const juce::String& problem() const noexcept { return refusal; }
    int descriptor() const noexcept { return fd; }
    const juce::File& path() const noexcept { return folder; }

    // Every entry but "." and "..", in the order the file system gives them.
    std::vector<FolderEntry> entries() const;
    // The names of the regular files ending in ".json" (lower case).
    std::vector<juce::String> jsonFiles() const;
    FolderEntry look(const juce::String& name) const;
    bool isFile(const juce::String& name) const { return look(name).regular; }
    ReadResult read(const juce::String& name, size_t limit) const;
    // Removes the entry (a link goes itself, never what it points to).
    bool remove(const juce::String& name) const;
    bool rename(const juce::String& from, const juce::String& to) const;

private:
    juce::File folder;
    int fd = -1;
    bool missingFolder = false;
    juce::String refusal;
};

// Whether a folder of ours may be written into: true when it is a folder or
// does not exist yet (the writer creates it); false, traced once, when it is
// a link or anything but a folder.
bool isUsableFolder(const juce::File& folder);

// Reads a folder's entries a bounded number at a time, going on where the
// last call stopped: a folder of any size costs at most maxEntries looks per
// call. A walk that reaches the end closes, and the next call starts over on
// the folder as it is then (so a folder replaced in between is seen).
class FolderWalk {
public:
    FolderWalk() = default;
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Opens the folder when no walk is under way; false when it is missing
    // or refused (then nothing is open).
    bool begin(const juce::File& folder);
    // The next entry's name ("." and ".." left out); false at the end of the
    // folder (the walk is then closed).
    bool next(std::string& name);
    // An entry of the open folder, looked at with lstat.
    FolderEntry look(const std::string& name) const;
    bool isOpen() const noexcept { return dir != nullptr; }
    int descriptor() const noexcept;
    // Counts completed walks over the folder.
    uint64_t passes() const noexcept { return passCount; }
    void close();

private:
    void* dir = nullptr;  // DIR*
    uint64_t passCount = 0;
};

// Notes on files and folders that were refused (a folder of ours that is a
// link, say), each distinct text once per process, in the order they came.
// They also go to the log. Editors take the new ones into their trace.
void noteFileProblem(const juce::String& text);
// The notes from index `seen` on; seen becomes the count of notes.
std::vector<juce::String> takeFileNotes(size_t& seen);

}  // namespace orvelline
