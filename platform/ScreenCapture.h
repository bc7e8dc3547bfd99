#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvelline::platform {

// What the screen shows over a top-level X11 window (its handle as the
// framework's peer gives it), clipped to the screen, as an opaque ARGB image.
// Reading the screen rather than the window includes content that other
// processes draw into it (the web view). A null image when there is no X
// display, the window is not mapped or nothing could be read.
juce::Image captureWindowFromScreen(void* nativeWindow);

}  // namespace orvelline::platform
