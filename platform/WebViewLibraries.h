#pragma once

#include <string>
#include <vector>

// The run-time libraries the editor's web view loads (by their sonames, as
// the framework does), each with the Debian package that brings it.
namespace orvelline::platform {

struct WebViewLibrary {
    const char* soname;
    const char* package;
};

// GTK and GLib, and one of the two WebKitGTK sets (4.1 with libsoup 3, or
// 4.0 with libsoup 2.4); the framework tries the sets in this order.
inline constexpr WebViewLibrary kGtkLibraries[] = {{"libgtk-3.so.0", "libgtk-3-0"},
                                                    {"libglib-2.0.so.0", "libglib2.0-0"}};
inline constexpr WebViewLibrary kWebKitLibraries[] = {{"libwebkit2gtk-4.1.so.0", "libwebkit2gtk-4.1-0"},
                                                       {"libjavascriptcoregtk-4.1.so.0", "libjavascriptcoregtk-4.1-0"},
                                                       {"libsoup-3.0.so.0", "libsoup-3.0-0"}};
inline constexpr WebViewLibrary kOlderWebKitLibraries[] = {{"libwebkit2gtk-4.0.so.37", "libwebkit2gtk-4.0-37"},
                                                            {"libjavascriptcoregtk-4.0.so.18", "libjavascriptcoregtk-4.0-18"},
                                                            {"libsoup-2.4.so.1", "libsoup2.4-1"}};

// The packages to install before a web view can be made here (empty when
// every library loads): those of the missing GTK libraries, and those of the
// newer WebKitGTK set when neither set loads whole.
std::vector<std::string> missingWebViewPackages();

// The sentence the editor shows in place of its page when packages are missing.
std::string missingWebViewMessage(const std::vector<std::string>& packages);

}  // namespace orvelline::platform
