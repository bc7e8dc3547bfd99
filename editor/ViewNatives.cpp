/*
 * Answers the page's calls about its own display and registers the handlers with the browser
 * component. Handlers that take arguments read an object from the first one, act on the keys it
 * holds and leave settings with missing keys as they were. Scope and analyser calls store clamped
 * values in shared settings, then read them back, so the page learns what was really stored. Peer,
 * reference and name calls force a rebuild of the cached peer list before replying from it. Except
 * for the info handler, the handlers found here point to the ViewNatives object, which must
 * therefore outlive them.
 */
#include "editor/ViewNatives.h"

#include "processor/InstanceRegistry.h"

#include <algorithm>
#include <cmath>

namespace orvelline {

namespace {

// args[0] when it is an object, else nothing (treated as an empty object).
juce::DynamicObject* argumentObject(const juce::Array<juce::var>& args) {
    if (args.isEmpty() || !args.getReference(0).isObject()) return nullptr;
    return args.getReference(0).getDynamicObject();
}

// The value of a present key (it exists and is not a method).
const juce::var* present(juce::DynamicObject* object, const char* key) {
    // Accepting null here lets callers pass on argumentObject's result unchecked. The returned
    // pointer refers into the object's own property set, so use it before that object changes.
    if (object == nullptr) return nullptr;
    const juce::Identifier id(key);
    if (!object->hasProperty(id)) return nullptr;
    const juce::var* value = object->getProperties().getVarPointer(id);
    return value != nullptr && !value->isMethod() ? value : nullptr;
}

// The cast drops the fraction, so 99.9 becomes 99. It cannot overflow, because the value already
// lies between two int32_t bounds.
int32_t clampedInt(const juce::var& value, int32_t lo, int32_t hi) {
    return static_cast<int32_t>(clampedNumber(value, lo, hi));
}

// A missing key leaves the target untouched, which lets the page send only the settings that
// changed.
void storeInt(juce::DynamicObject* object, const char* key, std::atomic<int32_t>& target, int32_t lo, int32_t hi) {
    if (const auto* v = present(object, key)) target.exchange(clampedInt(*v, lo, hi));
}

void storeFloat(juce::DynamicObject* object, const char* key, std::atomic<float>& target, float lo, float hi) {
    if (const auto* v = present(object, key)) target.exchange(static_cast<float>(clampedNumber(*v, lo, hi)));
}

void storeBool(juce::DynamicObject* object, const char* key, std::atomic<bool>& target) {
    if (const auto* v = present(object, key)) target.exchange(static_cast<bool>(*v));
}

juce::var peerObject(int32_t id, const juce::String& name, uint32_t colour) {
    auto* peer = new juce::DynamicObject();
    peer->setProperty("id", id);
    peer->setProperty("name", name);
    peer->setProperty("colour", colourText(colour));
    return juce::var(peer);
}

}  // namespace

double clampedNumber(const juce::var& value, double lo, double hi) {
    // NaN has to go before the clamp: its comparisons are all false, so std::clamp would return it
    // unchanged and the later cast to an integer would be undefined. The replacement 0 is clamped
    // too, so NaN for a 5 to 5000 range gives 5.
    double d = static_cast<double>(value);
    if (std::isnan(d)) d = 0.0;
    return std::clamp(d, lo, hi);
}

juce::String colourText(uint32_t argb) {
    // The mask drops the alpha byte and the padding restores leading zeros that the hex conversion
    // omits: 0xFF00A0FF becomes a0ff, then 00a0ff, then #00A0FF.
    return "#" + juce::String::toHexString(static_cast<int>(argb & 0xFFFFFFu)).paddedLeft('0', 6).toUpperCase();
}

ViewNatives::ViewNatives(OrvellineAudioProcessor& p, ScopeSettings& s, AnalyserSettings& a, bool& tracesDue,
                         PeerList& list, TraceSink sink)
    : processor(p), scope(s), analyser(a), snapshotTracesDue(tracesDue), peers(list), trace(std::move(sink)) {}

ViewNatives::NativeFunction ViewNatives::find(const juce::String& name) {
    using Args = const juce::Array<juce::var>&;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    // Wraps a function that returns its reply into the framework's form, which hands the reply to
    // a completion callback. The completion runs before the handler returns, so nothing is left
    // pending.
    auto answer = [](auto body) -> NativeFunction {
        return [body](Args args, Completion completion) { completion(body(args)); };
    };
    if (name == "orvellineGetInfo") {
        auto* p = &processor;  // the processor outlives every editor
        return answer([p](Args) { return getInfo(*p); });
    }
    if (name == "orvellineSetScope") return answer([this](Args args) { return setScope(args); });
    if (name == "orvellineSetAnalyser") return answer([this](Args args) { return setAnalyser(args); });
    if (name == "orvellineGetPeers") return answer([this](Args) { return getPeers(); });
    if (name == "orvellineSetReference") return answer([this](Args args) { return setReference(args); });
    if (name == "orvellineSetName") return answer([this](Args args) { return setName(args); });
    if (name == "orvellineResetStats") return answer([this](Args) { return resetStats(); });
    // The empty function is the signal for withNativeFunctions to ask its other source.
    return {};
}

juce::var ViewNatives::getInfo(const OrvellineAudioProcessor& processor) {
    auto* info = new juce::DynamicObject();
    info->setProperty("name", "Orvelline");
    info->setProperty("company", "VornLabs");
    info->setProperty("version", "0.17.0");
    info->setProperty("format", juce::AudioProcessor::getWrapperTypeDescription(processor.wrapperType));
    info->setProperty("host", juce::String(juce::PluginHostType().getHostDescription()));
    return juce::var(info);
}

int32_t ViewNatives::maxWindowMs() const {
    // The engine's rate: always finite and within its accepted range, whatever
    // the host reported.
    const double sr = engine_sample_rate(processor.getEngine());
    // Frames divided by rate, rounded down so that the window never needs more frames than the
    // history holds. A capacity of 480000 frames at 44100 Hz, for example, would give 10884 ms
    // from 10884.35.
    return static_cast<int32_t>(std::floor(static_cast<double>(engine_history_capacity()) * 1000.0 / sr));
}

juce::var ViewNatives::setScope(const juce::Array<juce::var>& args) {
    // Without an object each store below is skipped, so the call simply reports the current
    // settings.
    auto* object = argumentObject(args);
    storeInt(object, "windowMs", scope.windowMs, ScopeSettings::minWindowMs, ScopeSettings::maxWindowMs);
    storeBool(object, "trigger", scope.trigger);
    if (const auto* v = present(object, "windowBeats"))
        scope.windowBeats.exchange(clampedNumber(*v, 0.0, ScopeSettings::maxWindowBeats));
    if (const auto* v = present(object, "windowBars"))
        scope.windowBars.exchange(clampedNumber(*v, 0.0, ScopeSettings::maxWindowBars));
    storeInt(object, "anchorBeat", scope.anchorBeat, ScopeSettings::minAnchorBeat, ScopeSettings::maxAnchorBeat);
    if (const auto* v = present(object, "view")) {
        // Text other than "ms" or "ref" selects the left/right view.
        const auto text = v->toString();
        scope.view.exchange(text == "ms" ? ScopeSettings::ms : text == "ref" ? ScopeSettings::ref : ScopeSettings::lr);
    }

    // Read after the stores, so a request for 9000 ms is answered with the clamped 5000.
    const auto now = scope.load();
    auto* reply = new juce::DynamicObject();
    reply->setProperty("windowMs", now.windowMs);
    reply->setProperty("trigger", now.trigger);
    reply->setProperty("windowBeats", now.windowBeats);
    reply->setProperty("windowBars", now.windowBars);
    reply->setProperty("anchorBeat", now.anchorBeat);
    reply->setProperty("maxWindowMs", maxWindowMs());
    return juce::var(reply);
}

juce::var ViewNatives::setAnalyser(const juce::Array<juce::var>& args) {
    if (auto* object = argumentObject(args)) {
        // The block size is only clamped, not rounded to a power of two: 100 becomes 256, but 1000
        // stays 1000.
        storeInt(object, "block", analyser.block, 256, 65536);
        storeInt(object, "channel", analyser.channel, 0, 3);
        storeInt(object, "refreshMs", analyser.refreshMs, 16, 1000);
        storeInt(object, "avg", analyser.avg, 1, 64);
        storeInt(object, "maxMode", analyser.maxMode, 0, 2);
        storeFloat(object, "slope", analyser.slope, -12.0f, 12.0f);
        storeFloat(object, "smoothing", analyser.smoothing, 0.0f, 1.0f);
        storeBool(object, "showRef", analyser.showRef);
        storeBool(object, "showPeers", analyser.showPeers);
        storeBool(object, "crowd", analyser.crowd);
        // Set for any object, even one without snapshot keys; a call without an object leaves the
        // flag alone.
        snapshotTracesDue = true;
        if (const auto* v = present(object, "overlaySnapshots")) {
            // The new list replaces the old one, and a value that is not an array leaves it empty.
            analyser.overlaySnapshots.clear();
            if (const auto* list = v->getArray())
                for (const auto& name : *list) analyser.overlaySnapshots.add(name.toString());
        }
        if (const auto* v = present(object, "peerFilter")) {
            analyser.peerFilter.clear();
            const auto* list = v->getArray();
            // A value that is not an array, such as null, means all instances are wanted. An empty
            // array is different: it leaves the flag false with no names, so no instance is named
            // as wanted.
            analyser.peerFilterAll = list == nullptr;
            if (list != nullptr)
                for (const auto& name : *list) analyser.peerFilter.add(name.toString());
        }
        storeBool(object, "space", analyser.space);
        // false leaves a pending request in place.
        if (const auto* v = present(object, "reset"); v != nullptr && static_cast<bool>(*v)) analyser.reset.exchange(true);
        if (const auto* v = present(object, "resetPeak"); v != nullptr && static_cast<bool>(*v))
            analyser.resetPeak.exchange(true);
    }

    auto* reply = new juce::DynamicObject();
    reply->setProperty("block", analyser.block.load());
    reply->setProperty("channel", analyser.channel.load());
    reply->setProperty("refreshMs", analyser.refreshMs.load());
    reply->setProperty("avg", analyser.avg.load());
    reply->setProperty("maxMode", analyser.maxMode.load());
    reply->setProperty("slope", static_cast<double>(analyser.slope.load()));
    reply->setProperty("smoothing", static_cast<double>(analyser.smoothing.load()));
    reply->setProperty("showRef", analyser.showRef.load());
    return juce::var(reply);
}

void ViewNatives::refreshPeers() {
    auto& registry = InstanceRegistry::instance();
    // The generation is read before the list is copied. A change that arrives in between then
    // shows up as a new generation at the next refresh; reading it afterwards could miss that
    // change.
    const int32_t g = registry.generation.load();
    if (g == peers.generation) return;
    peers.generation = g;
    processor.resolvePeerSlot();

    std::vector<PeerEntry> list;
    {
        // The lock covers only the copying of entries; the page objects are built after its
        // release. std::mutex is not recursive, so nothing called in this block may lock it again.
        std::lock_guard<std::mutex> lock(registry.mutex);
        list = registry.listPeers(processor.registrySlot);
    }
    juce::Array<juce::var> array;
    for (const auto& entry : list) array.add(peerObject(entry.number, entry.name, entry.colour));
    // The array is replaced as a whole, not edited, so replies built earlier keep their own list.
    peers.cache = array;
}

// Uses the cached list as it stands, so callers refresh first. With includeSelf the registry mutex
// must not be held, since slotColour locks it.
juce::var ViewNatives::makePeersVar(bool includeSelf) const {
    auto* info = new juce::DynamicObject();
    info->setProperty("peers", peers.cache);
    info->setProperty("refPeer", processor.refPeer);
    if (includeSelf) {
        auto& registry = InstanceRegistry::instance();
        const int32_t slot = processor.registrySlot;
        // An instance without a valid slot is reported with id 0.
        const bool valid = slot >= 0 && slot < InstanceRegistry::kSlots;
        // slotColour gives opaque grey for no slot and takes the mutex itself.
        info->setProperty("self", peerObject(valid ? registry.slotNumber(slot) : 0, registry.slotName(slot),
                                             registry.slotColour(slot)));
    }
    return juce::var(info);
}

juce::var ViewNatives::getPeers() {
    forcedRefresh();
    return makePeersVar(true);
}

juce::var ViewNatives::setReference(const juce::Array<juce::var>& args) {
    if (auto* object = argumentObject(args)) {
        // When both keys are present, the snapshot wins and the peer is ignored.
        if (const auto* snapshot = present(object, "snapshot")) {
            processor.setReferenceSnapshot(snapshot->toString());
        } else if (const auto* peer = present(object, "peer")) {
            // Trimming comes first, so a name of spaces counts as empty and clears both kinds of
            // reference.
            const auto name = peer->toString().trim();
            // An empty peer name clears a snapshot reference too.
            if (name.isEmpty()) processor.setReferenceSnapshot({});
            processor.setReferencePeer(name);
        }
    }
    forcedRefresh();
    return makePeersVar(true);
}

juce::var ViewNatives::setName(const juce::Array<juce::var>& args) {
    if (const auto* name = present(argumentObject(args), "name")) {
        // The name is passed on as sent, without the trimming that setReference applies to peer
        // names.
        const auto text = name->toString();
        processor.setInstanceName(text);
        if (trace) trace("name -> " + text);
    }
    forcedRefresh();
    return makePeersVar(true);
}

juce::var ViewNatives::resetStats() {
    engine_request_meter_reset(processor.getEngine());
    // Only raises the one-shot flag; the peak hold is cleared once that flag is acted on, not
    // during this call.
    analyser.resetPeak.exchange(true);
    return true;
}

juce::WebBrowserComponent::Options withNativeFunctions(
    juce::WebBrowserComponent::Options options, ViewNatives& natives,
    const std::function<juce::WebBrowserComponent::NativeFunction(const NativeFunctionEntry&)>& other) {
    for (const auto& entry : nativeFunctionTable) {
        // The fallback is called only for names that find does not know. Both kinds of handler get
        // the same wrapper, and the options are reassigned because withNativeFunction returns a
        // changed copy.
        auto fn = natives.find(entry.name);
        options = options.withNativeFunction(entry.name, answeringUnreadableCalls(entry, fn ? std::move(fn) : other(entry)));
    }
    return options;
}

}  // namespace orvelline
