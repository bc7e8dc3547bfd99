#include "editor/FilesNative.h"

#include "readings/OutsideFiles.h"
#include "readings/ProductFiles.h"

namespace orvelline {

namespace {

// An argument that is not an object is treated like one without the key, so textOf() gets a void
// value in both cases.
juce::String argumentText(const juce::var& argument, const char* key) {
    return orvelline::textOf(argument.getDynamicObject() != nullptr ? argument[key] : juce::var());
}

juce::var filesReply(const juce::String& error) {
    auto* o = new juce::DynamicObject();
    // The var takes a reference at once and so owns the object from here on.
    juce::var v(o);
    o->setProperty("ok", false);
    o->setProperty("error", error);
    return v;
}

juce::var okReply(const char* key = nullptr, const juce::var& value = {}) {
    auto* o = new juce::DynamicObject();
    juce::var v(o);
    o->setProperty("ok", true);
    if (key != nullptr) o->setProperty(key, value);
    return v;
}

}  // namespace

juce::var handleFiles(const juce::var& argument, const juce::File& root) {
    const juce::String action = argumentText(argument, "action");
    const juce::String folderName = argumentText(argument, "folder");
    const juce::String file = argumentText(argument, "file");
    if (folderName != "live" && folderName != "snapshots" && folderName != "requests")
        return filesReply("No such Orvelline folder");
    const auto folderPath = childFile(root, folderName);
    const size_t limit = sharedFolderLimit(folderName);
    // Opened without following a link: a folder that is a link is not used,
    // and no entry of it is ever read, listed or removed through one.
    const SharedFolder folder(folderPath);
    if (!folder.isOpen() && !folder.isMissing()) return filesReply(folder.problem());

    if (action == "list") {
        // Only names the other actions accept, and only regular files.
        juce::Array<juce::var> names;
        for (const auto& name : folder.jsonFiles())
            if (isSharedFileName(name)) names.add(name);
        return okReply("files", names);
    }
    if (!isSharedFileName(file)) return filesReply("Not a Orvelline file name");
    if (action == "read") {
        const auto read = folder.read(file, limit);
        // A file that is not there reads as empty; one that cannot be read
        // says why rather than passing for an empty one.
        if (read.missing()) return okReply("text", juce::String());
        if (!read.ok()) return filesReply("Could not read " + file + ": " + read.problem + ".");
        return okReply("text", read.text);
    }
    if (action == "write") {
        const auto text = argumentText(argument, "text");
        // What the folder's readers would refuse is not written.
        const size_t bytes = withCrLf(text).getNumBytesAsUTF8();
        if (bytes > limit)
            return filesReply("Could not write " + file + ": it is larger than " + sizeLimitText(limit) + ".");
        if (juce::var parsed; parseJson(text, parsed) == JsonParse::tooDeep)
            return filesReply("Could not write " + file + ": it is nested more than " + juce::String(kJsonDepthLimit) +
                              " levels deep.");
        // Joined as plain text: the checked name is one entry of the folder.
        if (!isUsableFolder(folderPath) || !writeTextAtomically(childFile(folderPath, file), text))
            return filesReply("Could not write " + file);
        return okReply();
    }
    if (action == "remove") {
        folder.remove(file);
        return okReply();
    }
    return filesReply("Unknown action: " + action);
}

}  // namespace orvelline
