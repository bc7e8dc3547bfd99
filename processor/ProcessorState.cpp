// The message-thread side of the processor: the saved state, the instance's
// display name and the reference choice.
#include "processor/InstanceRegistry.h"
#include "processor/PluginProcessor.h"
#include "readings/OutsideFiles.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string_view>

namespace {

const juce::Identifier& paramType() {
    static const juce::Identifier id("PARAM");
    return id;
}
const juce::Identifier& paramId() {
    static const juce::Identifier id("id");
    return id;
}
const juce::Identifier& paramValue() {
    static const juce::Identifier id("value");
    return id;
}

// Checks the value of every child the parameter tree will bind (it binds any
// child by its "id", whatever its tag): "nan", "inf" or "1e999" would reach
// the parameters (and the engine) as a non-finite float. Such a value is
// replaced by the parameter's current one, so that parameter keeps its value
// and everything else is restored; without a live parameter to ask (or for an
// id no parameter has) the child goes.
void dropUnusableParameterValues(juce::ValueTree& tree, juce::AudioProcessorValueTreeState* live) {
    for (int i = tree.getNumChildren(); --i >= 0;) {
        auto child = tree.getChild(i);
        if (!child.hasProperty(paramId()) || !child.hasProperty(paramValue())) continue;
        const double v = child.getProperty(paramValue());
        if (std::isfinite(v) && std::abs(v) <= static_cast<double>(FLT_MAX)) continue;
        const auto* current = live != nullptr ? live->getRawParameterValue(child.getProperty(paramId()).toString()) : nullptr;
        if (current != nullptr && std::isfinite(current->load()))
            child.setProperty(paramValue(), current->load(), nullptr);
        else
            tree.removeChild(i, nullptr);
    }
}

// Our state is three levels deep (root, parameter, nothing below); anything
// much deeper is damage, and the framework's parser recurses once per level.
constexpr int kMaxStateDepth = 8;

// True when some element, at any depth, carries one attribute twice.
bool repeatsAnAttribute(const juce::XmlElement& e) {
    const int count = e.getNumAttributes();
    for (int a = 0; a < count; ++a)
        for (int b = a + 1; b < count; ++b)
            if (e.getAttributeName(a) == e.getAttributeName(b)) return true;
    for (const auto* child : e.getChildIterator())
        if (repeatsAnAttribute(*child)) return true;
    return false;
}

// A test scene or the pink-noise trainer never starts by itself: a restored
// state brings both back switched off (their default, which a state that does
// not name them gets anyway). They stay settable and automatable during the
// session.
void switchOffSoundSources(juce::ValueTree& tree) {
    for (const char* id : {orvelline::ParamIDs::simulate, orvelline::ParamIDs::trainer}) {
        auto child = tree.getChildWithProperty(paramId(), juce::String(id));
        if (child.isValid() && child.hasType(paramType())) child.setProperty(paramValue(), 0.0f, nullptr);
    }
}

// The XML text of the framework's compact form (the magic "VC2!", the text's
// byte count, the text, a zero byte), as the raw bytes the framework would
// read; empty when the data is not in that form or holds fewer bytes than its
// count.
std::string_view compactXmlBytes(const void* data, int sizeInBytes) {
    if (data == nullptr || sizeInBytes <= 8) return {};
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != 0x21324356u) return {};
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    // A count beyond the data means the blob lost its end (the framework's
    // reader would take what is left).
    if (length <= 0 || length > sizeInBytes - 8) return {};
    std::string_view text(bytes + 8, static_cast<size_t>(std::min(sizeInBytes - 8, length)));
    // The framework stops at a zero byte; so does the text.
    if (const auto zero = text.find('\0'); zero != std::string_view::npos) text = text.substr(0, zero);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Saved state

void OrvellineAudioProcessor::getStateInformation(juce::MemoryBlock& destination) {
    // copyState writes the current parameter values into the tree and copies
    // it under the tree's own lock.
    // A value no parameter can take is never written: the restore would
    // drop it anyway.
    auto copy = parameters.copyState();
    dropUnusableParameterValues(copy, nullptr);
    if (const auto xml = copy.createXml()) copyXmlToBinary(*xml, destination);
}

void OrvellineAudioProcessor::setStateInformation(const void* data, int sizeInBytes) {
    // A host hands over whatever its project file holds: the text is checked
    // before the parser sees it.
    const auto bytes = compactXmlBytes(data, sizeInBytes);
    const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
    if (bytes.empty() || !orvelline::isStrictUtf8(raw, bytes.size()) ||
        !orvelline::isAcceptableMarkup(raw, bytes.size(), kMaxStateDepth))
        return;
    const auto text = juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
    // The framework's parser accepts a text cut off inside the root's opening
    // tag and answers a root with the attributes read so far; a complete text
    // ends with the root's closing '>'.
    if (!text.trimEnd().endsWithChar('>')) return;
    const auto xml = juce::parseXML(text);
    if (xml == nullptr || repeatsAnAttribute(*xml)) return;
    const auto type = parameters.state.getType();
    if (!xml->getTagName().equalsIgnoreCase(type.toString())) return;
    const auto restored = juce::ValueTree::fromXml(*xml);
    if (!restored.isValid()) return;

    // The tree keeps its own type even when the stored root is spelled in
    // another case.
    juce::ValueTree tree(type);
    tree.copyPropertiesAndChildrenFrom(restored, nullptr);
    dropUnusableParameterValues(tree, &parameters);
    switchOffSoundSources(tree);
    parameters.replaceState(tree);

    const auto storedName = parameters.state.getProperty(orvelline::StateKeys::instanceName).toString();
    if (storedName.isNotEmpty())
        setInstanceName(storedName);
    else
        parameters.state.setProperty(orvelline::StateKeys::instanceName,
                                     InstanceRegistry::instance().slotName(registrySlot), nullptr);

    setReferencePeer(parameters.state.getProperty(orvelline::StateKeys::refPeer).toString());
    // Read after the peer, which may have emptied it.
    setReferenceSnapshot(parameters.state.getProperty(orvelline::StateKeys::refSnapshot).toString());
}

// ---------------------------------------------------------------------------
// Naming

void OrvellineAudioProcessor::setInstanceName(const juce::String& name) {
    auto& registry = InstanceRegistry::instance();
    registry.renameInstance(registrySlot, name);
    parameters.state.setProperty(orvelline::StateKeys::instanceName, registry.slotName(registrySlot), nullptr);
}

bool OrvellineAudioProcessor::isDefaultInstanceName(const juce::String& name) {
    const juce::String t = name.trim();
    if (t.isEmpty() || t == "Orvelline") return true;
    if (t.startsWith("Orvelline ")) return t.substring(10).trim().containsOnly("0123456789");
    return false;
}

void OrvellineAudioProcessor::updateTrackProperties(const TrackProperties& properties) {
    if (!properties.name.has_value()) return;
    const juce::String trackName = properties.name->trim();
    if (trackName.isEmpty()) return;
    juce::MessageManager::callAsync([self = juce::WeakReference<OrvellineAudioProcessor>(this), trackName] {
        if (auto* processor = self.get()) processor->applyTrackName(trackName);
    });
}

void OrvellineAudioProcessor::applyTrackName(const juce::String& trackName) {
    // A name the user or a restored state gave is never replaced.
    if (isDefaultInstanceName(InstanceRegistry::instance().slotName(registrySlot))) setInstanceName(trackName);
}

// ---------------------------------------------------------------------------
// Reference choice

void OrvellineAudioProcessor::setReferencePeer(const juce::String& name) {
    refPeer = name.trim();
    parameters.state.setProperty(orvelline::StateKeys::refPeer, refPeer, nullptr);
    if (refPeer.isNotEmpty() && refSnapshot.isNotEmpty()) {
        refSnapshot = {};
        parameters.state.setProperty(orvelline::StateKeys::refSnapshot, refSnapshot, nullptr);
    }
    seenGeneration = 0;
    resolvePeerSlot();
}

void OrvellineAudioProcessor::setReferenceSnapshot(const juce::String& id) {
    refSnapshot = id.trim();
    parameters.state.setProperty(orvelline::StateKeys::refSnapshot, refSnapshot, nullptr);
    if (refSnapshot.isNotEmpty() && refPeer.isNotEmpty()) setReferencePeer({});
}

void OrvellineAudioProcessor::resolvePeerSlot() {
    auto& registry = InstanceRegistry::instance();
    const int32_t g = registry.generation.load();
    if (g == seenGeneration) return;
    seenGeneration = g;

    int32_t found = -1;
    int32_t number = 0;
    if (refPeer.isNotEmpty()) {
        std::lock_guard<std::mutex> lock(registry.mutex);
        for (int32_t i = 0; i < InstanceRegistry::kSlots && found < 0; ++i) {
            const auto& s = registry.slots[static_cast<size_t>(i)];
            if (s.used.load(std::memory_order_relaxed) && s.name == refPeer) {
                found = i;
                number = s.number.load(std::memory_order_relaxed);
            }
        }
    }
    if (found == registrySlot) {
        found = -1;
        number = 0;
    }
    // The audio thread checks the pair against the slot: a mixed read of an
    // old and a new value matches no instance, so it reads nothing.
    peerNumber.store(number, std::memory_order_relaxed);
    peerSlot.store(found, std::memory_order_relaxed);
}
