/*
 * Takes the page's debug requests apart by their "action" and answers with true, a reply object or
 * an error text. Every request first pulls pending file notes into the trace log, which the editor
 * owns and this class holds by reference. A dump then runs in a fixed order: check the folders,
 * create the dump folder, cut the page's value to size, write image, state and trace, and last log
 * the dump itself. Readings come through Sources, whose callbacks may be empty. The helpers at the
 * top bound what the page can make the dump write or the file manager show.
 */
#include "editor/DebugNatives.h"

#include "platform/ProcessStart.h"
#include "processor/InstanceRegistry.h"
#include "readings/OutsideFiles.h"
#include "readings/ProductFiles.h"
#include "readings/SnapshotStore.h"

#include <algorithm>
#include <vector>

namespace orvelline {

namespace {

// args[0] when it is an object, else nothing (an empty object stands in).
juce::DynamicObject* argumentObject(const juce::Array<juce::var>& args) {
    // Callers need no check of their own: property() takes the null this may return.
    if (args.isEmpty() || !args.getReference(0).isObject()) return nullptr;
    return args.getReference(0).getDynamicObject();
}

// A missing object and a missing key both give a void var, whose toString() is empty. So a call
// without arguments ends in call() as "Unknown action: " with nothing after it.
juce::var property(juce::DynamicObject* object, const char* key) {
    if (object == nullptr) return {};
    const juce::Identifier id(key);
    return object->hasProperty(id) ? object->getProperty(id) : juce::var();
}

// Reads exactly count floats from the pointer, so count must not exceed the length of the meter
// array passed in.
juce::var numbers(const float* values, int count) {
    juce::Array<juce::var> array;
    for (int i = 0; i < count; ++i) array.add(static_cast<double>(values[i]));
    return array;
}

// The first 16 characters of a merged line: its prefix and "%H:%M:%S".
juce::String orderKey(const juce::String& line) { return line.substring(0, 16); }

// Writes the PNG to a temporary file beside the target and moves it over the
// target, so a second dump in the same second replaces the image whole.
bool writePngAtomically(const juce::File& target, const juce::Image& image) {
    // On every early return below, the destructor of temp deletes the unfinished file and the
    // target keeps its old content.
    juce::TemporaryFile temp(target);
    {
        // The inner scope closes the stream before the move; the file has to be complete and
        // closed by then.
        juce::FileOutputStream out(temp.getFile(), 16384);
        if (!out.openedOk()) return false;
        juce::PNGImageFormat png;
        if (!png.writeImageToStream(image, out)) return false;
        // The stream buffers, so a full disk may show only here. Without the flush before the
        // status check, a failed last write would pass unnoticed and a cut image would replace the
        // target.
        out.flush();
        if (out.getStatus().failed()) return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

// The page's value as the dump keeps it: nested at most kDumpPageDepth
// levels and some kDumpPageBytes of JSON text in all. What lies deeper is
// replaced by a text saying so; past the size, arrays and objects end with
// such a text. cut names what was cut.
struct PageCopy {
    // Bytes still to spend, an estimate of the JSON text rather than its exact length. Signed,
    // because a charge may take it below zero and the loops test for <= 0; an unsigned value would
    // wrap to a huge budget.
    int64_t budget = static_cast<int64_t>(kDumpPageBytes);
    juce::String cut;

    // The root is copied at depth 1, so with a limit of 32 a value at depth 32 is kept and one at
    // 33 becomes the text, plain numbers included. The limit also bounds the recursion itself.
    juce::var copy(const juce::var& v, int depth) {
        if (depth > kDumpPageDepth) {
            if (cut.isEmpty()) cut = "nested more than " + juce::String(kDumpPageDepth) + " levels deep";
            budget -= 64;
            return kDeeperLeftOut;
        }
        if (auto* array = v.getArray()) {
            juce::Array<juce::var> out;
            budget -= 2;
            // The budget is tested before each item. If the first of three strings is too large,
            // it becomes the text and sets the budget to 0; the second pass adds the closing text
            // and stops, so the result has two entries.
            for (const auto& item : *array) {
                if (budget <= 0) {
                    out.add(overSize());
                    break;
                }
                out.add(copy(item, depth + 1));
            }
            return out;
        }
        if (auto* object = v.getDynamicObject()) {
            auto* out = new juce::DynamicObject();
            // Owns the new object by reference count from here on, through the recursive calls
            // below.
            juce::var holder(out);
            budget -= 2;
            for (const auto& p : object->getProperties()) {
                if (budget <= 0) {
                    out->setProperty(kLeftOutKey, overSize());
                    break;
                }
                // Names are charged as well as values, so an object of many long keys with tiny
                // values still runs out of budget.
                budget -= p.name.toString().getNumBytesAsUTF8() + 4;
                out->setProperty(p.name, copy(p.value, depth + 1));
            }
            return holder;
        }
        if (v.isString()) {
            const auto& text = v.toString();
            const auto bytes = static_cast<int64_t>(text.getNumBytesAsUTF8());
            // A string is kept whole or left out whole, never shortened. Setting the budget to 0
            // also ends the enclosing arrays and objects at their next entry, even if that entry
            // would have fitted.
            if (bytes > budget) {
                budget = 0;
                return overSize();
            }
            budget -= bytes + 2;
            return v;
        }
        // Arrays and dynamic objects have returned above, so isObject() catches other object kinds
        // here. They become void, but their key or array slot stays.
        if (v.isMethod() || v.isBinaryData() || v.isObject()) return {};
        // A flat charge for numbers, booleans and void values. A page value that is one long array
        // of numbers starts at 1048574 after its own charge of 2, so 43691 numbers are kept before
        // the closing text.
        budget -= 24;
        return v;
    }

    juce::var overSize() {
        if (cut.isEmpty() || cut.startsWith("nested")) cut = cut.isEmpty() ? kOverSize : cut + " and " + kOverSize;
        return juce::String("(left out: the page's value is larger than ") + sizeLimitText(kDumpPageBytes) + ")";
    }

    static constexpr const char* kOverSize = "larger than 1 MB";
    static constexpr const char* kLeftOutKey = "(left out)";
    static constexpr const char* kDeeperLeftOut = "(left out: nested deeper)";
};

// Whether dir names a folder that is itself there (not a link) directly in
// the debug folder, which is not a link either.
bool isDumpFolder(const juce::String& dir) {
    // Tested before the File is built, since juce::File expects an absolute path.
    if (!juce::File::isAbsolutePath(dir)) return false;
    const juce::File folder(dir);
    const auto debug = getDebugFolder();
    // Only a direct child passes: for debug/a/b the parent is debug/a, which differs from the
    // debug folder.
    if (folder.getParentDirectory().getFullPathName() != debug.getFullPathName()) return false;
    const auto name = folder.getFileName();
    if (name.isEmpty() || name == "." || name == "..") return false;
    const SharedFolder parent(debug);
    return parent.isOpen() && parent.look(name).directory;
}

}  // namespace

// The stamp must stay first and eight characters wide before its blank: orderKey() cuts merged
// lines at that width.
void addTrace(std::deque<juce::String>& log, const juce::String& text) {
    const auto line = juce::Time::getCurrentTime().formatted("%H:%M:%S ") +
                      text.replaceCharacter('\r', ' ').replaceCharacter('\n', ' ');
    log.push_back(line);
    while (log.size() > kTraceLines) log.pop_front();
}

juce::StringArray mergeTraceLines(const std::deque<juce::String>& editorLines, const juce::StringArray& bridgeLines) {
    std::vector<juce::String> lines;
    lines.reserve(editorLines.size() + static_cast<size_t>(bridgeLines.size()));
    // Both prefixes are eight characters, which with the eight of "12:00:05" make the 16 that
    // orderKey() takes. Bridge lines must therefore begin with the same kind of stamp.
    for (const auto& l : editorLines) lines.push_back("editor  " + l);
    for (const auto& l : bridgeLines) lines.push_back("bridge  " + l);
    // Stable, and by prefix and second only: lines of one second stay in the
    // order they were written in.
    std::stable_sort(lines.begin(), lines.end(), [](const juce::String& a, const juce::String& b) {
        // Compares as text, prefix first: "bridge  12:00:09" comes before "editor  12:00:05".
        // Within a prefix text order is time order, because the fields are zero-padded.
        return orderKey(a).compare(orderKey(b)) < 0;
    });
    juce::StringArray out;
    for (auto& l : lines) out.add(std::move(l));
    return out;
}

juce::File getDebugFolder() { return childFile(getProductFolder(), "debug"); }

void showFolderInFileManager(const juce::File& folder) {
    platform::startDetached({"xdg-open", folder.getFullPathName().toStdString()});
}

// The log and the references inside Sources are kept, not copied, so what they refer to must
// outlive this object.
DebugNatives::DebugNatives(std::deque<juce::String>& log, Sources s) : traceLog(log), sources(std::move(s)) {}

juce::var DebugNatives::call(const juce::Array<juce::var>& args) {
    // The trace holds every note on refused files before it is read or added to.
    takeFileNotes();
    auto* object = argumentObject(args);
    const auto action = property(object, "action").toString();
    if (action == "trace") {
        addTrace(traceLog, "page    " + property(object, "line").toString());
        return true;
    }
    if (action == "dump") return writeDebugDump(property(object, "page"));
    if (action == "open") {
        open(property(object, "dir").toString());
        return true;
    }
    return "Unknown action: " + action;
}

void DebugNatives::open(const juce::String& dir) {
    // Only a dump folder: the page never needs another, and a path from the
    // page is never handed on unchecked (a link in the debug folder is no
    // dump folder, whatever it points to).
    if (!isDumpFolder(dir)) return;
    // Without a showFolder callback the request does nothing; call() answers true either way.
    if (sources.showFolder) sources.showFolder(juce::File(dir));
}

void DebugNatives::takeFileNotes() {
    // The namespace is spelled out because inside the class the plain name finds this method,
    // which takes no arguments.
    for (const auto& note : orvelline::takeFileNotes(fileNotesSeen)) addTrace(traceLog, "files   " + note);
}

// Properties keep the order they are set in, so moving a setProperty call reorders state.json.
juce::var DebugNatives::makeDebugState(const juce::var& page) const {
    auto& p = sources.processor;
    auto& registry = InstanceRegistry::instance();
    auto* state = new juce::DynamicObject();
    const auto info = ViewNatives::getInfo(p);
    state->setProperty("version", info["version"]);
    state->setProperty("format", info["format"]);
    state->setProperty("host", info["host"]);
    state->setProperty("os", juce::SystemStats::getOperatingSystemName());
    state->setProperty("sampleRate", p.getSampleRate());
    state->setProperty("blockSize", p.getBlockSize());
    state->setProperty("instance", registry.slotName(p.registrySlot));
    state->setProperty("refPeer", p.refPeer);
    state->setProperty("refSnapshot", p.refSnapshot);
    state->setProperty("refSource", static_cast<int>(p.referenceSource.load(std::memory_order_relaxed)));
    state->setProperty("peers", sources.views.makePeersVar(true));
    // A source that is not given leaves a void value, and the key is still present.
    state->setProperty("snapshots", sources.snapshotsStatus ? sources.snapshotsStatus() : juce::var());
    state->setProperty("live", sources.liveStatus ? sources.liveStatus() : juce::var());
    state->setProperty("experiment", sources.experimentStatus ? sources.experimentStatus() : juce::var());
    // Without a callback the costs read 0.0, the same as a measured zero.
    const auto costs = sources.hostCosts ? sources.hostCosts() : HostCostValues{};
    state->setProperty("hostCostMs", costs.hostMs);
    state->setProperty("hostMetersMs", costs.hostMetersMs);
    state->setProperty("hostSpectrumMs", costs.hostSpectrumMs);
    state->setProperty("hostPeersMs", costs.hostPeersMs);

    const auto t = p.hostTransport.load();
    auto* transport = new juce::DynamicObject();
    transport->setProperty("playing", t.playing);
    transport->setProperty("bpm", t.bpm);
    transport->setProperty("ppq", t.ppq);
    transport->setProperty("barStart", t.barStartPpq);
    // A signature part of 0 is written as 1, so a reader can divide by it.
    transport->setProperty("sigNum", std::max<int>(1, t.sigNum));
    transport->setProperty("sigDen", std::max<int>(1, t.sigDen));
    state->setProperty("transport", juce::var(transport));

    VornMeters m{};
    engine_read_meters(p.getEngine(), &m);
    auto* meters = new juce::DynamicObject();
    const auto num = [meters](const char* key, float v) { meters->setProperty(key, static_cast<double>(v)); };
    num("rmsL", m.rmsL);
    num("rmsR", m.rmsR);
    num("peakL", m.peakL);
    num("peakR", m.peakR);
    num("corr", m.corr);
    // The flag arrives as a float; the threshold turns it into a plain 0 or 1.
    meters->setProperty("refActive", m.refActive > 0.5f ? 1 : 0);
    num("refRms", m.refRms);
    num("refCorr", m.refCorr);
    num("refLowCorr", m.refLowCorr);
    num("refLowSum", m.refLowSum);
    meters->setProperty("refLowBandSum", numbers(m.refLowBandSum, 3));
    meters->setProperty("refLowBandLevel", numbers(m.refLowBandLevel, 3));
    meters->setProperty("harshCrest", numbers(m.harshCrest, 2));
    meters->setProperty("harshLevel", numbers(m.harshLevel, 2));
    num("truePeak", m.maxTruePeak);
    num("clips", m.clips);
    num("lufsM", m.lufsM);
    num("lufsS", m.lufsS);
    num("lufsI", m.lufsI);
    num("lra", m.lra);
    num("matchGain", m.matchGain);
    state->setProperty("meters", juce::var(meters));

    const auto s = sources.scope.load();
    auto* scope = new juce::DynamicObject();
    scope->setProperty("windowMs", s.windowMs);
    scope->setProperty("windowBeats", s.windowBeats);
    scope->setProperty("windowBars", s.windowBars);
    scope->setProperty("anchorBeat", s.anchorBeat);
    scope->setProperty("trigger", s.trigger);
    scope->setProperty("anBlock", sources.analyser.block.load(std::memory_order_relaxed));
    scope->setProperty("anRefreshMs", sources.analyser.refreshMs.load(std::memory_order_relaxed));
    scope->setProperty("showPeers", sources.analyser.showPeers.load(std::memory_order_relaxed));
    state->setProperty("scope", juce::var(scope));

    // Stored as passed in: the cutting happens in writeDebugDump(), so another caller has to bound
    // the value itself.
    state->setProperty("page", page);

    auto* parameters = new juce::DynamicObject();
    // Parameters without an ID are skipped. The values are the display texts, not the normalised
    // numbers.
    for (auto* param : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(param))
            parameters->setProperty(withId->paramID, withId->getCurrentValueAsText());
    state->setProperty("parameters", juce::var(parameters));
    return juce::var(state);
}

// Does not collect file notes itself; call() has done so before. A direct caller that wants them
// in trace.txt calls takeFileNotes() first.
juce::var DebugNatives::writeDebugDump(const juce::var& pageSent) {
    const auto stamp = juce::Time::getCurrentTime().formatted("%Y%m%d-%H%M%S");
    const auto name = InstanceRegistry::instance().slotName(sources.processor.registrySlot);
    const auto folder = childFile(getDebugFolder(), stamp + "-" + snapshotFileStem(name));
    const auto path = folder.getFullPathName();

    const auto failed = [&](const juce::String& reason) {
        auto* reply = new juce::DynamicObject();
        reply->setProperty("ok", false);
        reply->setProperty("error", "Could not create " + path + ": " + reason);
        return juce::var(reply);
    };
    // Neither the debug folder nor the dump folder may be a link: a dump
    // never goes anywhere but into the product folder.
    if (!isUsableFolder(getDebugFolder())) return failed("the debug folder is a link or not a folder");
    if (const auto made = folder.createDirectory(); made.failed()) return failed(made.getErrorMessage());
    // Looked at again after creation, because createDirectory() also succeeds when a folder, or a
    // link to one, was already there.
    if (!isUsableFolder(folder) || !folder.isDirectory()) return failed("it is a link or not a folder");

    // What the page sent is kept within a depth and a size.
    PageCopy bounded;
    const auto page = bounded.copy(pageSent, 1);

    juce::Array<juce::var> files;
    const auto image = sources.captureScreenshot ? sources.captureScreenshot() : juce::Image();
    // Says that an image was captured, not that it was saved. If writing the PNG fails, the reply
    // has screenshot true while files lacks "screenshot.png".
    const bool screenshot = image.isValid();
    if (screenshot && writePngAtomically(childFile(folder, "screenshot.png"), image)) files.add("screenshot.png");

    if (writeTextAtomically(childFile(folder, "state.json"), toJsonText(makeDebugState(page)) + "\n"))
        files.add("state.json");

    // Merged before the "debug dump" line is added below, so a dump's trace does not mention
    // itself; a later dump's does while the log still holds that line.
    const auto lines = mergeTraceLines(traceLog, sources.bridgeTrace ? sources.bridgeTrace() : juce::StringArray());
    const auto text = lines.isEmpty() ? juce::String() : lines.joinIntoString("\n") + "\n";
    if (writeTextAtomically(childFile(folder, "trace.txt"), text)) files.add("trace.txt");

    addTrace(traceLog, "debug dump -> " + path);

    auto* reply = new juce::DynamicObject();
    // True once the folder stands, even if a file could not be written; the files list tells which
    // ones were.
    reply->setProperty("ok", true);
    reply->setProperty("dir", path);
    reply->setProperty("files", files);
    reply->setProperty("screenshot", screenshot);
    if (bounded.cut.isNotEmpty())
        reply->setProperty("note", "The page's value was " + bounded.cut + "; state.json keeps what fits and says where it was cut.");
    return juce::var(reply);
}

}  // namespace orvelline
