// The publisher's capture requests: other processes drop a request file into
// the shared requests folder; the one idle instance whose rename of it
// succeeds captures, saves a snapshot and answers with a done file.
#include <fcntl.h>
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

constexpr const char* kHoldsNul = "The request could not be read: it holds a NUL character.";

// The files the folder's ten-minute rule removes: requests and answers
// (".json"), claims ("<id>.claimed-<publisher id>") and the atomic writer's
// temporary files. Nothing else that lies there is ours to delete.
bool isOwnRequestFile(const juce::String& name) {
    return name.endsWith(".json") || name.contains(".claimed-") || isTemporaryName(name);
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
    // A folder that is missing, or a link (not used, traced once), leaves
    // nothing to do; whatever was remembered of it goes.
    if (!requestWalk.begin(getRequestsFolder())) {
        seenRequests.clear();
        return;
    }
    const double deadline = juce::Time::getMillisecondCounterHiRes() + kPollBudgetMs;
    const int64_t now = wallClockMs();
    const juce::String instanceName = InstanceRegistry::instance().slotName(owner.registrySlot).trim();
    std::string name;
    for (int n = 0; n < kEntriesPerPoll && juce::Time::getMillisecondCounterHiRes() < deadline; ++n) {
        if (!requestWalk.next(name)) break;
        // Only our own kinds of file are looked at any further.
        if (!isOwnRequestFile(juce::String::fromUTF8(name.data(), static_cast<int>(name.size())))) continue;
        pollRequestEntry(requestWalk.look(name), now, instanceName);
    }
    if (!requestWalk.isOpen()) {
        // A whole walk is done: forget the files it no longer found.
        const uint64_t pass = requestWalk.passes() - 1;
        for (auto it = seenRequests.begin(); it != seenRequests.end();)
            it = it->second.pass == pass ? std::next(it) : seenRequests.erase(it);
    }
}

void ReadingsPublisher::pollRequestEntry(const FolderEntry& entry, int64_t now, const juce::String& instanceName) {
    if (!entry.statted) return;  // gone already
    const juce::String name = juce::String::fromUTF8(entry.name.data(), static_cast<int>(entry.name.size()));
    // Exact: another publisher's claim never passes for this one's.
    if (claimedFile != juce::File() && name == claimedFile.getFileName()) return;
    const int fd = requestWalk.descriptor();
    // The ten-minute rule: our own files only, and never through a link.
    if (entry.regular && now - entry.modifiedMs > kRequestMaxAgeMs) {
        ::unlinkat(fd, entry.name.c_str(), 0);
        seenRequests.erase(entry.name);
        return;
    }
    if (captureState != 0) return;
    // A link, a FIFO, a device: never opened.
    if (!entry.regular || !name.endsWith(".json") || name.endsWith(".done.json")) return;

    auto matches = [&](const juce::String& target) {
        return target.isEmpty() || (instanceName.isNotEmpty() && target.equalsIgnoreCase(instanceName));
    };
    const uint64_t pass = requestWalk.passes();
    if (const auto it = seenRequests.find(entry.name); it != seenRequests.end() && it->second.stamp == entry.stamp) {
        it->second.pass = pass;
        if (!it->second.isObject || !matches(it->second.target)) return;
    }
    SeenRequest left{entry.stamp, pass, false, {}};
    const auto read = readEntry(fd, entry.name.c_str(), kRequestFileLimit);
    if (read.missing()) {
        seenRequests.erase(entry.name);
        return;
    }
    // An unreadable file (over the size limit, nested too deep) or one that
    // is not an object is left as it is, and not read again until it changes.
    const auto json = read.ok() ? parseOutsideJson(read.text) : JsonResult{};
    // (The framework counts an array as an object too.)
    if (!json.ok || json.value.getDynamicObject() == nullptr) {
        seenRequests[entry.name] = left;
        return;
    }
    const juce::var& request = json.value;
    const juce::String target = textOf(request["target"]).trim();
    if (!matches(target)) {
        left.isObject = true;
        left.target = target;
        seenRequests[entry.name] = left;
        return;
    }

    // A NUL (read as U+FFFD) goes with the characters no file name holds.
    juce::String rid = requestIdOf(request, name).removeCharacters(juce::String::charToString(0xFFFD));
    if (rid.isEmpty()) rid = requestIdOf(juce::var(), name);
    // Ids become file names by plain joining: a leading "~" is part of the
    // name and never leaves the folder. The claim's name is cut to fit the
    // system's limit (only this publisher ever looks for it).
    const juce::String claimSuffix = ".claimed-" + id;
    const juce::String claimedName =
        cutToBytes(rid, kMaxFileNameBytes - static_cast<int>(claimSuffix.getNumBytesAsUTF8())) + claimSuffix;
    // The rename is the lock: of every instance in every process exactly
    // one succeeds.
    if (::renameat(fd, entry.name.c_str(), fd, claimedName.toRawUTF8()) != 0) return;
    seenRequests.erase(entry.name);
    const auto claimed = childFile(getRequestsFolder(), claimedName);
    requestId = rid;
    if (onClaimed) onClaimed(rid, claimed);
    if (json.holdsNul) {
        // Valid JSON that no name can carry: answered, not left to wait.
        claimedFile = claimed;
        captureState = 2;
        finishRequestCapture(false, kHoldsNul);
        return;
    }
    startRequestCapture(request, claimed);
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
    const auto folder = getRequestsFolder();
    if (isUsableFolder(folder)) writeTextAtomically(childFile(folder, requestId + ".done.json"), toJsonText(done));
    if (claimedFile != juce::File()) SharedFolder(folder).remove(claimedFile.getFileName());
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
