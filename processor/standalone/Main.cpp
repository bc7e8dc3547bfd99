// The standalone app's entry point. "--help" and "--version" are answered
// here, before the framework starts: nothing is read or written, no display
// is opened and no audio device either. Anything else on the command line is
// refused with a message; without arguments the application starts as usual.
// (The web view's helper process is this program too, started with the
// framework's own first argument, which goes straight to the framework.)
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace {

const char* programName(const char* argv0) {
    const char* slash = argv0 != nullptr ? std::strrchr(argv0, '/') : nullptr;
    return slash != nullptr ? slash + 1 : (argv0 != nullptr && *argv0 != '\0' ? argv0 : "orvelline");
}

void printUsage(const char* name) {
    std::printf(
        "Usage: %s [--help | --version]\n"
        "\n"
        "%s %s: real-time audio analysis and mixing aid by %s.\n"
        "Started without options, it opens its window and analyses the input of the\n"
        "audio device chosen under Options > Audio/MIDI Settings. Its output stays\n"
        "silent until you turn \"Mute audio output\" off there. It keeps its files in\n"
        "~/.config/VornLabs/Orvelline.\n"
        "\n"
        "Options:\n"
        "  -h, --help     print this help and exit\n"
        "      --version  print the version and exit\n",
        name, JucePlugin_Name, JucePlugin_VersionString, JucePlugin_Manufacturer);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc >= 2 && std::strcmp(argv[1], "--juce-gtkwebkitfork-child") != 0) {
        const char* name = programName(argv[0]);
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
                printUsage(name);
                return 0;
            }
            if (std::strcmp(argv[i], "--version") == 0) {
                std::printf("%s %s\n", JucePlugin_Name, JucePlugin_VersionString);
                return 0;
            }
        }
        std::fprintf(stderr, "%s: %s '%s'\nTry '%s --help'.\n", name,
                     argv[1][0] == '-' ? "unknown option" : "unexpected argument", argv[1], name);
        return 2;
    }
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
