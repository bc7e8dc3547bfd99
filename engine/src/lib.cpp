// The engine's flat interface: handle lifecycle, parameters, meter record.
#include "engine_internal.h"

#include <algorithm>
#include <new>

namespace orv {

namespace {

struct ParamSpec {
    enum Kind { Continuous, Switch, Choice } kind;
    float initial;
    int maxChoice;  // largest index of a choice
};

constexpr ParamSpec kSpecs[kParamCount] = {
    {ParamSpec::Continuous, 10.0f, 0},     // 0 hp.freq
    {ParamSpec::Continuous, 20000.0f, 0},  // 1 lp.freq
    {ParamSpec::Choice, 0.0f, 4},          // 2 band.mode
    {ParamSpec::Continuous, 1000.0f, 0},   // 3 band.freq
    {ParamSpec::Continuous, 2.0f, 0},      // 4 band.q
    {ParamSpec::Switch, 0.0f, 0},          // 5 polarity.left
    {ParamSpec::Switch, 0.0f, 0},          // 6 polarity.right
    {ParamSpec::Choice, 0.0f, 3},          // 7 monitor
    {ParamSpec::Continuous, 1.0f, 0},      // 8 output.gain
    {ParamSpec::Continuous, 300.0f, 0},    // 9 xover.low
    {ParamSpec::Continuous, 4160.0f, 0},   // 10 xover.high
    {ParamSpec::Switch, 0.0f, 0},          // 11 xover.slope
    {ParamSpec::Continuous, 1.0f, 0},      // 12 xover.gain.low
    {ParamSpec::Continuous, 1.0f, 0},      // 13 xover.gain.mid
    {ParamSpec::Continuous, 1.0f, 0},      // 14 xover.gain.high
    {ParamSpec::Switch, 0.0f, 0},          // 15 xover.solo.low
    {ParamSpec::Switch, 0.0f, 0},          // 16 xover.solo.mid
    {ParamSpec::Switch, 0.0f, 0},          // 17 xover.solo.high
    {ParamSpec::Switch, 0.0f, 0},          // 18 levelmatch
    {ParamSpec::Continuous, 9.0f, 0},      // 19 band.gain
    {ParamSpec::Switch, 0.0f, 0},          // 20 trainer
    {ParamSpec::Switch, 0.0f, 0},          // 21 listen.sub
    {ParamSpec::Switch, 0.0f, 0},          // 22 listen.kickbass
    {ParamSpec::Switch, 0.0f, 0},          // 23 listen.lowmid
    {ParamSpec::Switch, 0.0f, 0},          // 24 listen.mid
    {ParamSpec::Switch, 0.0f, 0},          // 25 listen.presence
    {ParamSpec::Switch, 0.0f, 0},          // 26 listen.highs
    {ParamSpec::Switch, 0.0f, 0},          // 27 listen.air
    {ParamSpec::Switch, 0.0f, 0},          // 28 trouble.100
    {ParamSpec::Switch, 0.0f, 0},          // 29 trouble.250
    {ParamSpec::Switch, 0.0f, 0},          // 30 trouble.500
    {ParamSpec::Switch, 0.0f, 0},          // 31 trouble.4k
    {ParamSpec::Switch, 0.0f, 0},          // 32 trouble.6k
    {ParamSpec::Switch, 0.0f, 0},          // 33 trouble.cut
    {ParamSpec::Choice, 0.0f, 10},         // 34 simulate
};

}  // namespace

bool Params::isSmoothed(uint32_t index) {
    return index < kParamCount && kSpecs[index].kind == ParamSpec::Continuous;
}

void Params::smooth() {
    for (uint32_t i = 0; i < kParamCount; ++i) {
        if (kSpecs[i].kind != ParamSpec::Continuous) {
            current[i] = target[i];
            continue;
        }
        const float next = current[i] + 0.25f * (target[i] - current[i]);
        // Near large values a quarter of the distance can fall below float
        // resolution; the value would then stop a few ulps short for ever.
        const bool stalled = next == current[i];
        current[i] = (stalled || std::fabs(target[i] - next) < 0.0001f) ? target[i] : next;
    }
}

void Params::snap() {
    for (uint32_t i = 0; i < kParamCount; ++i) current[i] = target[i];
}

void params_init(Params& p) {
    for (uint32_t i = 0; i < kParamCount; ++i) p.target[i] = p.current[i] = kSpecs[i].initial;
}

float params_clamp(uint32_t index, float value, float sr) {
    const ParamSpec& s = kSpecs[index];
    if (s.kind == ParamSpec::Switch) return value >= 0.5f ? 1.0f : 0.0f;
    if (s.kind == ParamSpec::Choice) {
        const double r = std::round(static_cast<double>(value));  // halves away from zero
        if (r <= 0.0) return 0.0f;
        return static_cast<float>(std::min(r, static_cast<double>(s.maxChoice)));
    }
    const float nyq = 0.49f * sr;
    switch (index) {
        case ENGINE_PARAM_HP_FREQ:
        case ENGINE_PARAM_BAND_FREQ:
            return std::clamp(value, 10.0f, std::max(10.0f, nyq));
        case ENGINE_PARAM_LP_FREQ:
            return std::clamp(value, 10.0f, std::max(nyq, 20000.0f));
        case ENGINE_PARAM_BAND_Q:
            return std::clamp(value, 0.1f, 40.0f);
        case ENGINE_PARAM_XOVER_LOW:
        case ENGINE_PARAM_XOVER_HIGH:
            return std::clamp(value, 20.0f, std::max(20.0f, nyq));
        case ENGINE_PARAM_BAND_GAIN:
            return std::clamp(value, 0.0f, 24.0f);
        default:  // output and band gains: linear factors
            return std::clamp(value, 0.0f, 16.0f);
    }
}

}  // namespace orv

using namespace orv;

namespace {

// Everything engine_reset does; also the tail of create and prepare.
void resetCore(AnalysisEngine& e) {
    chain_design(e);
    chain_clear(e);
    meters_clear(e);
    scene_clear(e);
    meters_publish_start(e, MeterColumn::PrepareReset);
    e.params.snap();
}

}  // namespace

extern "C" {

AnalysisEngine* engine_create(float sampleRate, int32_t /*blockSize*/) {
    auto* e = new (std::nothrow) AnalysisEngine();
    if (e == nullptr) return nullptr;
    e->sampleRate = clampSampleRate(sampleRate);
    e->publishedRate.store(e->sampleRate, std::memory_order_relaxed);
    e->loudnessStepLength = static_cast<int32_t>(std::lround(0.1 * e->sampleRate));
    bool ok = true;
    history_allocate(*e, ok);
    if (ok) scene_allocate(*e, ok);
    if (!ok) {
        history_free(*e);
        scene_free(*e);
        delete e;
        return nullptr;
    }
    params_init(e->params);
    chain_design(*e);
    chain_clear(*e);
    meters_clear(*e);
    scene_clear(*e);
    meters_publish_start(*e, MeterColumn::Create);
    chain_seed(*e);
    scene_seed(*e);
    e->params.snap();
    return e;
}

void engine_destroy(AnalysisEngine* engine) {
    if (engine == nullptr) return;
    history_free(*engine);
    scene_free(*engine);
    delete engine;
}

void engine_prepare(AnalysisEngine* engine, float sampleRate, int32_t /*maxBlock*/) {
    if (engine == nullptr) return;
    engine->sampleRate = clampSampleRate(sampleRate);
    engine->publishedRate.store(engine->sampleRate, std::memory_order_relaxed);
    engine->loudnessStepLength = static_cast<int32_t>(std::lround(0.1 * engine->sampleRate));
    resetCore(*engine);
}

void engine_reset(AnalysisEngine* engine) {
    if (engine == nullptr) return;
    resetCore(*engine);
}

void engine_process(AnalysisEngine* engine, float* left, float* right,
                    const float* refLeft, const float* refRight, size_t frames) {
    if (engine == nullptr || left == nullptr || right == nullptr || frames == 0) return;
    AnalysisEngine& e = *engine;
    if (refLeft == nullptr || refRight == nullptr) refLeft = refRight = nullptr;

    scene_process(e, left, right, refLeft, refRight, frames);
    if (e.meterResetRequest.exchange(0, std::memory_order_seq_cst) != 0) meters_apply_reset(e);
    e.params.smooth();
    chain_process(e, left, right, refLeft, refRight, frames);
    meters_process(e, left, right, refLeft, refRight, frames);
    history_write(e, left, right, refLeft, refRight, frames);
}

void engine_set_param(AnalysisEngine* engine, uint32_t index, float value) {
    if (engine == nullptr || index >= kParamCount || !std::isfinite(value)) return;
    engine->params.target[index] = params_clamp(index, value, engine->sampleRate);
}

void engine_read_meters(const AnalysisEngine* engine, VornMeters* out) {
    if (engine == nullptr || out == nullptr) return;
    float* dst = reinterpret_cast<float*>(out);
    for (int i = 0; i < M_COUNT; ++i) dst[i] = engine->published.get(i);
}

void engine_request_meter_reset(AnalysisEngine* engine) {
    if (engine == nullptr) return;
    engine->meterResetRequest.store(1, std::memory_order_release);
}

float engine_sample_rate(const AnalysisEngine* engine) {
    return engine == nullptr ? 48000.0f : engine->publishedRate.load(std::memory_order_relaxed);
}

size_t engine_history_capacity(void) { return kHistoryCapacity; }

}  // extern "C"
