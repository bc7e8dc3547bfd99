#include "live/Experiment.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace orvelline::live {

namespace {

constexpr const char* kPolarityLeft = "polarity.left";
constexpr const char* kPolarityRight = "polarity.right";

// A float as the number it was typed as (96.4, not 96.40000152587891).
double asTyped(float value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof(text) - 1, value);
    if (written.ec != std::errc()) return static_cast<double>(value);
    *written.ptr = '\0';
    return std::strtod(text, nullptr);
}

juce::var bandsVar(const float (&bands)[3]) {
    juce::Array<juce::var> values;
    for (float v : bands) values.add(static_cast<double>(v));
    return values;
}

juce::var setParameterParams(int track, int device, int parameter, double value) {
    auto* params = new juce::DynamicObject();
    params->setProperty("track_index", track);
    params->setProperty("device_index", device);
    params->setProperty("parameter", parameter);
    params->setProperty("value", value);
    return juce::var(params);
}

juce::String wholeHz(float hz) { return juce::String(juce::roundToInt(hz)); }

}  // namespace

const char* Experiment::phaseName(int phase) {
    static const char* const names[] = {"idle", "baseline", "applying", "settling", "measuring", "done"};
    return phase >= 0 && phase <= done ? names[phase] : "idle";
}

Experiment::Experiment(Host h) : host(std::move(h)) {}

template <typename F>
LiveBridge::Callback Experiment::whileApplying(F&& body) {
    return [weak = alive.weak(), this, id = run, body = std::forward<F>(body)](const LiveBridge::Result& reply) {
        if (weak.expired() || id != run || state.phase != applying) return;
        body(reply);
    };
}

juce::var Experiment::makeExperimentStatus() const {
    auto* status = new juce::DynamicObject();
    status->setProperty("phase", juce::String(phaseName(state.phase)));
    status->setProperty("ok", state.ok);
    status->setProperty("kind", state.kind);
    status->setProperty("hz", asTyped(state.hz));
    status->setProperty("before", state.before);
    status->setProperty("after", state.after);
    status->setProperty("delta", state.after - state.before);
    status->setProperty("beforeBands", bandsVar(state.beforeBands));
    status->setProperty("afterBands", bandsVar(state.afterBands));
    status->setProperty("detail", state.detail);
    status->setProperty("error", state.error);
    return juce::var(status);
}

void Experiment::start(const juce::var& request, LiveCompletion completion) {
    if (isRunning()) {
        completion(makeExperimentStatus());
        return;
    }
    const VornMeters meters = host.readMeters ? host.readMeters() : VornMeters{};
    // A finished run that was never resolved is dropped with its change kept.
    state = ExperimentState{};
    ++run;
    if (!(meters.refActive >= 0.5f)) {
        state.error = "Pick a reference first: the experiment measures this track against it.";
        completion(makeExperimentStatus());
        return;
    }
    state.kind = request["kind"].toString();
    const double hz = request["hz"];
    state.hz = std::isfinite(hz) ? static_cast<float>(hz) : 0.0f;
    state.phase = baseline;
    state.phaseStartMs = host.now();
    state.completion = std::move(completion);
}

void Experiment::resolve(bool keep, LiveCompletion completion) {
    const bool wasDone = state.phase == done;
    const bool wasRunning = isRunning();
    state.phase = idle;
    if (wasRunning) {
        // The run stops here: its own call is answered now, once, with the
        // idle status; replies still on their way are ignored.
        auto pending = std::move(state.completion);
        state.completion = nullptr;
        if (pending) pending(makeExperimentStatus());
    }
    const bool changed = state.flipped || state.writesSent > 0;
    if ((wasDone || wasRunning) && !keep && changed) {
        experimentPutBack([this, weak = alive.weak(), completion = std::move(completion)] {
            if (!weak.expired()) completion(makeExperimentStatus());
        });
        return;
    }
    completion(makeExperimentStatus());
}

void Experiment::addSums(const VornMeters& meters) {
    state.sums[0] += meters.refLowSum;
    for (int k = 0; k < 3; ++k) state.sums[k + 1] += meters.refLowBandSum[k];
    state.count += 1;
}

void Experiment::clearSums() {
    for (auto& s : state.sums) s = 0.0;
    state.count = 0;
}

void Experiment::experimentTick(const VornMeters& meters) {
    const juce::uint32 t = host.now();
    const juce::uint32 elapsed = t - state.phaseStartMs;
    switch (state.phase) {
        case baseline:
            addSums(meters);
            if (elapsed >= kBaselineMs) {
                const double n = std::max(state.count, 1);
                state.before = state.sums[0] / n;
                for (int k = 0; k < 3; ++k) state.beforeBands[k] = static_cast<float>(state.sums[k + 1] / n);
                clearSums();
                state.phase = applying;
                state.phaseStartMs = t;
                experimentApply();
            }
            break;
        case applying:
            if (elapsed > kApplyLimitMs) experimentFinish(false, "Live did not apply the change in time.");
            break;
        case settling:
            if (elapsed >= kSettleMs) {
                state.phase = measuring;
                state.phaseStartMs = t;
                clearSums();
            }
            break;
        case measuring:
            addSums(meters);
            if (elapsed >= kMeasureMs) {
                const double n = std::max(state.count, 1);
                state.after = state.sums[0] / n;
                for (int k = 0; k < 3; ++k) state.afterBands[k] = static_cast<float>(state.sums[k + 1] / n);
                clearSums();
                experimentFinish(true, {});
            }
            break;
        default:
            break;
    }
}

void Experiment::setPolarity(float left, float right) {
    auto* l = host.parameter ? host.parameter(kPolarityLeft) : nullptr;
    auto* r = host.parameter ? host.parameter(kPolarityRight) : nullptr;
    if (l == nullptr || r == nullptr) return;
    for (auto [p, value] : {std::pair{l, left}, std::pair{r, right}}) {
        p->beginChangeGesture();
        p->setValueNotifyingHost(value);
        p->endChangeGesture();
    }
}

void Experiment::experimentApply() {
    if (state.kind == "polarity") {
        auto* l = host.parameter ? host.parameter(kPolarityLeft) : nullptr;
        auto* r = host.parameter ? host.parameter(kPolarityRight) : nullptr;
        if (l == nullptr || r == nullptr) {
            experimentFinish(false, "Polarity parameters missing.");
            return;
        }
        state.polarityLeftOld = l->getValue();
        state.polarityRightOld = r->getValue();
        setPolarity(state.polarityLeftOld > 0.5f ? 0.0f : 1.0f, state.polarityRightOld > 0.5f ? 0.0f : 1.0f);
        state.flipped = true;
        state.detail = "Polarity flipped on this instance.";
        state.phase = settling;
        state.phaseStartMs = host.now();
    } else if (state.kind == "cut") {
        experimentApplyCut();
    } else {
        experimentFinish(false, "Unknown experiment: " + state.kind);
    }
}

void Experiment::experimentApplyCut() {
    const juce::String name = host.instanceName ? host.instanceName() : juce::String();
    host.send("get_tracks", emptyLiveObject(),
              whileApplying([this, name](const LiveBridge::Result& reply) { cutOnTracks(reply, name); }),
              kTracksTimeoutMs);
}

void Experiment::cutOnTracks(const LiveBridge::Result& reply, const juce::String& name) {
    if (!reply.ok) {
        experimentFinish(false, reply.error);
        return;
    }
    int trackIndex = -2, selfIndex = -1, eqIndex = -1;
    if (const auto* tracks = reply.result["tracks"].getArray())
        for (const auto& track : *tracks)
            findCutTarget(track, static_cast<int>(track["index"]), name, trackIndex, selfIndex, eqIndex);
    findCutTarget(reply.result["master"], -1, name, trackIndex, selfIndex, eqIndex);
    if (trackIndex == -2) {
        experimentFinish(false, "No Live track is called \"" + name +
                                    "\". Name this instance after its track first (Live pill, Find my track).");
        return;
    }
    state.trackIndex = trackIndex;
    if (eqIndex < 0) {
        auto* params = new juce::DynamicObject();
        params->setProperty("track_index", trackIndex);
        params->setProperty("name", "EQ Eight");
        params->setProperty("before_device_index", selfIndex);
        host.send("load_device", juce::var(params),
                  whileApplying([this, name, selfIndex](const LiveBridge::Result& r) {
                      cutOnEqLoaded(r, name, selfIndex);
                  }),
                  kLoadTimeoutMs);
        return;
    }
    state.detail = "Band 8 of the EQ Eight on " + name + ": bell, -4 dB at " + wholeHz(state.hz) + " Hz.";
    cutRequestBandParameters(trackIndex, eqIndex);
}

void Experiment::findCutTarget(const juce::var& track, int index, const juce::String& name, int& trackIndex,
                               int& selfIndex, int& eqIndex) const {
    if (!track.isObject() || track["name"].toString() != name) return;
    // A later track of the same name replaces an earlier one, devices and all.
    trackIndex = index;
    selfIndex = -1;
    eqIndex = -1;
    const auto* devices = track["devices"].getArray();
    if (devices == nullptr) return;
    for (const auto& device : *devices) {
        const int c = device["index"];
        if (device["orvelline"].isBool() && static_cast<bool>(device["orvelline"]) && selfIndex < 0) selfIndex = c;
        if (device["name"].toString() == "EQ Eight" && eqIndex < 0 && (selfIndex < 0 || c < selfIndex)) eqIndex = c;
    }
}

void Experiment::cutOnEqLoaded(const LiveBridge::Result& reply, const juce::String& name, int selfIndex) {
    if (!reply.ok) {
        experimentFinish(false, reply.error);
        return;
    }
    const int d = reply.result.hasProperty("device_index") ? static_cast<int>(reply.result["device_index"]) : -1;
    if (d < 0) {
        experimentFinish(false, "Live did not load an EQ Eight.");
        return;
    }
    if (selfIndex >= 0 && selfIndex < d) {
        experimentFinish(false,
                         "The new EQ Eight landed after Orvelline, so this instance cannot hear it. Drag Orvelline "
                         "to the end of the chain and try again.");
        return;
    }
    state.eqAdded = true;
    state.detail = "Added an EQ Eight before Orvelline on " + name + "; band 8: bell, -4 dB at " + wholeHz(state.hz) +
                   " Hz.";
    cutRequestBandParameters(state.trackIndex, d);
}

void Experiment::cutRequestBandParameters(int track, int device) {
    state.deviceIndex = device;
    auto* params = new juce::DynamicObject();
    params->setProperty("track_index", track);
    params->setProperty("device_index", device);
    host.send("get_device_parameters", juce::var(params),
              whileApplying([this](const LiveBridge::Result& reply) { cutOnBandParameters(reply); }),
              kParametersTimeoutMs);
}

void Experiment::cutOnBandParameters(const LiveBridge::Result& reply) {
    if (!reply.ok) {
        experimentFinish(false, reply.error);
        return;
    }
    state.saved.clear();
    EqBandTarget targets[] = {{"8 Filter On A", 1.0},
                              {"8 Filter Type A", 3.0},
                              {"8 Frequency A", static_cast<double>(state.hz)},
                              {"8 Gain A", -4.0},
                              {"8 Resonance A", 1.5}};
    if (const auto* parameters = reply.result["parameters"].getArray()) {
        for (const auto& parameter : *parameters) {
            for (auto& target : targets) {
                if (parameter["name"].toString() != target.name) continue;
                target.index = parameter["index"];
                target.min = parameter["min"];
                target.max = parameter["max"];
                state.saved.push_back({target.index, static_cast<double>(parameter["value"])});
                if (target.name == "8 Filter Type A")
                    if (const auto* items = parameter["items"].getArray())
                        for (int i = 0; i < items->size(); ++i)
                            if ((*items)[i].toString() == "Bell") target.value = i;
            }
        }
    }
    for (const auto& target : targets) {
        if (target.index < 0) {
            experimentFinish(false, "This EQ Eight has no parameter called " + target.name + ".");
            return;
        }
    }
    for (size_t i = 0; i < std::size(targets); ++i) {
        const auto& target = targets[i];
        auto params = setParameterParams(state.trackIndex, state.deviceIndex, target.index,
                                         juce::jlimit(target.min, target.max, target.value));
        if (target.name == "8 Frequency A") params.getDynamicObject()->setProperty("target_display", asTyped(state.hz));
        const bool last = i + 1 == std::size(targets);
        state.writesSent += 1;
        host.send("set_device_parameter", params,
                  whileApplying([this, last](const LiveBridge::Result& r) { cutOnSetParameter(r, last); }),
                  kSetTimeoutMs);
    }
}

void Experiment::cutOnSetParameter(const LiveBridge::Result& reply, bool last) {
    if (!reply.ok) {
        experimentFinish(false, reply.error);
        return;
    }
    if (last) {
        state.phase = settling;
        state.phaseStartMs = host.now();
    }
}

void Experiment::experimentFinish(bool ok, const juce::String& error) {
    if (host.trace)
        host.trace(ok ? "experiment " + state.kind + " done: " + juce::String(state.before, 1) + " -> " +
                            juce::String(state.after, 1) + " dB. " + state.detail
                      : "experiment " + state.kind + " failed: " + error);
    state.ok = ok;
    state.error = error;
    state.phase = ok ? done : idle;
    auto completion = std::move(state.completion);
    state.completion = nullptr;
    auto answer = [this, weak = alive.weak(), completion = std::move(completion)] {
        if (!weak.expired() && completion) completion(makeExperimentStatus());
    };
    // A failed run leaves nothing behind: what it had already changed goes
    // back before the page hears of the failure.
    if (!ok && (state.flipped || state.writesSent > 0)) experimentPutBack(std::move(answer));
    else answer();
}

void Experiment::experimentPutBack(std::function<void()> then) {
    if (state.kind == "polarity") {
        if (state.flipped) {
            setPolarity(state.polarityLeftOld, state.polarityRightOld);
            state.flipped = false;
            state.detail = "Polarity put back.";
        }
        then();
        return;
    }
    if (state.kind != "cut" || state.deviceIndex < 0 || state.saved.empty()) {
        then();
        return;
    }
    // Every saved value is written back, after any write of the run that is
    // still on its way (the bridge keeps the order); the answer waits for
    // Live to have taken them all.
    struct Tally {
        size_t pending = 0;
        juce::String failure;
        std::function<void()> then;
    };
    auto tally = std::make_shared<Tally>();
    tally->pending = state.saved.size();
    tally->then = std::move(then);
    const juce::uint32 id = run;
    const bool eqAdded = state.eqAdded;
    state.writesSent = 0;
    for (const auto& saved : state.saved) {
        host.send("set_device_parameter",
                  setParameterParams(state.trackIndex, state.deviceIndex, saved.index, saved.value),
                  [weak = alive.weak(), this, id, tally, eqAdded](const LiveBridge::Result& reply) {
                      if (!reply.ok && tally->failure.isEmpty()) tally->failure = reply.error;
                      if (--tally->pending > 0) return;
                      if (!weak.expired() && id == run) {
                          if (tally->failure.isEmpty())
                              state.detail = eqAdded ? "Band 8 put back. The EQ Eight that was added stays on the "
                                                       "track, switched off in that band."
                                                     : "Band 8 put back as it was.";
                          else
                              state.error = state.error.isEmpty() ? tally->failure
                                                                  : state.error + " " + tally->failure;
                      }
                      if (!weak.expired()) tally->then();
                  },
                  kSetTimeoutMs);
    }
}

}  // namespace orvelline::live
