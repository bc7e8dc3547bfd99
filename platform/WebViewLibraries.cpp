#include "platform/WebViewLibraries.h"

#include <dlfcn.h>

namespace orvelline::platform {

namespace {

bool loads(const char* soname) {
    void* handle = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

template <size_t N>
std::vector<std::string> missingOf(const WebViewLibrary (&set)[N]) {
    std::vector<std::string> missing;
    for (const auto& library : set)
        if (!loads(library.soname)) missing.emplace_back(library.package);
    return missing;
}

}  // namespace

std::vector<std::string> missingWebViewPackages() {
    auto missing = missingOf(kGtkLibraries);
    auto webkit = missingOf(kWebKitLibraries);
    if (!webkit.empty() && missingOf(kOlderWebKitLibraries).empty()) webkit.clear();
    missing.insert(missing.end(), webkit.begin(), webkit.end());
    return missing;
}

std::string missingWebViewMessage(const std::vector<std::string>& packages) {
    std::string list;
    for (size_t i = 0; i < packages.size(); ++i)
        list += (i == 0 ? "" : i + 1 == packages.size() ? " and " : ", ") + packages[i];
    return "Orvelline cannot show its display: the web view needs " +
           std::string(packages.size() == 1 ? "the package " : "the packages ") + list +
           ", which this system does not have. Install " + (packages.size() == 1 ? "it" : "them") +
           " (for example: sudo apt install " + [&] {
               std::string words;
               for (const auto& p : packages) words += (words.empty() ? "" : " ") + p;
               return words;
           }() + "), then open this window again.";
}

}  // namespace orvelline::platform
