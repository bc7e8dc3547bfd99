#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

#include "assistant/SetLocator.h"

// The native function "vornProject": which Live set this instance is in, the
// set's remembered .als (projectAls in the processor state), a chooser for the
// .als when it cannot be found, and the files of the two assistant folders:
// the set's project folder (".vornlabs" beside its .als, scope "project") and
// the global folder shared by the maker's products (scope "global").
//
// Actions: "title", "locate", "choose" (answered when the chooser closes),
// then, with the scope's folder known, "open", "list", "read" and "write".
namespace orvelline {

// The file a page-given name stands for inside folder, or none (a default
// File) when the name is refused: split at "/" it has one or two parts, at
// most 200 characters in all, and no part is empty, starts with "." or holds
// any of \ : * ? " < > |. In the global folder "assistant.json" (the settings
// and keys) is no file name either.
juce::File resolveProjectFile(const juce::File& folder, const juce::String& name, bool global);

// ".vornlabs" beside the remembered .als when that is an absolute path of an
// existing file; else none.
juce::File projectFolderOf(const juce::String& remembered);

// The answer of a chooser: the chosen path, "" when cancelled.
using ChooserDone = std::function<void(const juce::String& path)>;

// The file chooser for a set's .als; destroyed when replaced or with the editor.
class SetChooser {
public:
    virtual ~SetChooser() = default;
    virtual void launch(ChooserDone done) = 0;
};

// The system's own dialog: "Where is this set saved?", one *.als file.
std::unique_ptr<SetChooser> makeSystemSetChooser();

class ProjectNative {
public:
    using Completion = std::function<void(const juce::var&)>;

    struct Host {
        std::function<juce::String()> remembered;                      // projectAls
        std::function<void(const juce::String&)> remember;             // sets projectAls
        std::function<SetLocation(const juce::String&)> locate = [](const juce::String& r) { return locateLiveSet(r); };
        std::function<juce::String()> title = findLiveWindowTitle;
        std::function<void(const juce::File&)> openFolder;             // in the file browser
        std::function<juce::File()> globalFolder;
        std::function<std::unique_ptr<SetChooser>()> makeChooser = makeSystemSetChooser;
    };

    explicit ProjectNative(Host host);
    // A chooser still open is closed and its call left unanswered (the page
    // that asked goes with the editor).
    ~ProjectNative();
    ProjectNative(const ProjectNative&) = delete;
    ProjectNative& operator=(const ProjectNative&) = delete;

    // One call; completion is called exactly once, at once or when the chooser
    // closes.
    void call(const juce::var& argument, Completion completion);

private:
    void choose(Completion completion);
    void chosen(const juce::String& path);
    juce::var files(const juce::var& argument, const juce::String& action);

    Host host;
    std::unique_ptr<SetChooser> chooser;
    Completion pendingChoice;
    std::shared_ptr<int> generation = std::make_shared<int>(0);
};

}  // namespace orvelline
