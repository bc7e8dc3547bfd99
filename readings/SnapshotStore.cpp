#include "readings/SnapshotStore.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "readings/ProductFiles.h"

namespace orvelline {

namespace {

constexpr float kFloorDb = -140.0f;

constexpr const char* kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of each byte of the alphabet; -1 for every other byte.
constexpr std::array<int8_t, 256> kBase64Values = [] {
    std::array<int8_t, 256> t{};
    for (auto& v : t) v = -1;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
    return t;
}();

int base64Value(unsigned char c) noexcept { return kBase64Values[c]; }

bool isNumber(const juce::var& v) noexcept { return v.isInt() || v.isInt64() || v.isDouble(); }

// The sane range of each number a snapshot file holds. A number outside
// makes the whole file unreadable: a level of 1e30 dB, an infinite bin or a
// sample rate of 1e-300 is no reference, and would reach the display and the
// resampling as it is.
constexpr double kMinRate = 1000.0, kMaxRate = 1.0e6;     // Hz
constexpr double kMinBlock = 16.0, kMaxBlock = 1048576.0;  // FFT points
constexpr double kMaxLevelDb = 1000.0;                     // every dB figure within +-1000 dB
constexpr double kMaxLinear = 1.0e9;                       // linear amplitudes (+180 dBFS)
constexpr double kMaxCorrelation = 1.001;                  // -1..1 with rounding

// A number within [lo, hi], or the fallback when the key holds no number; a
// number outside clears sane.
double rangedOr(const juce::var& v, double fallback, double lo, double hi, bool& sane) {
    if (!isNumber(v)) return fallback;
    const double d = static_cast<double>(v);
    if (!(d >= lo && d <= hi)) {
        sane = false;
        return fallback;
    }
    return d;
}

float rangedFloat(const juce::var& v, float fallback, double lo, double hi, bool& sane) {
    return static_cast<float>(rangedOr(v, fallback, lo, hi, sane));
}

bool levelsSane(const std::vector<float>& values) noexcept {
    for (const float v : values)
        if (!(v >= -kMaxLevelDb && v <= kMaxLevelDb)) return false;
    return true;
}

}  // namespace

bool Snapshot::isValid() const noexcept {
    return name.isNotEmpty() && spectrum.size() >= 3 && block > 0 && sampleRate > 0.0;
}

juce::String snapshotTimestamp(juce::Time time) {
    // The framework's form: "2026-12-26T19:20:00.123+01:00", "Z" at offset zero.
    return time.toISO8601(true);
}

juce::File getSnapshotsFolder() { return childFile(getProductFolder(), "snapshots"); }

juce::String snapshotFileStem(const juce::String& name) {
    // 64 characters, and never more bytes than the system takes with ".json".
    return legalFileStem(name, 64, kMaxFileNameBytes - 5);
}

juce::File getSnapshotFile(const juce::String& name) {
    return childFile(getSnapshotsFolder(), snapshotFileStem(name) + ".json");
}

juce::String floatsToBase64(const std::vector<float>& values) {
    const size_t n = values.size() * 4;
    std::string bytes(n, '\0');
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &values[i], 4);
        for (int b = 0; b < 4; ++b) bytes[i * 4 + static_cast<size_t>(b)] = static_cast<char>((bits >> (8 * b)) & 0xFF);
    }
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    for (size_t i = 0; i < n; i += 3) {
        const size_t left = n - i;
        const uint32_t v = (static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16) |
                           (left > 1 ? static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 : 0u) |
                           (left > 2 ? static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 2])) : 0u);
        out.push_back(kBase64Alphabet[(v >> 18) & 63]);
        out.push_back(kBase64Alphabet[(v >> 12) & 63]);
        out.push_back(left > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=');
        out.push_back(left > 2 ? kBase64Alphabet[v & 63] : '=');
    }
    return juce::String(out);
}

std::vector<float> base64ToFloats(const juce::String& text) {
    // Read as UTF-8 bytes: any byte outside the alphabet (every byte of a
    // non-ASCII character among them) is a fault.
    const auto* t = reinterpret_cast<const unsigned char*>(text.toRawUTF8());
    const size_t length = text.getNumBytesAsUTF8();
    std::vector<float> values;
    if (length == 0 || length % 4 != 0) return values;
    std::vector<uint8_t> bytes(length / 4 * 3);
    size_t out = 0;
    for (size_t g = 0; g < length; g += 4) {
        int v[4];
        int pads = 0;
        for (size_t j = 0; j < 4; ++j) {
            const unsigned char c = t[g + j];
            if (c == '=') {
                // Padding only as the 3rd and 4th characters, only in the last group.
                if (j < 2 || g + 4 != length) return {};
                ++pads;
                v[j] = 0;
            } else {
                if (pads > 0) return {};  // a character after a pad
                v[j] = base64Value(c);
                if (v[j] < 0) return {};
            }
        }
        const uint32_t bits = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                              (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
        bytes[out++] = static_cast<uint8_t>(bits >> 16);
        if (pads < 2) bytes[out++] = static_cast<uint8_t>(bits >> 8);
        if (pads < 1) bytes[out++] = static_cast<uint8_t>(bits);
    }
    values.resize(out / 4);
    for (size_t i = 0; i < values.size(); ++i) {
        const uint32_t u = static_cast<uint32_t>(bytes[i * 4]) | (static_cast<uint32_t>(bytes[i * 4 + 1]) << 8) |
                           (static_cast<uint32_t>(bytes[i * 4 + 2]) << 16) |
                           (static_cast<uint32_t>(bytes[i * 4 + 3]) << 24);
        std::memcpy(&values[i], &u, 4);
    }
    return values;
}

juce::var snapshotToVar(const Snapshot& s) {
    auto* o = new juce::DynamicObject();
    juce::var result(o);
    // A value that is not finite would make the file unreadable JSON: it is
    // written as the field's default.
    o->setProperty("name", s.name);
    o->setProperty("created", s.created);
    o->setProperty("sampleRate", finiteOr(s.sampleRate, 48000.0));
    o->setProperty("block", static_cast<int>(s.block));
    o->setProperty("spectrum", floatsToBase64(s.spectrum));
    o->setProperty("spaceL", floatsToBase64(s.spaceL));
    o->setProperty("spaceR", floatsToBase64(s.spaceR));
    o->setProperty("lufsI", finiteOr(s.lufsI, -100.0));
    o->setProperty("lufsS", finiteOr(s.lufsS, -100.0));
    o->setProperty("lra", finiteOr(s.lra, 0.0));
    o->setProperty("truePeak", finiteOr(s.truePeak, 0.0));
    o->setProperty("rms", finiteOr(s.rms, 0.0));
    o->setProperty("peak", finiteOr(s.peak, 0.0));
    o->setProperty("correlation", finiteOr(s.correlation, 0.0));
    o->setProperty("source", s.source);
    return result;
}

bool snapshotFromVar(const juce::var& value, Snapshot& out) {
    if (!value.isObject() || value.getDynamicObject() == nullptr) return false;
    bool sane = true;
    out.name = textOf(value["name"]);
    out.created = textOf(value["created"]);
    out.source = textOf(value["source"]);
    out.sampleRate = rangedOr(value["sampleRate"], 48000.0, kMinRate, kMaxRate, sane);
    out.block = static_cast<int32_t>(std::trunc(rangedOr(value["block"], 8192.0, kMinBlock, kMaxBlock, sane)));
    out.spectrum = base64ToFloats(textOf(value["spectrum"]));
    out.spaceL = base64ToFloats(textOf(value["spaceL"]));
    out.spaceR = base64ToFloats(textOf(value["spaceR"]));
    sane = sane && levelsSane(out.spectrum) && levelsSane(out.spaceL) && levelsSane(out.spaceR);
    out.lufsI = rangedFloat(value["lufsI"], -100.0f, -kMaxLevelDb, kMaxLevelDb, sane);
    out.lufsS = rangedFloat(value["lufsS"], -100.0f, -kMaxLevelDb, kMaxLevelDb, sane);
    out.lra = rangedFloat(value["lra"], 0.0f, 0.0, kMaxLevelDb, sane);
    out.truePeak = rangedFloat(value["truePeak"], 0.0f, 0.0, kMaxLinear, sane);
    out.rms = rangedFloat(value["rms"], 0.0f, 0.0, kMaxLinear, sane);
    out.peak = rangedFloat(value["peak"], 0.0f, 0.0, kMaxLinear, sane);
    out.correlation = rangedFloat(value["correlation"], 0.0f, -kMaxCorrelation, kMaxCorrelation, sane);
    return sane && out.isValid();
}

namespace {

// The store owns the snapshots folder: its writer's left-over temporary files
// go when the folder is next written or listed (at most once a minute).
void sweepSnapshotsFolder() {
    const auto folder = getSnapshotsFolder();
    const int64_t now = juce::Time::currentTimeMillis();
    if (leftOverSweepDue(folder, now)) removeLeftOverTemporaries(folder, now);
}

struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

FileIdentity identityOf(const juce::File& file) {
    struct stat st {};
    if (::stat(file.getFullPathName().toRawUTF8(), &st) != 0) return {};
    return {true, st.st_dev, st.st_ino};
}

// Whether the file found for a rename's old name is the file just written
// under the new name. Paths say nothing (on a case-insensitive disk "Kick" and
// "kick" name one file; names that differ only in removed characters share a
// stem); the file does: the same device and inode. Where a file system gives
// each spelling of a name an inode number of its own (exFAT through FUSE),
// the folder tells: two names that differ only in case are two files only
// when the folder lists both.
bool isFileJustWritten(const juce::File& found, const juce::File& written) {
    const auto a = identityOf(found);
    if (!a.exists) return true;  // nothing left to delete
    const auto b = identityOf(written);
    if (b.exists && a.device == b.device && a.inode == b.inode) return true;
    if (found.getParentDirectory() != written.getParentDirectory() ||
        !found.getFileName().equalsIgnoreCase(written.getFileName()))
        return false;
    const std::string oldName = found.getFileName().toStdString(), newName = written.getFileName().toStdString();
    bool oldListed = false, newListed = false;
    if (DIR* dir = ::opendir(found.getParentDirectory().getFullPathName().toRawUTF8())) {
        while (const dirent* e = ::readdir(dir)) {
            oldListed = oldListed || oldName == e->d_name;
            newListed = newListed || newName == e->d_name;
        }
        ::closedir(dir);
    }
    return !(oldListed && newListed);
}

// A snapshot file of the folder read and parsed; void when it is unreadable
// (see OutsideFiles.h) or does not parse.
juce::var readSnapshotFile(const SharedFolder& folder, const juce::String& fileName) {
    const auto read = folder.read(fileName, kSnapshotFileLimit);
    if (!read.ok()) return {};
    auto json = parseOutsideJson(read.text);
    if (!json.ok || json.holdsNul) return {};
    return json.value;
}

}  // namespace

std::vector<Snapshot> listSnapshots() {
    sweepSnapshotsFolder();
    std::vector<Snapshot> list;
    const SharedFolder folder(getSnapshotsFolder());
    for (const auto& name : folder.jsonFiles()) {
        Snapshot s;
        if (snapshotFromVar(readSnapshotFile(folder, name), s)) list.push_back(std::move(s));
    }
    std::sort(list.begin(), list.end(), [](const Snapshot& a, const Snapshot& b) {
        // UTF-8 byte order is code point order.
        return std::strcmp(a.created.toRawUTF8(), b.created.toRawUTF8()) < 0;
    });
    return list;
}

namespace {

// The file name in the snapshots folder that holds the snapshot of this name:
// its own stem's file when that is a regular file, else the first regular
// file whose "name" is the name; empty when none.
juce::String findSnapshotEntry(const SharedFolder& folder, const juce::String& name) {
    // An empty name is no snapshot's name (files without a "name" read as one).
    if (name.isEmpty() || !folder.isOpen()) return {};
    const auto own = snapshotFileStem(name) + ".json";
    if (folder.isFile(own)) return own;
    for (const auto& file : folder.jsonFiles()) {
        const auto parsed = readSnapshotFile(folder, file);
        if (parsed.isObject() && parsed.getDynamicObject() != nullptr && textOf(parsed["name"]) == name) return file;
    }
    return {};
}

}  // namespace

juce::File findSnapshotFile(const juce::String& name) {
    if (name.isEmpty()) return {};
    const SharedFolder folder(getSnapshotsFolder());
    const auto entry = findSnapshotEntry(folder, name);
    return entry.isEmpty() ? getSnapshotFile(name) : childFile(getSnapshotsFolder(), entry);
}

bool loadSnapshot(const juce::String& name, Snapshot& out) {
    const SharedFolder folder(getSnapshotsFolder());
    const auto entry = findSnapshotEntry(folder, name);
    if (entry.isEmpty()) return false;
    return snapshotFromVar(readSnapshotFile(folder, entry), out);
}

bool saveSnapshot(const Snapshot& s) {
    if (snapshotFileStem(s.name).isEmpty()) return false;
    const auto folder = getSnapshotsFolder();
    // A snapshots folder that is a link is not written through.
    if (!isUsableFolder(folder)) return false;
    if (!folder.isDirectory()) folder.createDirectory();
    sweepSnapshotsFolder();
    return writeTextAtomically(getSnapshotFile(s.name), toJsonText(snapshotToVar(s)));
}

bool deleteSnapshot(const juce::String& name) {
    const SharedFolder folder(getSnapshotsFolder());
    const auto entry = findSnapshotEntry(folder, name);
    if (entry.isEmpty()) return false;
    return folder.remove(entry);
}

bool renameSnapshot(const juce::String& oldName, const juce::String& newName) {
    if (snapshotFileStem(newName).isEmpty()) return false;
    const auto found = findSnapshotFile(oldName);
    Snapshot s;
    if (found == juce::File() || !snapshotFromVar(readJsonFile(found, kSnapshotFileLimit), s)) return false;
    s.name = newName.trim();
    if (!saveSnapshot(s)) return false;
    // The file the old name was found in goes, unless it is the one just
    // written: then the rename only rewrote it.
    if (!isFileJustWritten(found, getSnapshotFile(s.name))) ::unlink(found.getFullPathName().toRawUTF8());
    return true;
}

void resampleSpectrum(const std::vector<float>& source, double sourceRate, int32_t sourceBlock,
                      std::vector<float>& out, size_t count, double targetRate, int32_t targetBlock, float slope) {
    out.assign(count, kFloorDb);
    const size_t n = source.size();
    if (n < 2 || !(sourceRate > 0.0) || sourceBlock < 1 || !(targetRate > 0.0) || targetBlock < 1) return;
    if (!std::isfinite(sourceRate) || !std::isfinite(targetRate)) return;
    const double ws = sourceRate / static_cast<double>(sourceBlock);
    const double wt = targetRate / static_cast<double>(targetBlock);
    const double step = wt / ws;  // source bins per target bin
    // Rates and blocks so far apart that the bins' ratio is no number (a
    // denormal bin width) give no positions to read.
    if (!std::isfinite(step) || !(step > 0.0) || !std::isfinite(wt * static_cast<double>(count))) return;
    const double last = static_cast<double>(n - 1);
    const bool tilted = std::abs(slope) > 0.0f;
    const float* src = source.data();
    float* dst = out.data();
    for (size_t i = 0; i < count; ++i) {
        const double f = static_cast<double>(i) * wt;
        const double p = std::clamp(static_cast<double>(i) * step, 0.0, last);
        const auto k = static_cast<size_t>(p);
        const size_t k1 = std::min(k + 1, n - 1);
        double v = static_cast<double>(src[k]) +
                   (static_cast<double>(src[k1]) - static_cast<double>(src[k])) * (p - static_cast<double>(k));
        // The tilt in single precision: the result is a float anyway.
        if (tilted && f > 1.0) v += static_cast<double>(std::log2(static_cast<float>(f * 0.001)) * slope);
        dst[i] = static_cast<float>(v);
    }
}

}  // namespace orvelline
