#pragma once

#include <juce_core/juce_core.h>

// The assistant's settings: which provider, the user's keys for the two web
// providers and the models, in one file per user that all of the maker's
// products share (global/assistant.json), with the keys sealed at rest
// (platform/KeyProtection). The native function "orvellineSettings" reads and
// changes it.
namespace orvelline {

// The application-data folder (~/.config) / "VornLabs" / "global", made with
// mode 0700 when missing (a failure to make it shows at the next write).
juce::File getGlobalFolder();

// global/assistant.json, the companion's settings file (VornLabs/Tallisk/
// settings.json) and the product's own older one (VornLabs/Orvelline/
// settings.json). The older two are read once, to take the settings over,
// and never changed.
juce::File getAssistantSettingsFile();
juce::File getCompanionSettingsFile();
juce::File getProductSettingsFile();

// One call of "orvellineSettings": reads assistant.json (taking the settings
// over from the older files when it holds no object), applies a
// {action: "set", ...} argument and writes the file when anything changed or
// a plain key was found. Reply, in this order: apiKey, model, provider,
// openaiKey, openaiModel, keyFrom (""), path; then keyError when a stored key
// cannot be opened here (that key reads "" and stays in the file as it is),
// and error ("Could not write <path>: <reason>") when the write failed.
juce::var handleAssistantSettings(const juce::var& argument, const juce::File& productSettingsFile);

// The native function's body: args[0] (void when missing) and the product's
// own settings file.
juce::var handleSettings(const juce::Array<juce::var>& args);

}  // namespace orvelline
