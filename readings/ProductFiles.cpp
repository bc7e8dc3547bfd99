#include "readings/ProductFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace orvelline {

namespace {

// Writes all bytes, resuming after interruptions and short writes.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// 64-bit FNV-1a over the UTF-8 bytes of a text.
uint64_t fnv1a(const juce::String& text) noexcept {
    uint64_t h = 14695981039346656037ull;
    for (const char* p = text.toRawUTF8(); *p != 0; ++p) {
        h ^= static_cast<unsigned char>(*p);
        h *= 1099511628211ull;
    }
    return h;
}

// A name for the temporary file of one write: hidden, short whatever the
// target's name (a hash of it, so a target of up to 255 bytes has a
// temporary name that fits too), unique per process and write (process id,
// a counter and a random part), and ending in ".tmp".
juce::String temporaryName(const juce::String& targetName) {
    static std::atomic<uint32_t> counter{0};
    return "." + juce::String::toHexString(static_cast<juce::int64>(fnv1a(targetName))).paddedLeft('0', 16) + "." +
           juce::String(static_cast<int>(::getpid())) + "-" +
           juce::String(static_cast<int>(counter.fetch_add(1) & 0x7fffffff)) + "-" +
           juce::String::toHexString(juce::Random::getSystemRandom().nextInt()) + ".tmp";
}

}  // namespace

juce::String cutToBytes(const juce::String& text, int maxBytes) {
    if (static_cast<int>(text.getNumBytesAsUTF8()) <= maxBytes) return text;
    const char* s = text.toRawUTF8();
    int end = std::max(0, maxBytes);
    // Back to the start of a character: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return juce::String::fromUTF8(s, end);
}

juce::String legalFileStem(const juce::String& name, int maxCharacters, int maxBytes) {
    juce::String stem = name.trim().removeCharacters("\"#@,;:<>*^|?\\/");
    while (stem.contains("..")) stem = stem.replace("..", ".");
    stem = cutToBytes(stem.substring(0, maxCharacters), maxBytes);
    while (stem.endsWithChar('.')) stem = stem.dropLastCharacters(1);
    return stem;
}

bool isSharedFileName(const juce::String& name) {
    return name.endsWith(".json") && !name.containsAnyOf("/\\:") && !name.contains("..") && name.length() <= 200 &&
           static_cast<int>(name.getNumBytesAsUTF8()) <= kMaxFileNameBytes;
}

bool isTemporaryName(const juce::String& name) {
    // "." <anything> "." <digits> "-" <digits> "-" <hex> ".tmp"
    const std::string n = name.toStdString();
    if (n.size() < 12 || n[0] != '.' || n.compare(n.size() - 4, 4, ".tmp") != 0) return false;
    // Whether the characters from `from` up to `to` are some, and all of the set.
    const auto allOf = [&n](size_t from, size_t to, const char* set) {
        return from < to && n.find_first_not_of(set, from) >= to;
    };
    // Each separator is the last one before the part after it.
    const size_t end = n.size() - 4;
    const size_t dash2 = n.rfind('-', end - 1);
    if (dash2 == std::string::npos || !allOf(dash2 + 1, end, "0123456789abcdef")) return false;
    const size_t dash1 = n.rfind('-', dash2 - 1);
    if (dash1 == std::string::npos || !allOf(dash1 + 1, dash2, "0123456789")) return false;
    const size_t dot = n.rfind('.', dash1 - 1);
    return dot != std::string::npos && dot > 0 && allOf(dot + 1, dash1, "0123456789");
}

int removeLeftOverTemporaries(const juce::File& folder, int64_t nowMs) {
    int removed = 0;
    // Opened without following a link: a linked folder is not ours to clean.
    const SharedFolder shared(folder);
    for (const auto& entry : shared.entries()) {
        const auto name = juce::String::fromUTF8(entry.name.data(), static_cast<int>(entry.name.size()));
        // Links and anything but a regular file are not ours to remove.
        if (!isTemporaryName(name) || !entry.regular) continue;
        if (nowMs - entry.modifiedMs > kLeftOverAgeMs && shared.remove(name)) ++removed;
    }
    return removed;
}

bool leftOverSweepDue(const juce::File& folder, int64_t nowMs) {
    static std::mutex lock;
    static std::map<std::string, int64_t> last;
    const std::lock_guard<std::mutex> hold(lock);
    const auto key = folder.getFullPathName().toStdString();
    const auto it = last.find(key);
    if (it != last.end() && nowMs - it->second < 60000 && nowMs >= it->second) return false;
    last[key] = nowMs;
    return true;
}

juce::File getProductFolder() {
    const auto appData = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    return childFile(childFile(appData, "VornLabs"), "Orvelline");
}

juce::File childFile(const juce::File& folder, const juce::String& name) {
    auto base = folder.getFullPathName();
    if (!base.endsWithChar('/')) base << '/';
    return juce::File(base + name);
}

bool makeFolder(const juce::File& folder, mode_t mode) {
    if (folder.isDirectory()) return true;
    const auto parent = folder.getParentDirectory();
    if (parent == folder || !makeFolder(parent)) return false;
    // Another process may make it between the look and the mkdir.
    return (::mkdir(folder.getFullPathName().toRawUTF8(), mode) == 0 || errno == EEXIST) && folder.isDirectory();
}

juce::String withCrLf(const juce::String& text) {
    const char* s = text.toRawUTF8();
    const size_t n = std::strlen(s);
    std::string out;
    out.reserve(n + n / 16 + 2);
    for (size_t i = 0; i < n; ++i) {
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out.push_back('\r');
        out.push_back(s[i]);
    }
    return juce::String::fromUTF8(out.data(), static_cast<int>(out.size()));
}

bool writeTextAtomically(const juce::File& file, const juce::String& text, mode_t mode, juce::String* reason) {
    const juce::String body = withCrLf(text);
    const char* bytes = body.toRawUTF8();
    return writeBytesAtomically(file, bytes, std::strlen(bytes), mode, reason);
}

namespace {

// Gives the system's sentence for an error, when the caller asked for one.
bool failed(juce::String* reason, int error) {
    if (reason != nullptr) *reason = juce::String::fromUTF8(std::strerror(error));
    return false;
}

// A temporary file beside the target holding the bytes, flushed to disk; its
// path, or an empty one (with the reason given) on failure.
std::string writeTemporary(const juce::File& file, const void* data, size_t size, mode_t mode, juce::String* reason) {
    const auto parent = file.getParentDirectory();
    makeFolder(parent);

    const auto temp = childFile(parent, temporaryName(file.getFileName()));
    std::string tempPath = temp.getFullPathName().toStdString();
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        failed(reason, errno);
        return {};
    }
    int error = 0;
    if (!writeAll(fd, static_cast<const char*>(data), size) || ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        ::unlink(tempPath.c_str());
        failed(reason, error);
        return {};
    }
    return tempPath;
}

}  // namespace

bool writeBytesAtomically(const juce::File& file, const void* data, size_t size, mode_t mode, juce::String* reason) {
    const std::string tempPath = writeTemporary(file, data, size, mode, reason);
    if (tempPath.empty()) return false;
    if (::rename(tempPath.c_str(), file.getFullPathName().toRawUTF8()) != 0) {
        const int error = errno;
        ::unlink(tempPath.c_str());
        return failed(reason, error);
    }
    return true;
}

bool createBytesExclusively(const juce::File& file, const void* data, size_t size, mode_t mode, juce::String* reason) {
    const std::string tempPath = writeTemporary(file, data, size, mode, reason);
    if (tempPath.empty()) return false;
    const int linked = ::link(tempPath.c_str(), file.getFullPathName().toRawUTF8());
    const int error = errno;
    ::unlink(tempPath.c_str());
    if (linked == 0) return true;
    if (error == EEXIST) {
        if (reason != nullptr) *reason = {};
        return false;
    }
    return failed(reason, error);
}

std::vector<juce::File> listJsonFiles(const juce::File& folder) {
    std::vector<juce::File> files;
    const SharedFolder shared(folder);
    for (const auto& name : shared.jsonFiles()) files.push_back(childFile(folder, name));
    return files;
}

juce::String toJsonText(const juce::var& value) {
    return juce::JSON::toString(
        value, juce::JSON::FormatOptions{}.withSpacing(juce::JSON::Spacing::multiLine).withMaxDecimalPlaces(15));
}

juce::String textOf(const juce::var& v) {
    if (v.isString() || v.isInt() || v.isInt64() || v.isDouble() || v.isBool()) return v.toString();
    return {};
}

juce::var readJsonFile(const juce::File& file, size_t limit) { return readOutsideJson(file, limit); }

}  // namespace orvelline
