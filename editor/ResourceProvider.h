#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

// The page, its style sheet, scripts and images are compiled into the app as a
// table of named byte blocks (WebResources.h, made from the page's build).
// Every request under the web view's resource-provider root is answered from
// that table; nothing is read from disk and nothing from the network.
namespace orvelline {

// The mime type for a file name, chosen by its extension (the text after the
// last ".", or the whole name without one), compared lower-cased.
juce::String mimeTypeForFile(const juce::String& fileName);

// Answers a request for a path under the resource-provider root: only the
// path's last segment counts ("/assets/index.js" and "/index.js" are the same
// file), an empty one means "index.html", names match exactly and
// case-sensitively. A fresh copy of the bytes is handed back; an unknown name
// gets no resource.
std::optional<juce::WebBrowserComponent::Resource> provideResource(const juce::String& path);

}  // namespace orvelline
