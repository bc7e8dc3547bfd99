/*
 * Reads or replaces one text property of the given state tree; a request that is no object, or
 * whose action is not "set", changes nothing.
 */
#include "assistant/ChatNative.h"

#include "processor/PluginProcessor.h"
#include "readings/ProductFiles.h"

namespace orvelline {

juce::var handleChat(const juce::var& argument, juce::ValueTree& state, const std::function<void()>& stateChanged) {
    const juce::Identifier key(StateKeys::assistantChat);
    const auto action = argument.isObject() ? textOf(argument.getProperty("action", {})) : juce::String();
    if (action != "set") return state.getProperty(key).toString();
    const auto text = textOf(argument.getProperty("text", {}));
    if (text != state.getProperty(key).toString()) {
        // No undo manager is passed, so this change is not undoable.
        state.setProperty(key, text, nullptr);
        if (stateChanged) stateChanged();
    }
    return true;
}

}  // namespace orvelline
