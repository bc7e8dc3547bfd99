#include "editor/FilesNative.h"

#include <unistd.h>

#include "readings/ProductFiles.h"

namespace orvelline {

namespace {

juce::String argumentText(const juce::var& argument, const char* key) {
    return orvelline::textOf(argument.getDynamicObject() != nullptr ? argument[key] : juce::var());
}

juce::var filesReply(const juce::String& error) {
    auto* o = new juce::DynamicObject();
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
    const auto folder = childFile(root, folderName);

    if (action == "list") {
        // Only names the other actions accept (every name the stores write).
        juce::Array<juce::var> names;
        for (const auto& f : listJsonFiles(folder))
            if (isSharedFileName(f.getFileName())) names.add(f.getFileName());
        return okReply("files", names);
    }
    if (!isSharedFileName(file)) return filesReply("Not a Orvelline file name");
    // Joined as plain text: the checked name is one entry of the folder.
    const auto target = childFile(folder, file);
    if (action == "read") return okReply("text", target.existsAsFile() ? target.loadFileAsString() : juce::String());
    if (action == "write") {
        if (!writeTextAtomically(target, argumentText(argument, "text"))) return filesReply("Could not write " + file);
        return okReply();
    }
    if (action == "remove") {
        ::unlink(target.getFullPathName().toRawUTF8());
        return okReply();
    }
    return filesReply("Unknown action: " + action);
}

}  // namespace orvelline
