// Part of the build's LV2 manifest writer, which loads the plug-in and opens
// its editor once to learn whether it can be resized. Without a display the
// editor's web-view child exits at once, and the next write to its pipe would
// end the writer with SIGPIPE before the manifest is written: the writer
// ignores that signal and the write simply fails.
#include <csignal>

namespace {
const bool brokenPipeIgnored = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();
}  // namespace
