// Scratch folders for one test: made atomically with mkdtemp (never a fixed or
// guessed name, since tests run side by side) and removed at the end.
#pragma once

#include <juce_core/juce_core.h>
#include <stdlib.h>

#include <string>

namespace orvtest {

// A fresh folder under the temporary folder, removed with its contents.
struct ScratchFolder {
    explicit ScratchFolder(const char* stem = "orvelline") {
        const juce::File base = juce::File::getSpecialLocation(juce::File::tempDirectory);
        std::string pattern = (base.getFullPathName() + "/" + stem + "-XXXXXX").toStdString();
        if (::mkdtemp(pattern.data()) != nullptr) folder = juce::File(pattern);
    }
    ~ScratchFolder() {
        if (folder != juce::File()) folder.deleteRecursively();
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const juce::File& getFile() const { return folder; }
    bool ok() const { return folder.isDirectory(); }

    juce::File folder;
};

// HOME in a scratch folder for one test, so that the product folder
// (~/.config/VornLabs/Orvelline) and the documents folder are the test's own.
struct TemporaryHome {
    TemporaryHome() {
        if (const char* old = ::getenv("HOME")) previousHome = old;
        if (const char* xdg = ::getenv("XDG_CONFIG_HOME")) {
            hadXdg = true;
            previousXdg = xdg;
        }
        ::setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ~TemporaryHome() {
        ::setenv("HOME", previousHome.c_str(), 1);
        if (hadXdg) ::setenv("XDG_CONFIG_HOME", previousXdg.c_str(), 1);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const juce::File& getFile() const { return folder; }

    ScratchFolder scratch{"orvelline-home"};
    juce::File folder = scratch.getFile();
    std::string previousHome, previousXdg;
    bool hadXdg = false;
};

}  // namespace orvtest
