/*
 * Stands between the page and a native function: a readable call passes straight through, while
 * one that arrived as raw text is parsed again, only to learn why it failed, and answered in the
 * function's own failure form.
 */
#include "editor/NativeFunctions.h"

#include "readings/JsonParse.h"

namespace orvelline {

namespace {

// The framework's parser refuses text nested deeper than this.
constexpr int kFrameworkJsonDepth = 512;

}  // namespace

juce::String unreadableCallMessage(const juce::Array<juce::var>& args) {
    juce::String reason = "it is not JSON";
    if (isUnreadableCall(args)) {
        const auto* block = args.getReference(0).getBinaryData();
        const auto text = juce::String::fromUTF8(static_cast<const char*>(block->getData()), static_cast<int>(block->getSize()));
        juce::var parsed;
        bool nul = false;
        const auto outcome = parseJson(text, parsed, kFrameworkJsonDepth, &nul);
        // Depth is tested first, so it wins when a NUL was seen as well; any other outcome keeps
        // the default reason.
        if (outcome == JsonParse::tooDeep)
            reason = "it is nested more than " + juce::String(kFrameworkJsonDepth) + " levels deep";
        else if (nul)
            reason = "it holds a NUL character";
    }
    return "Orvelline could not read what the page sent: " + reason + ".";
}

juce::WebBrowserComponent::NativeFunction answeringUnreadableCalls(const NativeFunctionEntry& entry,
                                                                   juce::WebBrowserComponent::NativeFunction fn) {
    // Copies the failure kind instead of referring to entry, so the returned function may outlive
    // it.
    return [failure = entry.failure, fn = std::move(fn)](const juce::Array<juce::var>& args,
                                                         juce::WebBrowserComponent::NativeFunctionCompletion completion) {
        if (!isUnreadableCall(args)) {
            fn(args, std::move(completion));
            return;
        }
        const auto message = unreadableCallMessage(args);
        if (failure == FailureReply::object) {
            auto* o = new juce::DynamicObject();
            o->setProperty("ok", false);
            o->setProperty("error", message);
            completion(juce::var(o));
        } else if (failure == FailureReply::text) {
            completion(message);
        } else {
            // The function really runs here, so whatever it does for an empty call takes effect;
            // it never sees the binary argument.
            fn({}, std::move(completion));
        }
    };
}

}  // namespace orvelline
