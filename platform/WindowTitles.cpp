#include "platform/WindowTitles.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace orvelline::platform {

namespace {

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// One connection with the error handler of this layer: a window that went
// away between two questions must not end the program through Xlib's default
// handler. The previous handler is back once every answer is in.
struct Connection {
    Connection() : display(XOpenDisplay(nullptr)) {
        if (display != nullptr) previous = XSetErrorHandler(ignoreErrors);
    }
    ~Connection() {
        if (display == nullptr) return;
        XSync(display, False);
        XSetErrorHandler(previous);
        XCloseDisplay(display);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Atom atom(const char* name) const { return XInternAtom(display, name, True); }

    Display* display;
    XErrorHandler previous = nullptr;
};

// A window property's items, freed with the object.
struct Property {
    ~Property() {
        if (data != nullptr) XFree(data);
    }
    // At most units 32-bit units of the property (the whole of any list we
    // read; a title's first 4096 bytes, enough for 1023 characters).
    bool read(Display* d, Window w, Atom name, Atom type, long units = 1L << 20) {
        if (name == None) return false;
        int format = 0;
        unsigned long after = 0;
        if (XGetWindowProperty(d, w, name, 0, units, False, type, &actualType, &format, &count, &after, &data) !=
            Success)
            return false;
        itemBits = format;
        return data != nullptr && actualType != None;
    }
    Atom actualType = None;
    int itemBits = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
};

std::string latin1ToUtf8(const unsigned char* text, unsigned long n) {
    std::string out;
    out.reserve(n);
    for (unsigned long i = 0; i < n; ++i) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// _NET_WM_NAME, else WM_NAME (Latin-1 as STRING, else through Xlib's
// conversion), as UTF-8.
std::string windowTitle(const Connection& c, Window w) {
    constexpr long titleUnits = 1024;
    const Atom utf8 = c.atom("UTF8_STRING");
    if (utf8 != None) {
        Property name;
        if (name.read(c.display, w, c.atom("_NET_WM_NAME"), utf8, titleUnits) && name.actualType == utf8 &&
            name.itemBits == 8)
            return std::string(reinterpret_cast<const char*>(name.data), name.count);
    }
    Property name;
    if (!name.read(c.display, w, XA_WM_NAME, AnyPropertyType, titleUnits) || name.itemBits != 8) return {};
    if (name.actualType == XA_STRING) return latin1ToUtf8(name.data, name.count);
    if (utf8 != None && name.actualType == utf8) return std::string(reinterpret_cast<const char*>(name.data), name.count);
    XTextProperty text{name.data, name.actualType, name.itemBits, name.count};
    std::string title;
    char** list = nullptr;
    int n = 0;
    if (Xutf8TextPropertyToTextList(c.display, &text, &list, &n) >= Success && list != nullptr) {
        for (int i = 0; i < n; ++i) title += list[i];
        XFreeStringList(list);
    }
    return title;
}

bool hasProperty(const Connection& c, Window w, Atom name) {
    Property p;
    return p.read(c.display, w, name, AnyPropertyType, 1);
}

// The window itself when it has a WM_STATE, else the first window below it
// that has one (depth first), else none.
Window clientOf(const Connection& c, Window w, Atom wmState, int depth) {
    if (hasProperty(c, w, wmState)) return w;
    if (depth <= 0) return None;
    Window root = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(c.display, w, &root, &parent, &children, &n) == 0) return None;
    Window found = None;
    for (unsigned int i = 0; i < n && found == None; ++i) found = clientOf(c, children[i], wmState, depth - 1);
    if (children != nullptr) XFree(children);
    return found;
}

bool isHidden(const Connection& c, Window w) {
    const Atom hidden = c.atom("_NET_WM_STATE_HIDDEN");
    if (hidden == None) return false;
    Property state;
    if (!state.read(c.display, w, c.atom("_NET_WM_STATE"), XA_ATOM) || state.itemBits != 32) return false;
    const auto* atoms = reinterpret_cast<const unsigned long*>(state.data);  // format 32 comes as longs
    for (unsigned long i = 0; i < state.count; ++i)
        if (atoms[i] == hidden) return true;
    return false;
}

bool isViewable(const Connection& c, Window w) {
    XWindowAttributes attrs{};
    return XGetWindowAttributes(c.display, w, &attrs) != 0 && attrs.map_state == IsViewable;
}

}  // namespace

std::string cutToCharacters(std::string text, size_t maxCharacters) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Every byte that does not continue a character starts one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == maxCharacters) {
            text.resize(i);
            break;
        }
    }
    return text;
}

std::vector<TopLevelWindow> listTopLevelWindows() {
    std::vector<TopLevelWindow> windows;
    Connection c;
    if (c.display == nullptr) return windows;
    const Window root = DefaultRootWindow(c.display);

    Property clients;
    if (clients.read(c.display, root, c.atom("_NET_CLIENT_LIST"), XA_WINDOW) && clients.itemBits == 32 &&
        clients.count > 0) {
        const auto* ids = reinterpret_cast<const unsigned long*>(clients.data);
        for (unsigned long i = 0; i < clients.count; ++i) {
            const Window w = ids[i];
            windows.push_back({w, isViewable(c, w) && !isHidden(c, w), cutToCharacters(windowTitle(c, w), kMaxTitleCharacters)});
        }
        return windows;
    }

    Window rootBack = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(c.display, root, &rootBack, &parent, &children, &n) == 0) return windows;
    const Atom wmState = c.atom("WM_STATE");
    for (unsigned int i = 0; i < n; ++i) {
        const Window top = children[i];
        // Without a window manager nothing has a WM_STATE: the child itself.
        Window client = wmState == None ? None : clientOf(c, top, wmState, 3);
        if (client == None) client = top;
        windows.push_back({client, isViewable(c, top) && isViewable(c, client) && !isHidden(c, client),
                           cutToCharacters(windowTitle(c, client), kMaxTitleCharacters)});
    }
    if (children != nullptr) XFree(children);
    return windows;
}

std::string findVisibleWindowTitle(std::string_view part) {
    for (auto& w : listTopLevelWindows())
        if (w.visible && w.title.find(part) != std::string::npos) return std::move(w.title);
    return {};
}

}  // namespace orvelline::platform
