#include "readings/ProductFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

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

// A name for the temporary file of one write: hidden, unique per process and
// write (process id, a counter and a random part), and ending in ".tmp".
juce::String temporaryName(const juce::String& targetName) {
    static std::atomic<uint32_t> counter{0};
    return "." + targetName + "." + juce::String(static_cast<int>(::getpid())) + "-" +
           juce::String(static_cast<int>(counter.fetch_add(1) & 0x7fffffff)) + "-" +
           juce::String::toHexString(juce::Random::getSystemRandom().nextInt()) + ".tmp";
}

}  // namespace

juce::File getProductFolder() {
    const auto appData = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    return childFile(childFile(appData, "VornLabs"), "Orvelline");
}

juce::File childFile(const juce::File& folder, const juce::String& name) {
    auto base = folder.getFullPathName();
    if (!base.endsWithChar('/')) base << '/';
    return juce::File(base + name);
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

bool writeTextAtomically(const juce::File& file, const juce::String& text, mode_t mode) {
    const juce::String body = withCrLf(text);
    const char* bytes = body.toRawUTF8();
    return writeBytesAtomically(file, bytes, std::strlen(bytes), mode);
}

bool writeBytesAtomically(const juce::File& file, const void* data, size_t size, mode_t mode) {
    const auto parent = file.getParentDirectory();
    if (!parent.isDirectory()) parent.createDirectory();

    const auto temp = childFile(parent, temporaryName(file.getFileName()));
    const std::string tempPath = temp.getFullPathName().toStdString();
    const std::string targetPath = file.getFullPathName().toStdString();

    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = writeAll(fd, static_cast<const char*>(data), size);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tempPath.c_str(), targetPath.c_str()) == 0;
    if (!ok) ::unlink(tempPath.c_str());
    return ok;
}

std::vector<juce::File> listJsonFiles(const juce::File& folder) {
    std::vector<juce::File> files;
    const std::string path = folder.getFullPathName().toStdString();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return files;
    while (const dirent* entry = ::readdir(dir)) {
        const size_t len = std::strlen(entry->d_name);
        if (len < 5 || std::strcmp(entry->d_name + len - 5, ".json") != 0) continue;
        const auto child = childFile(folder, juce::String::fromUTF8(entry->d_name));
        struct stat st {};
        // A link counts as what it points to.
        if (::stat(child.getFullPathName().toRawUTF8(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        files.push_back(child);
    }
    ::closedir(dir);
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

juce::var readJsonFile(const juce::File& file) {
    juce::var parsed;
    if (!file.existsAsFile()) return parsed;
    const auto text = file.loadFileAsString();
    if (text.isEmpty() || juce::JSON::parse(text, parsed).failed()) return {};
    return parsed;
}

}  // namespace orvelline
