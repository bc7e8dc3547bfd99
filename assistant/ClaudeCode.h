#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <functional>
#include <memory>

#include "platform/ProcessStart.h"

// The native side of the assistant's "subscription" provider: runs the Claude
// Code command-line tool as a child process with the companion's MCP server
// as its only tools, and hands every line it prints to the page unparsed.
//
// One runner per editor, made on the first call that needs it. A run writes
// the instruction text and the MCP configuration into a folder of this
// runner's own (made with mkdtemp, 0700, files 0600, under XDG_RUNTIME_DIR or
// the user's cache folder, removed with the runner), starts the tool from a
// fixed argument vector in a private working folder that is the same for
// every run (the tool keeps its sessions by that folder, so --resume finds
// them), and reads its output on a thread of its own. Every line becomes an
// event {id, line}; the end of every run one event {id, done: true, code}.
// Events are delivered on the message thread, in order, and none once the
// runner's destruction has begun.
namespace orvelline {

class ClaudeCode : public juce::Thread {
public:
    using EventReceiver = std::function<void(const juce::var& event)>;

    explicit ClaudeCode(EventReceiver onEvent);
    // Kills a running child with its process group, waits for the reader and
    // removes the run folder. Events still queued are dropped.
    ~ClaudeCode() override;

    // {found, path, mcp}; never fails, makes no runner.
    static juce::var getStatus();
    // ~/.local/bin/claude, else "claude" in the first absolute PATH entry that
    // has it as an executable file; "" when none does.
    static juce::String findExecutable();
    // The companion's server entry from ~/.claude.json (mcpServers.tallisk)
    // when it is an object, else void.
    static juce::var findMcpEntry();
    // The fixed arguments, the executable first.
    static juce::StringArray makeClaudeArguments(const juce::String& exe, const juce::String& systemFile,
                                                 const juce::String& mcpFile);
    // The prompt as the last argument: leading white space removed, and one
    // blank put before a prompt that then begins with "-", so that no option
    // parser reads it as an option.
    static juce::String promptArgument(const juce::String& prompt);
    // The child's working folder: the same private, otherwise empty folder for
    // every run.
    static juce::File workingFolder();

    // "" when the child started, else the text for the page.
    juce::String start(const juce::var& request);
    // Ends the running child, if any; its done event follows as for any run.
    void stop();

    // This runner's run folder ("" before its first start).
    juce::File getRunFolder() const { return runFolder; }

private:
    void run() override;
    void post(const juce::var& event);
    void postLine(const juce::String& line);
    juce::String prepareRunFolder();

    EventReceiver onEvent;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<platform::ChildProcess> process;
    juce::String requestId;
    juce::File runFolder;
    std::atomic<bool> finishing{false};  // the run's done event is posted

    JUCE_DECLARE_NON_COPYABLE(ClaudeCode)
};

// The native function "vornClaudeCode": "status", "run", "stop". runner()
// gives the editor's runner, making it when missing; "status" never calls it.
juce::WebBrowserComponent::NativeFunction makeClaudeCodeFunction(std::function<ClaudeCode&()> runner);

}  // namespace orvelline
