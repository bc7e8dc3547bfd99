// The window-title layer against real windows on a virtual X display (run by
// with-xvfb.sh): title_window, a tiny client of our own, shows a window titled
// like Live's main window and changes it on command; a frame with a client
// window inside stands for a window manager's reparenting.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/WindowTitles.h"

// These tests start real X clients and check which titles the window-title functions under test
// report for them. A helper class launches a separate client process, sends it one command at a
// time and waits for each answer, so a change has reached the X server before the test looks at
// it. Other tests draw their own windows or point DISPLAY at no server. All of them share one
// display and its root window, so what a test sets on the root must be removed again before the
// next one runs.
extern char** environ;

namespace {

using orvelline::platform::findVisibleWindowTitle;
using orvelline::platform::listTopLevelWindows;

const std::string client = ORVELLINE_TITLE_WINDOW;

// One title_window process, driven through its stdin and stdout.
class TitleWindow {
public:
    // Starts the helper with two pipes as its stdin and stdout, then blocks until it reports its
    // window. Any failure on the way leaves id at 0, which is why the tests assert on id before
    // they send a command.
    explicit TitleWindow(const std::string& title) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child must not keep the parent's ends. With its own copy of the write end of its
        // stdin, it would never see end of file there.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = client, text = title;
        char* argv[] = {program.data(), text.data(), nullptr};
        if (posix_spawn(&pid, client.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        commands = ::fdopen(in[1], "w");
        answers = ::fdopen(out[0], "r");
        const auto ready = readLine();
        if (ready.rfind("ready ", 0) == 0) id = std::stoul(ready.substr(6));
    }
    // The helper waits on stdin, so it has to be told to quit before waitpid, which would
    // otherwise block. Reaping it here also means that its window is gone before the next test
    // searches the display.
    ~TitleWindow() {
        if (commands != nullptr) {
            std::fputs("quit\n", commands);
            std::fclose(commands);
        }
        if (answers != nullptr) std::fclose(answers);
        if (pid > 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    TitleWindow(const TitleWindow&) = delete;
    TitleWindow& operator=(const TitleWindow&) = delete;

    // Sends one command and waits until the server has it.
    std::string command(const std::string& line) {
        std::fputs((line + "\n").c_str(), commands);
        // Writes to a pipe are buffered by stdio. Without the flush the helper would not see the
        // line, and the read below would wait forever.
        std::fflush(commands);
        return readLine();
    }

    unsigned long id = 0;

private:
    std::string readLine() {
        char buffer[256];
        if (answers == nullptr || std::fgets(buffer, sizeof buffer, answers) == nullptr) return {};
        std::string s = buffer;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        return s;
    }

    pid_t pid = -1;
    FILE* commands = nullptr;
    FILE* answers = nullptr;
};

const std::string liveTitle = "Song A* [Song A Project] - Ableton Live 12 Suite";

// Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. For
// "\xc3\xa9" the first byte counts and 0xA9 does not, so the result is 1.
size_t characters(const std::string& utf8) {
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

TEST(WindowTitles, LiveWindowReadAlsoAfterItsTitleChanges) {
    ASSERT_NE(::getenv("DISPLAY"), nullptr);
    TitleWindow other("Some editor");
    TitleWindow live(liveTitle);
    ASSERT_NE(live.id, 0u);
    EXPECT_EQ(findVisibleWindowTitle("Ableton Live"), liveTitle);
    EXPECT_EQ(live.command("title Untitled - Ableton Live 12"), "ok");
    EXPECT_EQ(findVisibleWindowTitle("Ableton Live"), "Untitled - Ableton Live 12");
    // Case counts.
    EXPECT_EQ(findVisibleWindowTitle("ableton live"), "");
}

TEST(WindowTitles, HiddenAndUnmappedWindowsDoNotCount) {
    TitleWindow live(liveTitle);
    ASSERT_NE(live.id, 0u);
    live.command("hide");
    EXPECT_EQ(findVisibleWindowTitle("Ableton Live"), "");
    live.command("show");
    EXPECT_EQ(findVisibleWindowTitle("Ableton Live"), liveTitle);
    live.command("unmap");
    EXPECT_EQ(findVisibleWindowTitle("Ableton Live"), "");
    bool listed = false;
    for (const auto& w : listTopLevelWindows())
        if (w.id == live.id) listed = !w.visible && w.title == liveTitle;
    EXPECT_TRUE(listed) << "an unmapped window is listed, not visible";
    live.command("map");
    EXPECT_EQ(findVisibleWindowTitle("Ableton Live"), liveTitle);
}

TEST(WindowTitles, WmNameWhenThereIsNoNetWmNameAndTitlesCutTo1023Characters) {
    TitleWindow live("x");
    ASSERT_NE(live.id, 0u);
    // The helper stores this as Latin-1 of type STRING, where é is the single byte 0xE9. Getting
    // the two-byte form back shows that the title is converted to UTF-8.
    live.command("wmname Caf\xc3\xa9 [Caf\xc3\xa9 Project] - Ableton Live 11");
    EXPECT_EQ(findVisibleWindowTitle("Ableton Live"), "Caf\xc3\xa9 [Caf\xc3\xa9 Project] - Ableton Live 11");

    std::string longTitle;
    for (int i = 0; i < 1500; ++i) longTitle += "\xc3\xa9";  // é, two bytes each
    live.command("title " + longTitle + " - Ableton Live 12");
    std::string seen;
    for (const auto& w : listTopLevelWindows())
        if (w.id == live.id) seen = w.title;
    EXPECT_EQ(characters(seen), 1023u);
    // The cut counts characters, not bytes: 1023 characters of two bytes each keep 2046 of the
    // 3000 bytes of é.
    EXPECT_EQ(seen, longTitle.substr(0, 2 * 1023));
    EXPECT_EQ(findVisibleWindowTitle("Ableton Live"), "") << "the marker lies beyond the cut";
}

TEST(WindowTitles, TheWindowManagersClientListWhenThereIsOne) {
    TitleWindow first("First - Ableton Live 12");
    TitleWindow second("Second - Ableton Live 12");
    ASSERT_NE(second.id, 0u);
    // The list belongs to the root window, so either helper can set it. While it exists, only the
    // windows in it are considered, and the first match in list order wins.
    second.command("clients " + std::to_string(second.id));
    EXPECT_EQ(findVisibleWindowTitle("Ableton Live"), "Second - Ableton Live 12");
    EXPECT_EQ(listTopLevelWindows().size(), 1u);
    second.command("clients " + std::to_string(first.id) + " " + std::to_string(second.id));
    EXPECT_EQ(findVisibleWindowTitle("Ableton Live"), "First - Ableton Live 12");
    // Without ids the property is deleted. This tests the fallback and also keeps a stale list
    // from hiding the windows of later tests.
    second.command("clients");
    EXPECT_GE(listTopLevelWindows().size(), 2u) << "the window tree again";
}

TEST(WindowTitles, AFrameStandsForTheClientWindowInsideIt) {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_NE(display, nullptr);
    Display* d = display.get();
    const Window frame = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 300, 200, 0, 0, 0);
    const Window inner = XCreateSimpleWindow(d, frame, 0, 20, 300, 180, 0, 0, 0);
    const std::string title = "Framed [Framed Project] - Ableton Live 12";
    // The frame has no title of its own, so a match can only come from the window inside it.
    XStoreName(d, frame, "");
    XChangeProperty(d, inner, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    // Xlib takes format 32 data as an array of long, even where long has 64 bits.
    const long state[2] = {1, 0};  // NormalState, no icon
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    XChangeProperty(d, inner, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(state), 2);
    XMapWindow(d, inner);
    XMapWindow(d, frame);
    XSync(d, False);
    EXPECT_EQ(findVisibleWindowTitle("Framed"), title);
    // The inner window stays mapped here; only its parent goes away.
    XUnmapWindow(d, frame);
    XSync(d, False);
    EXPECT_EQ(findVisibleWindowTitle("Framed"), "") << "the frame's own state decides";
    XDestroyWindow(d, frame);
    XSync(d, False);
}

TEST(WindowTitles, NoDisplayNoWindows) {
    // The value is copied into a string because setenv may invalidate the pointer that getenv
    // returned.
    const std::string saved = ::getenv("DISPLAY") != nullptr ? ::getenv("DISPLAY") : "";
    ::setenv("DISPLAY", ":1999999", 1);
    EXPECT_TRUE(listTopLevelWindows().empty());
    EXPECT_EQ(findVisibleWindowTitle("Ableton Live"), "");
    ::setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
