// Process-level care for the web view, done before main() runs.
//
// The web view runs in a child copy of this program (started with
// "--juce-gtkwebkitfork-child"). If the parent dies without closing the view
// (a crash, a kill), that child would be left behind spinning on its closed
// pipe: the child asks the kernel to end it when its parent goes.
//
// The parent loads the WebKit and GTK libraries to check that a web view can be
// made, and the framework unloads them again at exit while threads those
// libraries started may still run, which crashes now and then on the way out.
// The parent pins them instead, so an unload never unmaps their code.
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/WebViewLibraries.h"

namespace {

bool isWebViewChild() {
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (f == nullptr) return false;
    char args[4096];
    const size_t n = std::fread(args, 1, sizeof(args) - 1, f);
    std::fclose(f);
    args[n] = '\0';
    for (size_t i = 0; i < n; i += std::strlen(args + i) + 1)
        if (std::strcmp(args + i, "--juce-gtkwebkitfork-child") == 0) return true;
    return false;
}

bool installGuard() {
    if (!isWebViewChild()) {
        // Not there (no web view on this machine): nothing to pin, nothing lost.
        for (const auto& lib : orvelline::platform::kWebKitLibraries) dlopen(lib.soname, RTLD_LAZY | RTLD_NODELETE);
        for (const auto& lib : orvelline::platform::kGtkLibraries) dlopen(lib.soname, RTLD_LAZY | RTLD_NODELETE);
        return false;
    }
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (parent == 1 || getppid() != parent) _exit(0);  // the parent is already gone
    return true;
}

}  // namespace

// Referenced from the link line so that every program linking the app's code keeps it.
extern "C" const bool orvelline_web_child_guard = installGuard();
