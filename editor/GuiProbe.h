#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

// Support for the GUI tests. When the environment variable ORVELLINE_GUI_PROBE
// names a file, the editor writes what happens to its web view there (loads,
// navigation decisions, the reveal, its own end) and, once the page shows,
// runs a fixed check through the page: it reads what the page displays, moves
// the output gain from the page and back from the processor, and tries to
// navigate away. Without the variable every call here does nothing.
namespace orvelline::probe {

bool enabled();

// Appends "<milliseconds since start> <line>" to the probe file.
void note(const juce::String& line);

void editorCreated(juce::Component& editor, juce::WebBrowserComponent& browser, juce::AudioProcessor& processor);
void editorDestroyed(juce::Component& editor);

}  // namespace orvelline::probe
