// Test main for suites that create web views. JUCE's Linux web view runs in a
// helper process: a standalone app starts it from its own executable with
// "--juce-gtkwebkitfork-child", and that call must reach the web view's main
// instead of the tests.
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int juce_gtkWebkitMain(int argc, const char* const* argv);

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--juce-gtkwebkitfork-child") == 0)
        return juce_gtkWebkitMain(argc, const_cast<const char* const*>(argv));

    // Without a display (as under ctest) the suite runs again under its own
    // virtual one; listing the tests needs none.
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    if (!listing && std::getenv("DISPLAY") == nullptr) {
        std::vector<char*> args{const_cast<char*>("/bin/bash"), const_cast<char*>(ORVELLINE_WITH_XVFB)};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execv("/bin/bash", args.data());
        return 127;
    }

    // Counted as a standalone app, so that the web view starts its helper by
    // executing this binary rather than by forking the running tests.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
