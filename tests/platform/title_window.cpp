// A tiny X client that shows one top-level window with a title, for the tests
// that read window titles (as another program's main window would be read).
//
// usage: title_window <title>
// It maps the window, prints "ready <window id>" and then follows commands,
// one a line on stdin, answering "ok" once the server has them:
//   title <text>     sets _NET_WM_NAME (UTF-8) and WM_NAME
//   wmname <text>    removes _NET_WM_NAME and sets only WM_NAME (Latin-1 as STRING)
//   hide | show      adds or removes _NET_WM_STATE_HIDDEN
//   unmap | map      unmaps or maps the window
//   clients <id>...  sets the root window's _NET_CLIENT_LIST (no ids: removes it)
//   quit
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

Display* display = nullptr;
Window window = 0;

Atom atom(const char* name) { return XInternAtom(display, name, False); }

void setTitle(const std::string& text) {
    XChangeProperty(display, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    XChangeProperty(display, window, XA_WM_NAME, atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

// UTF-8 with code points below 256 only, as Latin-1.
std::string toLatin1(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0xC0 && i + 1 < utf8.size()) {
            out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void waitFor(int type) {
    XEvent e;
    do XWindowEvent(display, window, StructureNotifyMask, &e);
    while (e.type != type);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: title_window <title>\n");
        return 2;
    }
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    window = XCreateSimpleWindow(display, root, 40, 40, 320, 200, 0, 0, 0x202040);
    XSelectInput(display, window, StructureNotifyMask);
    setTitle(argv[1]);
    XMapWindow(display, window);
    waitFor(MapNotify);
    std::cout << "ready " << window << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        std::string rest = line.size() > command.size() ? line.substr(command.size() + 1) : "";
        if (command == "title") {
            setTitle(rest);
        } else if (command == "wmname") {
            XDeleteProperty(display, window, atom("_NET_WM_NAME"));
            const auto latin = toLatin1(rest);
            XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(latin.data()), static_cast<int>(latin.size()));
        } else if (command == "hide" || command == "show") {
            if (command == "hide") {
                const Atom hidden = atom("_NET_WM_STATE_HIDDEN");
                XChangeProperty(display, window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&hidden), 1);
            } else {
                XDeleteProperty(display, window, atom("_NET_WM_STATE"));
            }
        } else if (command == "unmap") {
            XUnmapWindow(display, window);
            waitFor(UnmapNotify);
        } else if (command == "map") {
            XMapWindow(display, window);
            waitFor(MapNotify);
        } else if (command == "clients") {
            std::vector<unsigned long> ids;
            for (unsigned long id = 0; in >> id;) ids.push_back(id);
            if (ids.empty())
                XDeleteProperty(display, root, atom("_NET_CLIENT_LIST"));
            else
                XChangeProperty(display, root, atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(ids.data()), static_cast<int>(ids.size()));
        } else if (command == "quit") {
            break;
        } else {
            std::cout << "unknown " << command << std::endl;
            continue;
        }
        XSync(display, False);
        std::cout << "ok" << std::endl;
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}
