#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The titles of the X display's top-level windows (DISPLAY), for finding
// another program's main window by what its title says.
//
// Top-level windows: the window manager's client list (_NET_CLIENT_LIST on
// the root window) when it keeps one; else the root window's children, where
// a child without a WM_STATE (a window manager's frame) stands for the first
// window below it that has one.
// Visible: viewable (mapped, as are its ancestors) and not marked hidden
// (_NET_WM_STATE_HIDDEN, a minimised window).
// Title: _NET_WM_NAME (UTF-8), else WM_NAME, cut to 1023 characters.
//
// Each call opens a connection of its own and closes it again; a window that
// goes away while it is read is skipped, never an error that ends the program.
namespace orvelline::platform {

inline constexpr size_t kMaxTitleCharacters = 1023;

struct TopLevelWindow {
    unsigned long id = 0;
    bool visible = false;
    std::string title;  // UTF-8
};

// In the client list's order (or the stacking order, bottom first). Empty
// without an X display.
std::vector<TopLevelWindow> listTopLevelWindows();

// The title of the first visible top-level window whose title contains part
// (case counts); "" when there is none.
std::string findVisibleWindowTitle(std::string_view part);

// The text cut to at most maxCharacters characters of UTF-8 (at a character
// boundary).
std::string cutToCharacters(std::string text, size_t maxCharacters);

}  // namespace orvelline::platform
