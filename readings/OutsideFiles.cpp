/*
 * Reads files and folders that other programs can write to, and turns what it finds into text,
 * JSON or a reason for refusal. File reads pass through readEntry, which checks type, size and
 * encoding before any text is handed on; parseOutsideJson then applies the depth limit.
 * SharedFolder and FolderWalk both open through openFolder and work relative to that open
 * descriptor, so a folder replaced at the same path later does not redirect them. Refused folders
 * are reported through noteFileProblem, from which takeFileNotes lets each reader collect the
 * texts it has not had yet.
 */
#include "readings/OutsideFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>

namespace orvelline {

namespace {

// O_NONBLOCK keeps the open from hanging if a FIFO takes the file's place after it was looked at.
// O_NOFOLLOW makes a link fail with ELOOP.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

juce::String reasonOf(int error) { return juce::String(std::strerror(error)); }

ReadResult unreadable(juce::String problem) {
    ReadResult r;
    r.status = ReadResult::Status::unreadable;
    r.problem = std::move(problem);
    return r;
}

int64_t nanos(const timespec& t) noexcept { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

// Folds one value into a running hash. The result depends on the order of the calls, so stamps
// compare only while entryOf keeps its order.
uint64_t mix(uint64_t h, uint64_t v) noexcept {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

// Without a stat result only the name is filled in and statted is not set, which is how a file
// that vanished after being listed appears.
FolderEntry entryOf(const char* name, const struct stat* st) {
    FolderEntry e;
    e.name = name;
    if (st == nullptr) return e;
    e.statted = true;
    e.regular = S_ISREG(st->st_mode);
    e.link = S_ISLNK(st->st_mode);
    e.directory = S_ISDIR(st->st_mode);
    e.size = static_cast<int64_t>(st->st_size);
    e.modifiedMs = nanos(st->st_mtim) / 1000000;
    uint64_t h = mix(0, static_cast<uint64_t>(nanos(st->st_mtim)));
    h = mix(h, static_cast<uint64_t>(nanos(st->st_ctim)));
    h = mix(h, static_cast<uint64_t>(st->st_size));
    h = mix(h, static_cast<uint64_t>(st->st_ino));
    // A looked-at entry never has the stamp 0, so that value stays free.
    e.stamp = h == 0 ? 1 : h;
    return e;
}

// Describes a link itself and not its target, so a link to a regular file does not count as
// regular.
FolderEntry lookAt(int dirFd, const char* name) {
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return entryOf(name, nullptr);
    return entryOf(name, &st);
}

// Opens a folder of ours without following a link, or says why not.
int openFolder(const juce::File& folder, bool& missing, juce::String& refusal) {
    missing = false;
    refusal = {};
    const std::string path = folder.getFullPathName().toStdString();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    // Saved before lstat, which may overwrite errno. The lstat serves to tell a missing folder
    // from a link, another kind of file or a plain failure to open.
    const int error = errno;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        missing = errno == ENOENT || errno == ENOTDIR;
        if (!missing) refusal = folder.getFullPathName() + " cannot be opened: " + reasonOf(errno);
    } else if (S_ISLNK(st.st_mode)) {
        refusal = folder.getFullPathName() + " is a link; Orvelline does not use it.";
    } else if (!S_ISDIR(st.st_mode)) {
        refusal = folder.getFullPathName() + " is not a folder; Orvelline does not use it.";
    } else {
        refusal = folder.getFullPathName() + " cannot be opened: " + reasonOf(error);
    }
    // A missing folder leaves the refusal empty and is not reported; the caller learns of it
    // through missing.
    if (refusal.isNotEmpty()) noteFileProblem(refusal);
    return -1;
}

// list only grows, so an index into it stays valid for good. count repeats its size outside the
// lock, for the quick test in takeFileNotes.
struct Notes {
    std::atomic<size_t> count{0};
    std::mutex lock;
    std::set<juce::String> seen;
    std::vector<juce::String> list;
};
Notes& notes() {
    static Notes n;
    return n;
}

}  // namespace

// Whole megabytes are shown as MB, the rest as KB rounded down: 2097152 gives "2 MB" and 1572864
// gives "1536 KB".
juce::String sizeLimitText(size_t bytes) {
    if (bytes % (1024 * 1024) == 0) return juce::String(static_cast<int64_t>(bytes / (1024 * 1024))) + " MB";
    return juce::String(static_cast<int64_t>(bytes / 1024)) + " KB";
}

// An unknown folder name gets 0, with which readEntry accepts nothing but an empty file.
size_t sharedFolderLimit(const juce::String& folderName) {
    if (folderName == "requests") return kRequestFileLimit;
    if (folderName == "snapshots") return kSnapshotFileLimit;
    if (folderName == "live") return kReadingsFileLimit;
    return 0;
}

// Checks by name, opens, checks the descriptor again, then reads to the end. A file that does not
// exist gives a default result instead of an unreadable one, so callers can tell absence from
// refusal.
ReadResult readEntry(int dirFd, const char* name, size_t limit) {
    // Looked at before it is opened: a FIFO, a device or a socket is never
    // opened at all (opening some devices does something).
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        return unreadable(reasonOf(errno));
    }
    if (S_ISLNK(st.st_mode)) return unreadable("it is a link");
    if (!S_ISREG(st.st_mode)) return unreadable("it is not a regular file");
    if (static_cast<uint64_t>(st.st_size) > limit) return unreadable("it is larger than " + sizeLimitText(limit));

    const int fd = ::openat(dirFd, name, kOpenFlags);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        if (errno == ELOOP) return unreadable("it is a link");
        return unreadable(reasonOf(errno));
    }
    // What was opened is what was looked at (it may have been replaced in
    // between).
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return unreadable("it is not a regular file");
    }
    std::string bytes;
    // One byte more than expected, so a file of unchanged size ends with a read of 0 and not with
    // a full buffer. For 10 bytes the buffer holds 11; if the file grows it doubles, up to limit +
    // 1. Filling that last byte proves the file is over the limit.
    bytes.resize(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(opened.st_size), limit)) + 1);
    size_t got = 0;
    bool failed = false;
    int error = 0;
    for (;;) {
        if (got == bytes.size()) {
            // Grown while being read: read on only up to the limit.
            if (bytes.size() > limit) break;
            bytes.resize(std::min(bytes.size() * 2, limit + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            // A signal interrupted the read before any data came; nothing is lost by trying again.
            if (errno == EINTR) continue;
            failed = true;
            error = errno;
            break;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    if (failed) return unreadable(reasonOf(error));
    if (got > limit) return unreadable("it is larger than " + sizeLimitText(limit));
    bytes.resize(got);
    // isStrictUtf8 refuses NUL as well; testing it first gives the more exact reason.
    if (std::memchr(bytes.data(), 0, got) != nullptr) return unreadable("it holds a NUL byte");
    if (!isStrictUtf8(reinterpret_cast<const uint8_t*>(bytes.data()), got)) return unreadable("it is not UTF-8 text");
    ReadResult r;
    r.status = ReadResult::Status::ok;
    r.text = juce::String::fromUTF8(bytes.data(), static_cast<int>(got));
    return r;
}

ReadResult readOutsideFile(const juce::File& file, size_t limit) {
    // The path is absolute, so the directory argument plays no part.
    return readEntry(AT_FDCWD, file.getFullPathName().toRawUTF8(), limit);
}

// Decodes each sequence and checks the resulting code point, because the lead byte masks alone let
// bad forms in. C0 AF passes the first mask but decodes to 0x2F, below the two-byte minimum of
// 0x80. A NUL byte is refused too, although it is valid UTF-8.
bool isStrictUtf8(const uint8_t* s, size_t n) {
    for (size_t i = 0; i < n;) {
        const uint8_t c = s[i];
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t cp;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1Fu;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0Fu;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        // The lead byte and all its continuation bytes must lie within the n bytes, or the loop
        // below would read past the end.
        if (n - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3Fu);
        }
        static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Scans the tags without building a tree, so that markup can be turned down before a recursive
// parser sees it. With maxDepth 1, <a><b/> passes, as a self-closing tag adds no level, while
// <a><c> reaches 2 and is refused.
bool isAcceptableMarkup(const uint8_t* s, size_t n, int maxDepth) {
    auto startsWith = [&](size_t at, const char* what) {
        const size_t len = std::strlen(what);
        return n - at >= len && std::memcmp(s + at, what, len) == 0;
    };
    int depth = 0;
    for (size_t i = 0; i < n; ++i) {
        if (s[i] != '<') continue;
        if (startsWith(i, "<!--")) {
            const auto* end = std::search(s + i + 4, s + n, "-->", "-->" + 3);
            if (end == s + n) return false;
            // Lands on the final > of the comment, and the loop's own step then moves past it.
            // Tags written inside a comment or a CDATA section are therefore not counted.
            i = static_cast<size_t>(end - s) + 2;
            continue;
        }
        if (startsWith(i, "<![CDATA[")) {
            const auto* end = std::search(s + i + 9, s + n, "]]>", "]]>" + 3);
            if (end == s + n) return false;
            i = static_cast<size_t>(end - s) + 2;
            continue;
        }
        // Must come after the two tests above, whose openings also begin with <!. What is left are
        // declarations such as DOCTYPE, which could define entities.
        if (startsWith(i, "<!")) return false;
        const bool closing = startsWith(i, "</");
        const bool instruction = startsWith(i, "<?");
        // Find the end of the tag, skipping quoted values.
        size_t j = i + 1;
        // A > inside a quoted attribute value does not end the tag.
        uint8_t quote = 0;
        for (; j < n; ++j) {
            if (quote != 0) {
                if (s[j] == quote) quote = 0;
            } else if (s[j] == '"' || s[j] == '\'') {
                quote = s[j];
            } else if (s[j] == '>') {
                break;
            }
        }
        if (j >= n) return false;
        if (!instruction) {
            if (closing)
                --depth;
            else if (s[j - 1] != '/' && ++depth > maxDepth)
                return false;
        }
        i = j;
    }
    return true;
}

JsonResult parseOutsideJson(const juce::String& text, int depthLimit) {
    JsonResult r;
    switch (parseJson(text, r.value, depthLimit, &r.holdsNul)) {
        case JsonParse::ok:
            r.ok = true;
            break;
        case JsonParse::tooDeep:
            r.problem = "it is nested more than " + juce::String(depthLimit) + " levels deep";
            break;
        case JsonParse::invalid:
            r.problem = "it is not JSON";
            break;
    }
    if (!r.ok) {
        r.value = juce::var();
        r.holdsNul = false;
    }
    return r;
}

juce::var readOutsideJson(const juce::File& file, size_t limit) {
    const auto read = readOutsideFile(file, limit);
    if (!read.ok()) return {};
    auto json = parseOutsideJson(read.text);
    if (!json.ok || json.holdsNul) return {};
    return json.value;
}

// ---------------------------------------------------------------------------
// Folders

SharedFolder::SharedFolder(const juce::File& f) : folder(f) { fd = openFolder(folder, missingFolder, refusal); }

SharedFolder::~SharedFolder() {
    if (fd >= 0) ::close(fd);
}

SharedFolder::SharedFolder(SharedFolder&& other) noexcept
    : folder(std::move(other.folder)), fd(other.fd), missingFolder(other.missingFolder), refusal(std::move(other.refusal)) {
    // Leaves the source without a descriptor; otherwise both destructors would close the same one.
    other.fd = -1;
}

std::vector<FolderEntry> SharedFolder::entries() const {
    std::vector<FolderEntry> out;
    if (fd < 0) return out;
    // The directory stream takes over the descriptor it is given and closes it in closedir. Giving
    // it a duplicate keeps fd open for the other methods.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return out;
    DIR* dir = ::fdopendir(copy);
    if (dir == nullptr) {
        ::close(copy);
        return out;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        out.push_back(lookAt(fd, e->d_name));
    }
    ::closedir(dir);
    return out;
}

std::vector<juce::String> SharedFolder::jsonFiles() const {
    std::vector<juce::String> names;
    for (const auto& e : entries()) {
        const size_t len = e.name.size();
        // The ending is compared case-sensitively. Links and folders named like this are left out
        // because regular is false for them.
        if (!e.regular || len < 5 || e.name.compare(len - 5, 5, ".json") != 0) continue;
        names.push_back(juce::String::fromUTF8(e.name.data(), static_cast<int>(len)));
    }
    return names;
}

FolderEntry SharedFolder::look(const juce::String& name) const {
    // A slash would make the name a path leading out of this folder, and an absolute one would
    // ignore fd altogether. The methods below refuse it for the same reason.
    if (fd < 0 || name.isEmpty() || name.containsChar('/')) return {};
    return lookAt(fd, name.toRawUTF8());
}

ReadResult SharedFolder::read(const juce::String& name, size_t limit) const {
    if (fd < 0 || name.isEmpty() || name.containsChar('/')) return {};
    return readEntry(fd, name.toRawUTF8(), limit);
}

bool SharedFolder::remove(const juce::String& name) const {
    if (fd < 0 || name.isEmpty() || name.containsChar('/')) return false;
    // With no flags this removes files only, not folders; for a link it removes the link and
    // leaves the target.
    return ::unlinkat(fd, name.toRawUTF8(), 0) == 0;
}

bool SharedFolder::rename(const juce::String& from, const juce::String& to) const {
    if (fd < 0 || from.isEmpty() || to.isEmpty() || from.containsChar('/') || to.containsChar('/')) return false;
    // Both names are resolved in the same open folder, and an existing file at the new name is
    // replaced in one step.
    return ::renameat(fd, from.toRawUTF8(), fd, to.toRawUTF8()) == 0;
}

// lstat looks at the path itself, so a link is refused even when it leads to a real folder.
bool isUsableFolder(const juce::File& folder) {
    struct stat st {};
    const std::string path = folder.getFullPathName().toStdString();
    if (::lstat(path.c_str(), &st) != 0) return true;  // missing: the writer makes it
    if (S_ISDIR(st.st_mode)) return true;
    noteFileProblem(folder.getFullPathName() +
                    (S_ISLNK(st.st_mode) ? " is a link; Orvelline does not use it." : " is not a folder; Orvelline does not use it."));
    return false;
}

// ---------------------------------------------------------------------------
// Walks

FolderWalk::~FolderWalk() { close(); }

void FolderWalk::close() {
    if (dir != nullptr) ::closedir(static_cast<DIR*>(dir));
    dir = nullptr;
}

// The stream keeps ownership: do not close this descriptor, and do not use it after close or the
// end of a pass.
int FolderWalk::descriptor() const noexcept { return dir != nullptr ? ::dirfd(static_cast<DIR*>(dir)) : -1; }

bool FolderWalk::begin(const juce::File& folder) {
    // A walk in progress simply goes on, so one pass can be spread over several calls. Only after
    // next has reached the end does begin open the folder afresh.
    if (dir != nullptr) return true;
    bool missing = false;
    juce::String refusal;
    const int fd = openFolder(folder, missing, refusal);
    if (fd < 0) return false;
    dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    return true;
}

bool FolderWalk::next(std::string& name) {
    auto* d = static_cast<DIR*>(dir);
    if (d == nullptr) return false;
    for (;;) {
        const dirent* e = ::readdir(d);
        if (e == nullptr) {
            // The end of a pass closes the stream, so look gives an empty entry from here on. A
            // false from next without a rise in passCount means that no walk was open.
            close();
            ++passCount;
            return false;
        }
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        name = e->d_name;
        return true;
    }
}

FolderEntry FolderWalk::look(const std::string& name) const {
    if (dir == nullptr) return {};
    return lookAt(::dirfd(static_cast<DIR*>(dir)), name.c_str());
}

// ---------------------------------------------------------------------------
// Notes

void noteFileProblem(const juce::String& text) {
    auto& n = notes();
    {
        const std::lock_guard<std::mutex> hold(n.lock);
        // Once per text, and a bounded number of texts.
        if (n.seen.size() >= 64 || !n.seen.insert(text).second) return;
        n.list.push_back(text);
        n.count.store(n.list.size());
    }
    // Written after the lock is released, so a slow logger does not hold up other threads.
    juce::Logger::writeToLog("Orvelline: " + text);
}

// seen is the caller's own position, so several readers can follow the same list independently.
// With seen at 2 and five texts stored, it returns the last three and sets seen to 5.
std::vector<juce::String> takeFileNotes(size_t& seen) {
    auto& n = notes();
    std::vector<juce::String> out;
    // Nothing new (the usual case): no lock taken.
    if (n.count.load() == seen) return out;
    const std::lock_guard<std::mutex> hold(n.lock);
    for (size_t i = seen; i < n.list.size(); ++i) out.push_back(n.list[i]);
    seen = n.list.size();
    return out;
}

}  // namespace orvelline
