#include "editor/ResourceProvider.h"

#include <WebResources.h>

#include <cstring>

namespace orvelline {

juce::String mimeTypeForFile(const juce::String& fileName) {
    const auto extension = fileName.fromLastOccurrenceOf(".", false, false).toLowerCase();
    static constexpr std::pair<const char*, const char*> types[] = {
        {"html", "text/html"},      {"js", "text/javascript"},  {"mjs", "text/javascript"},
        {"css", "text/css"},        {"json", "application/json"}, {"png", "image/png"},
        {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},     {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},    {"woff", "font/woff"},      {"woff2", "font/woff2"},
        {"map", "application/json"},
    };
    for (const auto& [ext, type] : types)
        if (extension == ext) return type;
    return "application/octet-stream";
}

std::optional<juce::WebBrowserComponent::Resource> provideResource(const juce::String& path) {
    auto name = path.fromLastOccurrenceOf("/", false, false);
    if (name.isEmpty()) name = "index.html";

    for (int i = 0; i < WebResources::namedResourceListSize; ++i) {
        const char* identifier = WebResources::namedResourceList[i];
        const char* fileName = WebResources::getNamedResourceOriginalFilename(identifier);
        if (fileName == nullptr || name != juce::String::fromUTF8(fileName)) continue;

        int size = 0;
        const char* data = WebResources::getNamedResource(identifier, size);
        if (data == nullptr || size <= 0) return std::nullopt;

        juce::WebBrowserComponent::Resource resource;
        resource.data.resize(static_cast<size_t>(size));
        std::memcpy(resource.data.data(), data, static_cast<size_t>(size));
        resource.mimeType = mimeTypeForFile(name);
        return resource;
    }
    return std::nullopt;
}

}  // namespace orvelline
