// The publisher's capture requests: other processes drop a request file into
// the shared requests folder; the one idle instance whose rename of it
// succeeds captures, saves a snapshot and answers with a done file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "processor/InstanceRegistry.h"
#include "processor/PluginProcessor.h"
#include "readings/CaptureRules.h"
#include "readings/ProductFiles.h"
#include "readings/ReadingsPublisher.h"
#include "readings/SnapshotStore.h"

namespace orvelline {

namespace {

constexpr const char* kNoAudio = "Orvelline has no audio yet (the host has not started it).";

// The plain files of a folder with their last-write times in ms since 1970
// (0 when it cannot be read), in the order the file system gives them.
struct Entry {
    juce::String name;
    int64_t modifiedMs;
    int64_t stamp;  // last-write time in ns and size, to know an unchanged file
};
std::vector<Entry> listFolder(const juce::File& folder) {
    std::vector<Entry> out;
    const std::string path = folder.getFullPathName().toStdString();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return out;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        const std::string full = path + "/" + e->d_name;
        struct stat st {};
        const bool dated = ::lstat(full.c_str(), &st) == 0;
        if (dated && S_ISDIR(st.st_mode)) continue;
        const int64_t ms = dated ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000 : 0;
        const int64_t stamp =
            dated ? (static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec) ^ (static_cast<int64_t>(st.st_size) << 40) : 0;
        out.push_back({juce::String::fromUTF8(e->d_name), ms, stamp});
    }
    ::closedir(dir);
    return out;
}

}  // namespace

juce::File getRequestsFolder() { return childFile(getProductFolder(), "requests"); }

juce::String requestIdOf(const juce::var& request, const juce::String& fileName) {
    // "<id>.done.json" is then a name the files native reads: at most 200
    // characters and the system's 255 bytes, no "..".
    constexpr int kMaxCharacters = 200 - 10, kMaxBytes = kMaxFileNameBytes - 10;
    const auto fromId = legalFileStem(textOf(request["id"]), kMaxCharacters, kMaxBytes);
    if (fromId.isNotEmpty()) return fromId;
    return legalFileStem(fileName.endsWith(".json") ? fileName.dropLastCharacters(5) : fileName, kMaxCharacters,
                         kMaxBytes);
}

void ReadingsPublisher::setClocks(std::function<uint32_t()> counter, std::function<int64_t()> wallClock) {
    msCounter = counter ? std::move(counter) : [] { return juce::Time::getMillisecondCounter(); };
    wallClockMs = wallClock ? std::move(wallClock) : [] { return juce::Time::currentTimeMillis(); };
}

void ReadingsPublisher::pollRequests() {
    const auto folder = getRequestsFolder();
    if (!folder.isDirectory()) return;
    const int64_t now = wallClockMs();
    const juce::String instanceName = InstanceRegistry::instance().slotName(owner.registrySlot).trim();
    // Requests seen before and left (not an object, or for another target)
    // are parsed again only when their file changed.
    std::unordered_map<std::string, SeenRequest> seen;
    seen.swap(seenRequests);
    for (const auto& entry : listFolder(folder)) {
        const auto file = childFile(folder, entry.name);
        // Exact: another publisher's claim never passes for this one's.
        if (claimedFile != juce::File() && file.getFullPathName() == claimedFile.getFullPathName()) continue;
        if (now - entry.modifiedMs > kRequestMaxAgeMs) {
            ::unlink(file.getFullPathName().toRawUTF8());
            continue;
        }
        if (captureState != 0) continue;
        if (!entry.name.endsWith(".json") || entry.name.endsWith(".done.json")) continue;
        const std::string key = entry.name.toStdString();
        auto matches = [&](const juce::String& target) {
            return target.isEmpty() || (instanceName.isNotEmpty() && target.equalsIgnoreCase(instanceName));
        };
        if (const auto it = seen.find(key); it != seen.end() && it->second.stamp == entry.stamp && entry.stamp != 0 &&
                                            (!it->second.isObject || !matches(it->second.target))) {
            seenRequests.insert(*it);
            continue;
        }
        const juce::var request = readJsonFile(file);
        // (The framework counts an array as an object too.)
        if (request.getDynamicObject() == nullptr) {
            seenRequests[key] = {entry.stamp, false, {}};
            continue;
        }

        const juce::String target = textOf(request["target"]).trim();
        if (!matches(target)) {
            seenRequests[key] = {entry.stamp, true, target};
            continue;
        }

        const juce::String rid = requestIdOf(request, entry.name);
        // Ids become file names by plain joining: a leading "~" is part of
        // the name and never leaves the folder. The claim's name is cut to
        // fit the system's limit (only this publisher ever looks for it).
        const juce::String claimSuffix = ".claimed-" + id;
        const auto claimed = childFile(
            folder, cutToBytes(rid, kMaxFileNameBytes - static_cast<int>(claimSuffix.getNumBytesAsUTF8())) + claimSuffix);
        // The rename is the lock: of every instance in every process exactly
        // one succeeds.
        if (::rename(file.getFullPathName().toRawUTF8(), claimed.getFullPathName().toRawUTF8()) != 0) continue;
        requestId = rid;
        if (onClaimed) onClaimed(rid, claimed);
        startRequestCapture(request, claimed);
    }
}

bool ReadingsPublisher::startRequestCapture(const juce::var& request, const juce::File& claimed) {
    claimedFile = claimed;
    captureName = textOf(request["name"]).trim();
    if (captureName.isEmpty()) captureName = "Tallisk " + juce::Time::getCurrentTime().formatted("%H:%M");
    captureTicks = 0;
    energySum = correlationSum = 0.0;
    captureStartMs = msCounter();
    if (analysers[0] == nullptr || !newAudio) {
        captureState = 2;  // so that the finish below has a capture to end
        finishRequestCapture(false, kNoAudio);
        return false;
    }
    const size_t bins = spectra[mid].size();
    for (auto& s : captureSums) s.assign(bins, 0.0);
    if (isGiven(request, "fromBar") && isGiven(request, "toBar")) {
        const auto t = owner.hostTransport.load();
        const auto r = barRange(request["fromBar"], request["toBar"], t.sigNum, t.sigDen);
        byBars = true;
        rangeStart = r.start;
        rangeEnd = r.end;
        captureSource = "Tallisk: Live bars " + juce::String(r.first) + " to " + juce::String(r.last);
        captureState = 1;
    } else {
        byBars = false;
        captureDurationMs = orvelline::captureDurationMs(request, false);
        captureSource = "Tallisk: " + juce::String(durationSeconds(captureDurationMs)) + " s of what was playing";
        captureState = 2;
    }
    return true;
}

void ReadingsPublisher::accumulateCapture() {
    // Only new audio counts: a tick that heard nothing adds nothing.
    if (!newAudio) return;
    const std::array<const std::vector<float>*, 3> from{&spectra[mid], &spectra[left], &spectra[right]};
    for (size_t c = 0; c < 3; ++c) {
        auto& sums = captureSums[c];
        const auto& s = *from[c];
        const size_t n = std::min(sums.size(), s.size());
        for (size_t i = 0; i < n; ++i) sums[i] += dbToPower(s[i]);
    }
    VornMeters m{};
    engine_read_meters(owner.getEngine(), &m);
    if (std::isfinite(m.lufsS) && m.lufsS > -90.0f) energySum += std::pow(10.0, m.lufsS / 10.0);
    correlationSum += finiteOr(m.corr, 0.0);
    ++captureTicks;
}

void ReadingsPublisher::requestCaptureTick() {
    if (captureState == 0) return;
    const uint32_t now = msCounter();
    const auto t = owner.hostTransport.load();
    const double p = t.ppq;
    if (captureState == 1) {
        if (t.playing && p >= rangeStart - 0.05 && p < rangeEnd) {
            captureState = 2;
            captureStartMs = now;
            lastRangePosition = p;
        } else {
            if (now - captureStartMs > kWaitForLiveMs) finishRequestCapture(false, "Live did not play the range within a minute.");
            return;
        }
    }
    if (!byBars) {
        accumulateCapture();
        if (now - captureStartMs >= static_cast<uint32_t>(captureDurationMs)) {
            if (captureTicks == 0)
                finishRequestCapture(false, kNoAudio);
            else
                finishRequestCapture(true, {});
        }
        return;
    }
    // A position that moves back (Live's loop wrapped before the range end)
    // ends the range as reaching its end would.
    const bool wrapped = p + 1e-9 < lastRangePosition;
    lastRangePosition = p;
    if (t.playing && p < rangeEnd && !wrapped) {
        accumulateCapture();
        return;
    }
    if (captureTicks == 0)
        finishRequestCapture(false, "Live stopped before anything was captured.");
    else
        finishRequestCapture(true, {});
}

void ReadingsPublisher::finishRequestCapture(bool ok, const juce::String& error) {
    juce::String err = error;
    if (ok) {
        VornMeters m{};
        engine_read_meters(owner.getEngine(), &m);
        const int32_t n = std::max<int32_t>(1, captureTicks);
        Snapshot s;
        s.name = captureName;
        s.created = snapshotTimestamp(juce::Time::getCurrentTime());
        s.sampleRate = analyserRate;
        s.block = 8192;
        averagedSpectrumDb(captureSums[0], n, s.spectrum);
        averagedSpectrumDb(captureSums[1], n, s.spaceL);
        averagedSpectrumDb(captureSums[2], n, s.spaceR);
        s.lufsI = static_cast<float>(finiteOr(m.lufsI, -100.0));
        s.lufsS = static_cast<float>(10.0 * std::log10(energySum / n + 1e-14));
        s.lra = static_cast<float>(finiteOr(m.lra, 0.0));
        s.truePeak = static_cast<float>(finiteOr(m.maxTruePeak, 0.0));
        s.rms = static_cast<float>(finiteOr(std::max(m.rmsL, m.rmsR), 0.0));
        s.peak = static_cast<float>(finiteOr(std::max(m.peakL, m.peakR), 0.0));
        s.correlation = static_cast<float>(correlationSum / n);
        s.source = captureSource;
        if (!saveSnapshot(s)) {
            ok = false;
            err = "Could not save the snapshot " + captureName + ".";
        }
    }
    auto* o = new juce::DynamicObject();
    juce::var done(o);
    o->setProperty("id", requestId);
    o->setProperty("ok", ok);
    o->setProperty("snapshot", ok ? captureName : juce::String());
    o->setProperty("error", ok ? juce::String() : err);
    writeTextAtomically(childFile(getRequestsFolder(), requestId + ".done.json"), toJsonText(done));
    if (claimedFile != juce::File()) ::unlink(claimedFile.getFullPathName().toRawUTF8());
    claimedFile = juce::File();
    captureState = 0;
}

juce::var ReadingsPublisher::makeCaptureStatus() const {
    auto* o = new juce::DynamicObject();
    juce::var v(o);
    o->setProperty("state", captureState == 1 ? "waiting" : captureState == 2 ? "capturing" : "idle");
    o->setProperty("name", captureState != 0 ? captureName : juce::String());
    double progress = 0.0;
    if (captureState == 2) {
        if (byBars)
            progress = (owner.hostTransport.ppq.load() - rangeStart) / std::max(rangeEnd - rangeStart, 0.001);
        else
            progress = static_cast<double>(msCounter() - captureStartMs) / std::max(1, captureDurationMs);
    }
    o->setProperty("progress", std::clamp(finiteOr(progress, 0.0), 0.0, 1.0));
    return v;
}

}  // namespace orvelline
