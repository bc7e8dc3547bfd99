// HOME pointing at a fresh temporary folder for one test, so that the
// documents folder and the product folder are the test's own.
#pragma once

#include <juce_core/juce_core.h>
#include <stdlib.h>

#include <string>

namespace orvtest {

struct TemporaryHome {
    TemporaryHome() {
        const char* old = ::getenv("HOME");
        if (old != nullptr) previous = old;
        folder.createDirectory();
        ::setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~TemporaryHome() {
        ::setenv("HOME", previous.c_str(), 1);
        folder.deleteRecursively();
    }
    juce::File folder = juce::File::getSpecialLocation(juce::File::tempDirectory)
                            .getNonexistentChildFile("orvelline-live-home", "");
    std::string previous;
};

}  // namespace orvtest
