/*
 * Answers the page's requests about the current set and the files of its two assistant folders.
 * call() sorts them by action: title and locate are answered from the Host functions, choose waits
 * for a dialog, and the rest goes to files(). There the scope gives the folder, resolveProjectFile
 * checks the name and staysInside checks for links before a file is touched. The project folder
 * follows from the remembered path, so a set must have been located or chosen before project files
 * can be used.
 */
#include "assistant/ProjectNative.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <sys/stat.h>

#include "readings/OutsideFiles.h"
#include "readings/ProductFiles.h"

namespace orvelline {

namespace {

const juce::String folderUnknown = "This set's folder is not known yet.";
const juce::String notAFileName = "Not a file name here.";

constexpr int kMaxNameCharacters = 200;
// The largest file read: a chat copy stays under 1.5 million characters (6 MB
// of UTF-8 at most), notes are far smaller.
constexpr size_t kProjectFileLimit = 16 * 1024 * 1024;
// Notes and chat copies beside a set may be shared with the set; the global
// folder is the user's own.
constexpr mode_t kProjectFileMode = 0644;
constexpr mode_t kGlobalFileMode = 0600;

juce::var object(std::initializer_list<std::pair<const char*, juce::var>> entries) {
    auto* o = new juce::DynamicObject();
    for (const auto& [k, v] : entries) o->setProperty(k, v);
    return juce::var(o);
}

// A path that does not exist is no link, so folders not made yet pass.
bool isLink(const juce::File& f) {
    struct stat st{};
    return ::lstat(f.getFullPathName().toRawUTF8(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Whether every folder between target and base (and, for a set's project
// folder, the folder itself) is no symbolic link: a set folder comes from
// anywhere, and a link in it must not lead reads or writes out of the folder.
// (The target itself is never followed: reads refuse a link, writes replace
// it.)
bool staysInside(const juce::File& base, const juce::File& target, bool checkBase) {
    if (checkBase && isLink(base)) return false;
    // For base/chats/a.json this looks at chats; for base/a.json the parent is the base already
    // and the loop does nothing.
    for (auto f = target.getParentDirectory(); f != base && f.isAChildOf(base); f = f.getParentDirectory())
        if (isLink(f)) return false;
    return true;
}

// A cancelled dialog comes in as "" and gives an empty name with "unknown". A path without an
// existing file keeps its text but is "unknown" as well.
SetLocation choiceOf(const juce::String& path) {
    SetLocation location;
    location.als = path;
    location.name = setNameOfPath(path);
    location.how = path.startsWithChar('/') && juce::File(path).existsAsFile() ? "chosen" : "unknown";
    return location;
}

// Holds the dialog as a member, because it must live until its callback has run; destroying this
// object closes it.
class SystemSetChooser final : public SetChooser {
public:
    void launch(ChooserDone done) override {
        chooser = std::make_unique<juce::FileChooser>("Where is this set saved?", juce::File(), "*.als", true);
        chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [done = std::move(done)](const juce::FileChooser& fc) {
                                 const auto result = fc.getResult();
                                 done(result == juce::File() ? juce::String() : result.getFullPathName());
                             });
    }

private:
    std::unique_ptr<juce::FileChooser> chooser;
};

}  // namespace

std::unique_ptr<SetChooser> makeSystemSetChooser() { return std::make_unique<SystemSetChooser>(); }

// Works on the text alone, without looking at the disk. "notes.md" and "chats/a.json" are
// accepted; "a/b/c" has three parts, "../a" a part starting with a dot and "/a" an empty part, so
// these are refused.
juce::File resolveProjectFile(const juce::File& folder, const juce::String& name, bool global) {
    if (folder == juce::File() || name.isEmpty() || name.length() > kMaxNameCharacters) return {};
    juce::StringArray parts;
    parts.addTokens(name, "/", "");
    if (parts.size() < 1 || parts.size() > 2) return {};
    for (const auto& part : parts)
        if (part.isEmpty() || part.startsWithChar('.') || part.containsAnyOf("\\:*?\"<>|")) return {};
    if (global && name == "assistant.json") return {};
    auto file = childFile(folder, parts[0]);
    return parts.size() == 2 ? childFile(file, parts[1]) : file;
}

// "/sets/Song/Song.als" gives "/sets/Song/.vornlabs". The folder is only named here and may not
// exist yet.
juce::File projectFolderOf(const juce::String& remembered) {
    if (!remembered.startsWithChar('/')) return {};
    const juce::File als(remembered);
    if (!als.existsAsFile()) return {};
    return childFile(als.getParentDirectory(), ".vornlabs");
}

ProjectNative::ProjectNative(Host h) : host(std::move(h)) {}

ProjectNative::~ProjectNative() {
    // Counted up before the chooser closes, so an answer caused by the closing no longer matches.
    // Later answers find the counter itself gone.
    ++*generation;
    chooser.reset();
}

void ProjectNative::call(const juce::var& argument, Completion completion) {
    const auto arg = argument.isObject() ? argument : object({});
    const auto action = textOf(arg.getProperty("action", {}));
    if (action == "title") {
        completion(host.title());
    } else if (action == "locate") {
        const auto location = host.locate(host.remembered());
        // Only an existing file is remembered, so a failed search leaves the earlier path in
        // place.
        if (location.als.startsWithChar('/') && juce::File(location.als).existsAsFile()) host.remember(location.als);
        completion(toVar(location));
    } else if (action == "choose") {
        choose(std::move(completion));
    } else {
        completion(files(arg, action));
    }
}

void ProjectNative::choose(Completion completion) {
    // A chooser still open is replaced: its call is answered as cancelled.
    if (pendingChoice) {
        // Moved out and cleared before it is called, so that it cannot be answered twice. The
        // explicit nullptr is needed because a moved-from std::function has no defined content.
        auto replaced = std::move(pendingChoice);
        pendingChoice = nullptr;
        replaced(toVar(choiceOf({})));
    }
    // Each dialog carries its own number: if the first got 1 and a second call makes it 2, a late
    // answer from the first finds 2 and is ignored.
    const int mine = ++*generation;
    chooser.reset();
    pendingChoice = std::move(completion);
    chooser = host.makeChooser();
    // The callback may outlive this object, so it holds the counter weakly and uses this only
    // after both checks.
    chooser->launch([alive = std::weak_ptr<int>(generation), mine, this](const juce::String& path) {
        const auto current = alive.lock();
        if (current == nullptr || *current != mine) return;
        chosen(path);
    });
}

void ProjectNative::chosen(const juce::String& path) {
    const auto location = choiceOf(path);
    // Cancelling therefore keeps the path remembered before.
    if (location.how == "chosen") host.remember(path);
    if (auto done = std::move(pendingChoice)) {
        pendingChoice = nullptr;
        done(toVar(location));
    }
}

// A scope other than "global" means the project. Each answer but the one for an unknown folder
// carries "dir", so the page can name the place.
juce::var ProjectNative::files(const juce::var& arg, const juce::String& action) {
    const bool global = textOf(arg.getProperty("scope", {})) == "global";
    const auto folder = global ? host.globalFolder() : projectFolderOf(host.remembered());
    if (folder == juce::File()) return object({{"ok", false}, {"error", folderUnknown}});
    const auto dir = folder.getFullPathName();
    const auto name = textOf(arg.getProperty("file", {}));

    if (action == "open") {
        if (!folder.isDirectory()) folder.createDirectory();
        if (folder.isDirectory()) host.openFolder(folder);
        return object({{"ok", true}, {"dir", dir}});
    }
    if (action == "list") {
        juce::Array<juce::var> names;
        const auto target = name.isEmpty() ? folder : resolveProjectFile(folder, name, global);
        // staysInside checks the folders above its target, not the target. The made-up child "x"
        // turns the listed folder into one of those checked. A refused name or a link gives an
        // empty list, not an error.
        if (target != juce::File() && staysInside(folder, childFile(target, "x"), !global)) {
            const SharedFolder listed(target);
            for (const auto& e : listed.entries())
                if (e.regular && !isTemporaryName(juce::String::fromUTF8(e.name.c_str())))
                    names.add(juce::String::fromUTF8(e.name.c_str()));
        }
        return object({{"ok", true}, {"dir", dir}, {"files", names}});
    }

    // "open" and "list" work without a file name and are done by now. From here one is required,
    // so an unknown action with a bad name gets the name error.
    const auto file = resolveProjectFile(folder, name, global);
    if (file == juce::File()) return object({{"ok", false}, {"dir", dir}, {"error", notAFileName}});
    const bool inside = staysInside(folder, file, !global);
    if (action == "read") {
        // Never through a link, a FIFO or a device, nor past the limit: such a
        // file is reported, so that nothing saves over it unseen.
        const auto read = inside ? readOutsideFile(file, kProjectFileLimit) : ReadResult{ReadResult::Status::unreadable, {}, "a folder on its way is a link"};
        if (read.ok()) return object({{"ok", true}, {"dir", dir}, {"text", read.text}});
        // A missing file is no error: its text is void, which the page can tell from the "" of an
        // empty file.
        if (read.missing()) return object({{"ok", true}, {"dir", dir}, {"text", juce::var()}});
        return object({{"ok", false}, {"dir", dir}, {"error", "Could not read " + file.getFullPathName() + ": " + read.problem + "."}});
    }
    if (action == "write") {
        const auto text = textOf(arg.getProperty("text", {}));
        // inside is tested first, so nothing is written when a folder on the way is a link.
        if (inside && writeTextAtomically(file, text, global ? kGlobalFileMode : kProjectFileMode))
            return object({{"ok", true}, {"dir", dir}});
        return object({{"ok", false}, {"dir", dir}, {"error", "Could not write " + file.getFullPathName()}});
    }
    return object({{"ok", false}, {"dir", dir}, {"error", "Unknown action: " + action}});
}

}  // namespace orvelline
