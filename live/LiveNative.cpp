#include "live/LiveNative.h"

#include "editor/ViewNatives.h"

namespace orvelline::live {

namespace {

using EditorPointer = juce::Component::SafePointer<juce::Component>;

constexpr int kHelloTimeoutMs = 2500;
constexpr int kCommandTimeoutMs = 6000;
constexpr int kPortPingTimeoutMs = 1000;

juce::var emptyObject() { return emptyLiveObject(); }

// A folder the user typed counts only as a full path; anything else would be
// resolved against whatever the working directory happens to be.
bool isFullPath(const juce::String& text) { return text.startsWithChar('/'); }

// The chain of the connection test: hello, then the session, then the tracks.
void testStep(const std::shared_ptr<LiveBridge>& bridge, EditorPointer editor, LiveCompletion completion,
              juce::var hello, juce::var session, int helloMs, int step) {
    static const char* const types[] = {"hello", "get_session_info", "get_tracks"};
    const int timeout = step == 0 ? kHelloTimeoutMs : kCommandTimeoutMs;
    std::weak_ptr<LiveBridge> weak = bridge;
    bridge->send(types[step], emptyObject(),
                 [weak, editor, completion = std::move(completion), hello, session, helloMs,
                  step](const LiveBridge::Result& result) {
                     if (editor == nullptr) return;
                     if (!result.ok) {
                         completion(liveResultToVar(result));
                         return;
                     }
                     if (step == 2) {
                         auto* reply = new juce::DynamicObject();
                         reply->setProperty("ok", true);
                         reply->setProperty("rttMs", helloMs);
                         reply->setProperty("error", juce::String());
                         reply->setProperty("hello", hello);
                         reply->setProperty("session", session);
                         reply->setProperty("tracks", result.result);
                         completion(juce::var(reply));
                         return;
                     }
                     auto shared = weak.lock();
                     if (shared == nullptr) {
                         completion(liveResultToVar({false, {}, "Bridge closed", 0}));
                         return;
                     }
                     testStep(shared, editor, completion, step == 0 ? result.result : hello,
                              step == 1 ? result.result : session, step == 0 ? result.ms : helloMs, step + 1);
                 },
                 timeout);
}

juce::var statusWithInstall(const LiveBridge& bridge, bool ok, const juce::String& error) {
    auto status = bridge.getStatus();
    if (auto* object = status.getDynamicObject()) {
        object->setProperty("installOk", ok);
        object->setProperty("installError", error);
    }
    return status;
}

}  // namespace

juce::var liveResultToVar(const LiveBridge::Result& result) {
    auto* reply = new juce::DynamicObject();
    reply->setProperty("ok", result.ok);
    reply->setProperty("rttMs", result.ms);
    reply->setProperty("error", result.error);
    reply->setProperty("result", result.result);
    return juce::var(reply);
}

void liveErrorReply(const LiveCompletion& completion, const juce::String& error) {
    auto* reply = new juce::DynamicObject();
    reply->setProperty("ok", false);
    reply->setProperty("error", error);
    completion(juce::var(reply));
}

void handleLive(const juce::Array<juce::var>& args, LiveCompletion completion, juce::Component* editorComponent,
                const std::shared_ptr<LiveBridge>& bridge, const LiveFeatures& features) {
    const juce::var request = !args.isEmpty() && args[0].isObject() ? args[0] : emptyObject();
    const auto action = request["action"].toString();
    const EditorPointer editor(editorComponent);

    if (action == "status") {
        completion(bridge->getStatus());
    } else if (action == "ping") {
        std::weak_ptr<LiveBridge> weak = bridge;
        bridge->send("hello", emptyObject(),
                     [weak, editor, completion = std::move(completion)](const LiveBridge::Result& result) {
                         if (editor == nullptr) return;
                         // A bridge that has shut down can only say so.
                         if (auto shared = weak.lock()) completion(shared->getStatus());
                         else completion(liveResultToVar(result));
                     },
                     kHelloTimeoutMs);
    } else if (action == "install") {
        if (request.hasProperty("dir")) {
            const auto dir = request["dir"].toString().trim();
            if (dir.isNotEmpty() && !isFullPath(dir)) {
                completion(statusWithInstall(
                    *bridge, false, "The Remote Scripts folder needs a full path (one that starts with /): " + dir));
                return;
            }
            bridge->setScriptDir(dir.isEmpty() ? juce::File() : juce::File(dir));
            bridge->saveSettings();
        }
        juce::String error;
        const bool ok = bridge->installScript(error);
        completion(statusWithInstall(*bridge, ok, ok ? juce::String() : error));
    } else if (action == "setPort") {
        bridge->setPort(static_cast<int>(orvelline::clampedNumber(request["port"], 1024.0, 65535.0)));
        bridge->saveSettings();
        bridge->send("ping", emptyObject(), nullptr, kPortPingTimeoutMs);
        completion(bridge->getStatus());
    } else if (action == "test") {
        testStep(bridge, editor, std::move(completion), {}, {}, 0, 0);
    } else if (action == "findTrack") {
        if (editor != nullptr) features.trackMatch.find(std::move(completion));
    } else if (action == "experiment") {
        if (editor != nullptr) features.experiment.start(request, std::move(completion));
    } else if (action == "experimentResolve") {
        if (editor != nullptr) features.experiment.resolve(static_cast<bool>(request["keep"]), std::move(completion));
    } else if (action == "experimentStatus") {
        if (editor != nullptr) completion(features.experiment.makeExperimentStatus());
    } else if (action == "command") {
        bridge->send(request["type"].toString(), request["params"],
                     [editor, completion = std::move(completion)](const LiveBridge::Result& result) {
                         if (editor != nullptr) completion(liveResultToVar(result));
                     },
                     kCommandTimeoutMs);
    } else {
        completion("Unknown action: " + action);
    }
}

juce::WebBrowserComponent::NativeFunction makeLiveFunction(juce::Component* editor, LiveFeatures features,
                                                           std::shared_ptr<LiveBridge> bridge) {
    const EditorPointer pointer(editor);
    return [pointer, features, bridge = std::move(bridge)](
               const juce::Array<juce::var>& args, juce::WebBrowserComponent::NativeFunctionCompletion completion) {
        handleLive(args, std::move(completion), pointer.getComponent(), bridge, features);
    };
}

}  // namespace orvelline::live
