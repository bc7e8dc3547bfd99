// The bundled Remote Script, its installation into Live's Remote Scripts
// folder, and the bridge's settings file (port and chosen folder).
#include <LiveScript.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "live/LiveBridge.h"
#include "readings/ProductFiles.h"

namespace orvelline::live {

// Matches on the original file name, as the embedded resource names are C++ identifiers that can't
// contain a dot. The first match wins. The returned pointer refers to data built into the binary,
// so the caller must not free it.
BundledScript findBundledScript() {
    for (int i = 0; i < LiveScript::namedResourceListSize; ++i) {
        const char* name = LiveScript::namedResourceList[i];
        const char* original = LiveScript::getNamedResourceOriginalFilename(name);
        if (original == nullptr || std::strcmp(original, "__init__.py") != 0) continue;
        BundledScript script;
        script.data = LiveScript::getNamedResource(name, script.size);
        // Keeps the pair consistent: null data comes with a size of 0.
        if (script.data == nullptr) script.size = 0;
        return script;
    }
    return {};
}

// The marker must match exactly, spaces included. For BRIDGE_VERSION = "2.1" at the start of the
// text, the 18 marker characters are skipped, the closing quote is found at index 3 of the rest,
// and 2.1 is returned.
juce::String parseBridgeVersion(const juce::String& text) {
    static const juce::String marker = "BRIDGE_VERSION = \"";
    const int at = text.indexOf(marker);
    if (at < 0) return {};
    auto rest = text.substring(at + marker.length());
    const int quote = rest.indexOfChar('"');
    if (quote >= 0) rest = rest.substring(0, quote);
    return rest.trim();
}

}  // namespace orvelline::live

namespace {

const char* const kScriptFolderName = "OrvellineLive";
const char* const kScriptFileName = "__init__.py";

// A port read from the settings file, clamped while still a double (a huge
// number must not wrap when it becomes an integer).
int clampedPort(const juce::var& value) {
    // A value that isn't a number converts to 0 and so ends up as 1024. Likewise 80 becomes 1024,
    // 9878.6 becomes 9878 and 1e12 becomes 65535.
    const double d = static_cast<double>(value);
    // NaN would pass through the clamp unchanged and has no defined integer value, so it is caught
    // first. It compares false with 0 and gives 1024, as minus infinity does.
    if (!std::isfinite(d)) return d > 0 ? 65535 : 1024;
    return static_cast<int>(std::clamp(d, 1024.0, 65535.0));
}

}  // namespace

juce::File LiveBridge::getDefaultScriptDir() {
    auto documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    // Without a documents folder of its own the user still has a home.
    if (documents == juce::File() || documents.getFullPathName().isEmpty())
        documents = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("Documents");
    return orvelline::childFile(orvelline::childFile(orvelline::childFile(documents, "Ableton"), "User Library"),
                                "Remote Scripts");
}

juce::File LiveBridge::getSettingsFile() {
    return orvelline::childFile(orvelline::getProductFolder(), "live-bridge.json");
}

// The default is worked out on each call and not stored, so an empty scriptDir keeps its meaning
// of "none chosen".
juce::File LiveBridge::getScriptDir() const {
    juce::File chosen;
    {
        const juce::ScopedLock hold(stateLock);
        chosen = scriptDir;
    }
    return chosen == juce::File() ? getDefaultScriptDir() : chosen;
}

// Reads the file on every call, so the answer follows changes made on disk. getStatus() takes any
// non-empty text as installed, which includes "unknown".
juce::String LiveBridge::getInstalledVersion() const {
    const auto file = orvelline::childFile(orvelline::childFile(getScriptDir(), kScriptFolderName), kScriptFileName);
    if (!file.existsAsFile()) return {};
    const auto version = orvelline::live::parseBridgeVersion(file.loadFileAsString());
    return version.isEmpty() ? juce::String("unknown") : version;
}

// The steps run in order and stop at the first failure, with the reason in error. The compiled
// cache is removed only once the new script is written, so a failed write leaves it alone. The
// outcome of that removal isn't checked and doesn't affect the return value.
bool LiveBridge::installScript(juce::String& error) const {
    const auto script = orvelline::live::findBundledScript();
    if (script.data == nullptr || script.size <= 0) {
        error = "The bundled script is missing from this build.";
        return false;
    }
    const auto folder = orvelline::childFile(getScriptDir(), kScriptFolderName);
    const auto made = folder.createDirectory();
    if (made.failed()) {
        error = "Could not create " + folder.getFullPathName() + ": " + made.getErrorMessage();
        return false;
    }
    const auto file = orvelline::childFile(folder, kScriptFileName);
    if (!orvelline::writeBytesAtomically(file, script.data, static_cast<size_t>(script.size))) {
        error = "Could not write " + file.getFullPathName();
        return false;
    }
    // Live would otherwise run its compiled copy of the previous script.
    orvelline::childFile(folder, "__pycache__").deleteRecursively();
    error = {};
    return true;
}

void LiveBridge::loadSettings() {
    const auto parsed = orvelline::readJsonFile(getSettingsFile());
    auto* object = parsed.getDynamicObject();
    // A settings file that yields no JSON object leaves the port and folder as they were, which
    // during construction means the defaults.
    if (object == nullptr) return;
    const juce::ScopedLock hold(stateLock);
    if (object->hasProperty("port")) port = clampedPort(object->getProperty("port"));
    const auto dir = object->getProperty("scriptDir").toString();
    // A relative path such as scripts/live is dropped in favour of the default folder, because
    // juce::File expects an absolute path.
    scriptDir = dir.isNotEmpty() && juce::File::isAbsolutePath(dir) ? juce::File(dir) : juce::File();
}

void LiveBridge::saveSettings() const {
    auto* object = new juce::DynamicObject();
    {
        const juce::ScopedLock hold(stateLock);
        object->setProperty("port", port);
        // The default folder is stored as empty text, not as its resolved path. loadSettings()
        // turns that back into an empty File, so the default is still worked out afresh in later
        // sessions.
        object->setProperty("scriptDir", scriptDir == juce::File() ? juce::String() : scriptDir.getFullPathName());
    }
    // The file is written after the lock is released, from values copied under it, so disk time
    // doesn't block other threads.
    orvelline::writeTextAtomically(getSettingsFile(), orvelline::toJsonText(juce::var(object)));
}
