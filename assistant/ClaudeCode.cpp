/*
 * Runs a command-line tool as a child process and passes its output on as events, one per line
 * that is not blank. start() finds the tool and the server entry, writes the two run files,
 * launches the child and last the reader thread, whose run() feeds postLine() and post(). Events
 * are queued to the message thread and share the alive flag with the runner, so they can outlive
 * it harmlessly. The run folder is kept from one start to the next and goes with the runner.
 */
#include "assistant/ClaudeCode.h"

#include "readings/OutsideFiles.h"
#include "readings/ProductFiles.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvelline {

namespace {

// ~/.claude.json keeps the tool's projects and history beside its settings.
constexpr size_t kClaudeConfigLimit = 32 * 1024 * 1024;

// These texts are what start() returns on failure; the page gets them as "error". The one ending
// in a blank has a path appended.
const char* const alreadyRunning = "A reply is already running.";
const char* const notInstalled = "Claude Code is not installed, or not where it usually is.";
const char* const noMcpServer =
    "Claude Code does not have Tallisk's MCP server yet: add it with claude mcp add (see Tallisk's README).";
const char* const couldNotWrite = "Could not write the assistant's instructions to ";
const char* const wouldNotStart = "Claude Code would not start.";

juce::File homeFolder() { return juce::File::getSpecialLocation(juce::File::userHomeDirectory); }

// An unset variable and an empty one both read "". Callers look for a leading "/", so both count
// as not set.
juce::String environmentValue(const char* name) {
    const char* value = ::getenv(name);
    return value == nullptr ? juce::String() : juce::String::fromUTF8(value);
}

// stat follows links, so a link to an executable counts. The regular-file test is needed because
// folders usually carry the execute bit too.
bool isExecutableFile(const juce::String& path) {
    struct stat st {};
    const auto raw = path.toRawUTF8();
    return ::stat(raw, &st) == 0 && S_ISREG(st.st_mode) && ::access(raw, X_OK) == 0;
}

// A folder of the user's own that only the user may enter: made 0700 when
// missing; an existing one must be a real folder (no link) of this user, and
// loses any access of others.
bool ensurePrivateFolder(const juce::String& path) {
    const auto raw = path.toRawUTF8();
    // mkdir makes the last folder of the path only, so the parent must exist already. EEXIST is no
    // failure here: the checks below decide about what is there.
    if (::mkdir(raw, 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat looks at the entry itself; stat would follow a link and report the folder behind it.
    if (::lstat(raw, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // 077 masks the rights of group and others: 0755 & 077 is 055, so the folder is set to 0700,
    // while 0700 & 077 is 0 and nothing is changed.
    return (st.st_mode & 077) == 0 || ::chmod(raw, 0700) == 0;
}

// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
juce::File cacheFolder() {
    const auto xdg = environmentValue("XDG_CACHE_HOME");
    if (xdg.startsWithChar('/')) return juce::File(xdg);
    return childFile(homeFolder(), ".cache");
}

// Where a runner makes its run folder: the session's runtime folder when it
// is a private folder of this user, else the user's cache folder.
juce::File runFolderParent() {
    const auto runtime = environmentValue("XDG_RUNTIME_DIR");
    if (runtime.startsWithChar('/')) {
        struct stat st {};
        // This folder is only judged, never changed: with mode 0750 the mask leaves 050, and the
        // cache folder is taken instead.
        if (::lstat(runtime.toRawUTF8(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            (st.st_mode & 077) == 0)
            return juce::File(runtime);
    }
    return cacheFolder();
}

// The returned var holds a counted reference to the object, so nobody deletes it by hand.
juce::var makeObject(std::initializer_list<std::pair<const char*, juce::var>> properties) {
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : properties) object->setProperty(key, value);
    return juce::var(object);
}

// The event receiver is called on the message thread, only while the runner
// still lives.
void deliverClaudeCodeEvent(const std::shared_ptr<std::atomic<bool>>& alive,
                            const ClaudeCode::EventReceiver& onEvent, const juce::var& event) {
    // The flag is read at delivery, not when the event is queued; that is how events posted before
    // the destruction get dropped.
    if (alive->load() && onEvent) onEvent(event);
}

}  // namespace

ClaudeCode::ClaudeCode(EventReceiver receiver) : juce::Thread("Claude Code"), onEvent(std::move(receiver)) {}

// The order matters. The flag goes first, so queued events are dropped; the child is stopped
// before the wait, because run() sits in readLines and never looks for a request to exit; process
// is freed only after the wait, as the reader uses it. The files go before rmdir, which removes
// empty folders only.
ClaudeCode::~ClaudeCode() {
    alive->store(false);
    if (process != nullptr) process->stop();
    stopThread(3000);
    process.reset();
    if (runFolder != juce::File()) {
        childFile(runFolder, "system.txt").deleteFile();
        childFile(runFolder, "mcp.json").deleteFile();
        ::rmdir(runFolder.getFullPathName().toRawUTF8());
    }
}

// Looks everything up afresh at each call, so a tool installed meanwhile is noticed.
juce::var ClaudeCode::getStatus() {
    const auto path = findExecutable();
    return makeObject({{"found", path.isNotEmpty() && isExecutableFile(path)},
                       {"path", path},
                       {"mcp", findMcpEntry().isObject()}});
}

juce::String ClaudeCode::findExecutable() {
    juce::StringArray candidates;
    candidates.add(childFile(childFile(childFile(homeFolder(), ".local"), "bin"), "claude").getFullPathName());
    // Empty and relative entries are passed over: "/usr/bin::bin:/opt/x" adds /usr/bin/claude and
    // /opt/x/claude, in that order.
    for (const auto& entry : juce::StringArray::fromTokens(environmentValue("PATH"), ":", ""))
        if (entry.startsWithChar('/')) candidates.add(childFile(juce::File(entry), "claude").getFullPathName());
    for (const auto& candidate : candidates)
        if (isExecutableFile(candidate)) return candidate;
    return {};
}

juce::var ClaudeCode::findMcpEntry() {
    // The tool's own file, which holds its history and can grow to megabytes:
    // read as every file from outside is (no link, FIFO or device followed,
    // bounded, depth-checked).
    const auto file = childFile(homeFolder(), ".claude.json");
    const auto root = readOutsideJson(file, kClaudeConfigLimit);
    // getProperty gives its default on a var that is no object, so a missing level ends in void
    // without a test at each step.
    const auto entry = root.getProperty("mcpServers", {}).getProperty("tallisk", {});
    return entry.isObject() ? entry : juce::var();
}

// The empty string is an argument of its own, the value of "--tools"; without it the next option
// would move into its place. start() appends the optional arguments and the prompt.
juce::StringArray ClaudeCode::makeClaudeArguments(const juce::String& exe, const juce::String& systemFile,
                                                  const juce::String& mcpFile) {
    return {exe,
            "-p",
            "--output-format",
            "stream-json",
            "--verbose",
            "--system-prompt-file",
            systemFile,
            "--tools",
            "",  // none of the tool's built-in tools
            "--strict-mcp-config",
            "--mcp-config",
            mcpFile,
            "--allowedTools",
            "mcp__tallisk",
            "--setting-sources",
            "project"};
}

// "  -x" becomes " -x", and "  hi" becomes "hi".
juce::String ClaudeCode::promptArgument(const juce::String& prompt) {
    const auto text = prompt.trimStart();
    return text.startsWithChar('-') ? " " + text : text;
}

juce::File ClaudeCode::workingFolder() {
    return childFile(childFile(childFile(cacheFolder(), "VornLabs"), "Orvelline"), "claude-code");
}

// Returns "" when runFolder can be used, else the error text. A folder from an earlier start is
// used again as long as it is still a real folder.
juce::String ClaudeCode::prepareRunFolder() {
    if (runFolder != juce::File()) {
        struct stat st {};
        if (::lstat(runFolder.getFullPathName().toRawUTF8(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        runFolder = juce::File();  // removed meanwhile: a fresh one
    }
    const auto parent = runFolderParent();
    if (!parent.isDirectory()) ensurePrivateFolder(parent.getFullPathName());
    // mkdtemp writes the final name over the six X in place, so it needs a writable buffer; the
    // name is read back from it below.
    std::string pattern = childFile(parent, "orvelline-claude-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp(pattern.data()) == nullptr) return couldNotWrite + parent.getFullPathName();
    runFolder = juce::File(juce::String::fromUTF8(pattern.c_str()));
    return {};
}

// The check for a running reader must stay first: the later steps replace process, requestId and
// the run files, which a live run still uses.
juce::String ClaudeCode::start(const juce::var& request) {
    // 1. One run at a time (a run that has posted its done event is over, its
    // thread about to end).
    if (isThreadRunning() && !(finishing.load() && waitForThreadToExit(1000))) return alreadyRunning;

    // 2. The tool.
    const auto exe = findExecutable();
    if (exe.isEmpty()) return notInstalled;

    // 3. The companion's server entry.
    const auto entry = findMcpEntry();
    if (!entry.isObject()) return noMcpServer;

    // 4. The run files, in this runner's own folder, and the working folder.
    if (const auto failed = prepareRunFolder(); failed.isNotEmpty()) return failed;
    const auto systemFile = childFile(runFolder, "system.txt");
    const auto mcpFile = childFile(runFolder, "mcp.json");
    // Only this one entry is copied, under the same two keys it was read from, so the user's other
    // servers do not reach the child.
    const auto mcpConfig = makeObject({{"mcpServers", makeObject({{"tallisk", entry}})}});
    if (!writeTextAtomically(systemFile, request.getProperty("system", {}).toString(), 0600) ||
        !writeTextAtomically(mcpFile, toJsonText(mcpConfig), 0600))
        return couldNotWrite + runFolder.getFullPathName();
    const auto work = workingFolder();
    if (const auto cache = cacheFolder(); !cache.isDirectory()) ensurePrivateFolder(cache.getFullPathName());
    // Outermost first, since ensurePrivateFolder makes one level at a time.
    for (const auto& folder : {work.getParentDirectory().getParentDirectory(), work.getParentDirectory(), work})
        if (!ensurePrivateFolder(folder.getFullPathName()))
            return "Could not create " + folder.getFullPathName() + ".";

    // 5. The argument vector.
    auto arguments = makeClaudeArguments(exe, systemFile.getFullPathName(), mcpFile.getFullPathName());
    // A missing or empty value adds neither the option nor its argument; the same holds for
    // "resume".
    if (const auto model = request.getProperty("model", {}).toString(); model.isNotEmpty())
        arguments.add("--model"), arguments.add(model);
    if (const auto resume = request.getProperty("resume", {}).toString(); resume.isNotEmpty())
        arguments.add("--resume"), arguments.add(resume);
    arguments.add(promptArgument(request.getProperty("prompt", {}).toString()));

    // 6. The page's id, echoed in every event of the run.
    requestId = request.getProperty("id", {}).toString();

    // 7-8. The child.
    platform::ProcessSpec spec;
    for (const auto& a : arguments) spec.argv.push_back(a.toStdString());
    spec.workingFolder = work.getFullPathName().toStdString();
    process = std::make_unique<platform::ChildProcess>();
    // An empty text means the child started. Otherwise process is cleared, so that stop() and the
    // destructor find no child.
    if (!process->start(spec).empty()) {
        process.reset();
        return wouldNotStart;
    }

    // 9. The reader.
    finishing.store(false);
    // Started last, because run() reads process and requestId without a lock. finishing is cleared
    // before this, as a short run could otherwise have its mark wiped out.
    startThread(juce::Thread::Priority::low);
    return {};
}

// Neither waits nor frees the child: the reader still has to finish and post the done event.
void ClaudeCode::stop() {
    if (process != nullptr) process->stop();
}

void ClaudeCode::run() {
    platform::ProcessResult result;
    if (process != nullptr)
        result = process->readLines([this](std::string_view line) {
            // The view is copied into a string before it is queued; trimEnd also takes off a
            // trailing carriage return.
            postLine(juce::String::fromUTF8(line.data(), static_cast<int>(line.size())).trimEnd());
        });
    // Set before the done event is posted: the page may answer that event with a new run at once,
    // and start() then waits for this thread instead of refusing.
    finishing.store(true);
    post(makeObject({{"id", requestId}, {"done", true}, {"code", result.exitCode}}));
}

void ClaudeCode::postLine(const juce::String& line) {
    if (line.isNotEmpty()) post(makeObject({{"id", requestId}, {"line", line}}));
}

// Captures copies of the flag and the receiver, not this, so the queued call never touches a
// runner that is gone.
void ClaudeCode::post(const juce::var& event) {
    juce::MessageManager::callAsync(
        [alive = alive, receiver = onEvent, event] { deliverClaudeCodeEvent(alive, receiver, event); });
}

juce::WebBrowserComponent::NativeFunction makeClaudeCodeFunction(std::function<ClaudeCode&()> runner) {
    return [runner = std::move(runner)](const juce::Array<juce::var>& args,
                                        juce::WebBrowserComponent::NativeFunctionCompletion completion) {
        const juce::var request = !args.isEmpty() && args[0].isObject() ? args[0] : makeObject({});
        const auto& action = request.getProperty("action", {});
        const auto name = action.isMethod() ? juce::String() : action.toString();
        // Answered before runner() is called, so asking for the status makes no runner.
        if (name == "status") {
            completion(ClaudeCode::getStatus());
            return;
        }
        auto& claude = runner();
        if (name == "run") {
            // The answer tells only whether the run began; its output and its end arrive as
            // events.
            const auto error = claude.start(request);
            completion(makeObject({{"ok", error.isEmpty()}, {"error", error}}));
        } else if (name == "stop") {
            // Answers ok even when no child is running.
            claude.stop();
            completion(makeObject({{"ok", true}}));
        } else {
            completion(makeObject({{"ok", false}, {"error", "Unknown action: " + name}}));
        }
    };
}

}  // namespace orvelline
