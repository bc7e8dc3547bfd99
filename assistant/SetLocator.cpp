/*
 * Works out which set file the running Live has open. locateLiveSet reads name and project from
 * the window title, then tries the remembered path, the paths in Live's logs and a bounded search
 * of the disk, in that order, with SetMatcher judging each candidate. When the title gives no
 * name, the remembered file or else the latest logged one is taken. The "how" text records which
 * way led to the answer, and nothing is kept between calls.
 */
#include "assistant/SetLocator.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WindowTitles.h"
#include "readings/OutsideFiles.h"
#include "readings/ProductFiles.h"

namespace orvelline {

namespace {

// Levels below a root: the root is searched with 4, its subfolders with 3, and so on down to 0.
constexpr int kSearchDepth = 4;
// Compared with ">", so the search goes on until 21 results are there. The list is shared by all
// roots, so this bounds the whole search.
constexpr int kMoreResultsThan = 20;
// Live starts a new log at every launch; a long session writes a few MB.
constexpr size_t kLiveLogLimit = 64 * 1024 * 1024;

// The file a path names, only for an absolute path (the framework reads any
// other text relative to nothing in particular).
bool isAbsolutePath(const juce::String& path) { return path.startsWithChar('/'); }

bool isExistingFile(const juce::String& path) { return isAbsolutePath(path) && juce::File(path).existsAsFile(); }

// Repeats because blanks and stars can alternate: "* Song *" loses both stars, then the blanks,
// and leaves "Song".
juce::String withoutStars(juce::String text) {
    text = text.trim();
    while (text.startsWithChar('*') || text.endsWithChar('*')) {
        if (text.startsWithChar('*')) text = text.substring(1);
        if (text.endsWithChar('*')) text = text.dropLastCharacters(1);
        text = text.trim();
    }
    return text;
}

// stat follows links, so a link to a folder counts as one.
bool isFolder(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void searchFolder(const std::string& folder, const std::string& fileName, int depth, juce::StringArray& results) {
    if (depth < 0 || results.size() > kMoreResultsThan) return;
    const std::string candidate = folder + "/" + fileName;
    const auto add = [&] { results.add(juce::String::fromUTF8(candidate.data(), static_cast<int>(candidate.size()))); };
    if (depth == 0) {
        // The subfolders would stop at once: only the file is looked for.
        if (isRegularFile(candidate)) add();
        return;
    }
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened is skipped without a report.
    if (dir == nullptr) return;
    // One pass over the folder finds the file and the subfolders (the file
    // counts before anything found below it).
    bool found = false;
    std::vector<std::string> subfolders;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        // The entry type saves a stat call for most entries. A link, or a file system that gives
        // no type, needs stat to tell what is there.
        const bool unknown = e->d_type == DT_LNK || e->d_type == DT_UNKNOWN;
        if (name == fileName && (e->d_type == DT_REG || (unknown && isRegularFile(candidate)))) {
            found = true;
            continue;
        }
        // Leaving out names with a leading dot also leaves out "." and "..", which would lead back
        // into folders already searched.
        if (name.empty() || name[0] == '.' || name == "Backup" || name == "Samples") continue;
        if (e->d_type == DT_DIR || (unknown && isFolder(folder + "/" + std::string(name))))
            subfolders.push_back(folder + "/" + std::string(name));
    }
    ::closedir(dir);
    // The folder is closed by now, so the recursion holds no more than one open at a time.
    if (found) add();
    // Links to folders are followed, so a link may lead back up; the falling depth is what ends
    // such a loop.
    for (const auto& sub : subfolders) searchFolder(sub, fileName, depth - 1, results);
}

// The paths named by one log's "Loading document" lines, last line first:
// after the marker up to the next double quote or the end of the line, the
// first marker of a line only.
void loggedPaths(const juce::String& log, juce::StringArray& out) {
    static constexpr std::string_view marker = "Loading document \"";
    // The views point into the log's own bytes, so log must stay unchanged until the paths are
    // copied at the end.
    const std::string_view text(log.toRawUTF8(), log.getNumBytesAsUTF8());
    std::vector<std::string_view> found;
    size_t lastLine = std::string_view::npos;
    for (size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + marker.size())) {
        // The line starts after the last line feed before the marker. At position 0 there is none,
        // and at - 1 would wrap round and search the whole text.
        const size_t feed = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
        const size_t lineStart = feed == std::string_view::npos ? 0 : feed + 1;
        if (lineStart == lastLine) continue;
        lastLine = lineStart;
        const size_t from = at + marker.size();
        // The marker ends with the opening quote, so the path runs from there to the closing one.
        // Without any end mark the search gives npos, which min turns into the end of the text.
        const size_t to = std::min(text.find_first_of("\"\r\n", from), text.size());
        found.push_back(text.substr(from, to - from));
    }
    for (auto it = found.rbegin(); it != found.rend(); ++it) out.add(juce::String::fromUTF8(it->data(), static_cast<int>(it->size())));
}

}  // namespace

// "/sets/My.Song.als" gives "My.Song", as only the last extension goes. Text without a slash is
// taken as the file name itself.
juce::String setNameOfPath(const juce::String& path) {
    const auto base = path.fromLastOccurrenceOf("/", false, false);
    return base.containsChar('.') ? base.upToLastOccurrenceOf(".", false, false) : base;
}

juce::var toVar(const SetLocation& location) {
    auto* o = new juce::DynamicObject();
    o->setProperty("name", location.name);
    o->setProperty("project", location.project);
    o->setProperty("als", location.als);
    // The folder is given only for an existing file, so "als" can be filled while "folder" is
    // empty.
    o->setProperty("folder", isExistingFile(location.als) ? juce::File(location.als).getParentDirectory().getFullPathName()
                                                          : juce::String());
    o->setProperty("how", location.how);
    o->setProperty("unsaved", location.unsaved);
    return juce::var(o);
}

LocatorPlaces LocatorPlaces::defaults() {
    LocatorPlaces places;
    const auto appData = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    const auto configured = juce::SystemStats::getEnvironmentVariable("ORVELLINE_ABLETON_FOLDER", {});
    // A relative or empty value of the variable is ignored in favour of the default folder.
    places.abletonFolder = isAbsolutePath(configured) ? juce::File(configured) : childFile(appData, "Ableton");
    places.setsFile = childFile(childFile(childFile(appData, "VornLabs"), "Tallisk"), "sets.json");
    places.documents = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
    places.music = juce::File::getSpecialLocation(juce::File::userMusicDirectory);
    places.windowTitle = findLiveWindowTitle;
    return places;
}

juce::String findLiveWindowTitle() {
    const auto title = platform::findVisibleWindowTitle("Ableton Live");
    return juce::String::fromUTF8(title.data(), static_cast<int>(title.size()));
}

// "Song* [Song Project] - Ableton Live" gives the name "Song" and the project "Song Project".
// Without a closing bracket at the end the whole text is the name and the project is empty. The
// last occurrences are searched for, so a set name may itself contain " [".
void parseLiveWindowTitle(const juce::String& title, SetLocation& location) {
    const int live = title.lastIndexOf(" - Ableton Live");
    const auto text = withoutStars(live >= 0 ? title.substring(0, live) : title);
    const int bracket = text.lastIndexOf(" [");
    if (text.isNotEmpty() && text.endsWithChar(']') && bracket >= 0) {
        location.project = text.substring(bracket + 2, text.length() - 1).trim();
        // Live marks a modified set after its name, before the bracket.
        location.name = withoutStars(text.substring(0, bracket));
    } else {
        location.name = text;
        location.project = {};
    }
    // An empty name counts as unsaved for now; locateLiveSet takes that back when it finds a file.
    location.unsaved = location.name.isEmpty() || location.name.startsWithIgnoreCase("Untitled");
}

// A strict comparison, as sorting requires: files of equal time are not newer than each other and
// keep their order.
bool isNewerFile(const juce::File& a, const juce::File& b) {
    return a.getLastModificationTime().toMilliseconds() > b.getLastModificationTime().toMilliseconds();
}

SetMatcher::SetMatcher(const SetLocation& location) : expected(location.name + ".als"), project(location.project) {}

bool SetMatcher::operator()(const juce::String& path) const {
    if (!isExistingFile(path)) return false;
    const juce::File file(path);
    if (!file.getFileName().equalsIgnoreCase(expected)) return false;
    // Without a project any folder will do. With "Song Project", "/x/Song Project/Song.als"
    // matches and "/x/Song Project/Old/Song.als" does not, since only the direct parent is
    // compared.
    return project.isEmpty() || file.getParentDirectory().getFileName().equalsIgnoreCase(project);
}

// Returns existing sets, the latest loaded first: logs go from newest to oldest, and loggedPaths
// gives each log's last line first. Callers rely on this order when they take the first match.
juce::StringArray findLoggedSets(const juce::File& abletonFolder) {
    juce::Array<juce::File> logs;
    if (abletonFolder.isDirectory())
        for (const auto& version : abletonFolder.findChildFiles(juce::File::findDirectories, false, "*")) {
            if (!version.getFileName().matchesWildcard("Live *", true)) continue;
            for (const auto& log : {version.getChildFile("Preferences").getChildFile("Log.txt"), version.getChildFile("Log.txt")})
                if (log.existsAsFile()) logs.add(log);
        }
    std::stable_sort(logs.begin(), logs.end(), [](const juce::File& a, const juce::File& b) { return isNewerFile(a, b); });

    juce::StringArray sets;
    // The paths kept, in lower case, and every path looked for on disk (a set
    // loaded again and again is looked for once).
    std::set<std::string> kept, looked;
    for (const auto& log : logs) {
        const auto read = readOutsideFile(log, kLiveLogLimit);
        // A log that cannot be read is passed over, and the older ones still count.
        if (!read.ok()) continue;
        juce::StringArray paths;
        loggedPaths(read.text, paths);
        for (auto path : paths) {
            // The words are looked for in the whole path, folder names included.
            if (!path.endsWithIgnoreCase(".als") || path.containsIgnoreCase("Templates") ||
                path.containsIgnoreCase("Preferences") || path.containsIgnoreCase("Defaults"))
                continue;
            path = path.replaceCharacter('\\', '/');
            // A path kept already is dropped whatever its letter case, while looked compares
            // exactly, so another spelling of a missing path still gets its own try.
            if (kept.count(path.toLowerCase().toStdString()) != 0 || !looked.insert(path.toStdString()).second) continue;
            if (!isExistingFile(path)) continue;
            kept.insert(path.toLowerCase().toStdString());
            sets.add(path);
        }
    }
    return sets;
}

juce::Array<juce::File> getSetSearchRoots(const LocatorPlaces& places) {
    juce::Array<juce::File> roots;
    const auto sets = readOutsideJson(places.setsFile, kSettingsFileLimit);
    // A missing file or a "roots" that is no list adds nothing, and the standard folders below
    // still apply.
    if (const auto* list = sets.getProperty("roots", {}).getArray())
        for (const auto& entry : *list)
            if (const auto root = textOf(entry); isAbsolutePath(root)) roots.add(juce::File(root));
    // The music folder contains its own "Ableton" folder, so a set there can be found twice. The
    // choice by date in locateLiveSet is not changed by that.
    for (const auto& folder : {places.documents.getChildFile("Ableton"), places.music.getChildFile("Ableton"), places.music})
        if (folder != juce::File() && folder.isDirectory()) roots.add(folder);
    return roots;
}

void findSetFiles(const juce::File& folder, const juce::String& fileName, int depth, juce::StringArray& results) {
    // A name that would reach into another folder is no file name here.
    if (fileName.containsChar('/') || fileName == "." || fileName == "..") return;
    searchFolder(folder.getFullPathName().toStdString(), fileName.toStdString(), depth, results);
}

SetLocation locateLiveSet(const juce::String& remembered, const LocatorPlaces& places) {
    SetLocation location;
    // Without a title function the title is "", which leaves the name empty and leads to the
    // fallback at the end.
    parseLiveWindowTitle(places.windowTitle ? places.windowTitle() : juce::String(), location);
    const bool rememberedFile = isExistingFile(remembered);

    if (location.name.isNotEmpty()) {
        if (location.unsaved) {
            // Returned before any lookup, with als empty, so an older file of the same name is not
            // taken for the unsaved set.
            location.how = "unsaved";
            return location;
        }
        const SetMatcher matches(location);
        // Tried before the logs, so that among several copies with the same name and project the
        // remembered one stays.
        if (isAbsolutePath(remembered) && matches(remembered)) {
            location.als = remembered;
            location.how = "remembered";
            return location;
        }
        for (const auto& path : findLoggedSets(places.abletonFolder))
            if (matches(path)) {
                location.als = path;
                location.how = "log";
                return location;
            }
        juce::StringArray results;
        for (const auto& root : getSetSearchRoots(places))
            findSetFiles(root, location.name + ".als", kSearchDepth, results);
        // The latest modified match wins; on equal times the one found first stays, and so the
        // order of the roots decides.
        juce::String best;
        for (const auto& path : results)
            if (matches(path) && (best.isEmpty() || isNewerFile(juce::File(path), juce::File(best)))) best = path;
        location.als = best;
        // Even when nothing is found, the name and project from the title are still returned.
        location.how = best.isEmpty() ? "unknown" : "search";
        return location;
    }

    location.how = "unknown";
    if (rememberedFile) {
        location.als = remembered;
        location.name = setNameOfPath(remembered);
        location.how = "remembered";
    } else if (const auto logged = findLoggedSets(places.abletonFolder); !logged.isEmpty()) {
        // The first entry is the set loaded last, according to the newest log that names an
        // existing one.
        location.als = logged[0];
        location.name = setNameOfPath(logged[0]);
        location.how = "log";
    }
    // A set found by its file is a saved one, title or not.
    if (location.als.isNotEmpty()) location.unsaved = false;
    return location;
}

}  // namespace orvelline
