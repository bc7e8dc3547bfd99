#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// The native function "vornChat": the assistant's chat record kept in the
// processor state (assistantChat), so that it travels with the Live set.
//   {action: "set", text}: stores the text when it differs from the stored
//     one and then tells the host, once, that the plug-in's state (not a
//     parameter) changed; answers true.
//   anything else ("get"): the stored text, "" when there is none.
namespace orvelline {

juce::var handleChat(const juce::var& argument, juce::ValueTree& state, const std::function<void()>& stateChanged);

}  // namespace orvelline
