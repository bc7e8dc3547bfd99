// Internal layout of the analysis engine. Only the engine's own sources see it.
#pragma once

#include "orvelline/engine.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "chain.h"
#include "meters.h"
#include "scene.h"

namespace orv {

constexpr size_t kRingFrames = 524288;       // stereo frames per history ring
constexpr size_t kHistoryCapacity = 262144;  // the most frames a reader may look back
constexpr size_t kScratchFrames = 8192;      // initial size of the scene scratch buffers
constexpr uint32_t kParamCount = ENGINE_PARAM_COUNT;

// Meter record positions (the VornMeters layout).
enum MeterIndex : int {
    M_RMS_L = 0, M_RMS_R, M_PEAK_L, M_PEAK_R, M_CORR,
    M_REF_RMS, M_REF_PEAK, M_REF_CORR, M_REF_ACTIVE, M_REF_LOW_CORR, M_REF_LOW_SUM,
    M_REF_LOW_BAND_SUM0, M_REF_LOW_BAND_SUM1, M_REF_LOW_BAND_SUM2,
    M_REF_LOW_BAND_LEVEL0, M_REF_LOW_BAND_LEVEL1, M_REF_LOW_BAND_LEVEL2,
    M_HARSH_CREST0, M_HARSH_CREST1, M_HARSH_LEVEL0, M_HARSH_LEVEL1,
    M_MATCH_GAIN, M_TRUE_PEAK_L, M_TRUE_PEAK_R, M_MAX_TRUE_PEAK, M_CLIPS,
    M_LUFS_M, M_LUFS_S, M_LUFS_I, M_LRA, M_MAX_M, M_MAX_S,
    M_COUNT
};
static_assert(M_COUNT == ENGINE_METER_COUNT, "meter record has 32 values");
static_assert(sizeof(VornMeters) == ENGINE_METER_COUNT * sizeof(float), "VornMeters is 32 packed floats");

// Parameter targets and smoothed current values. Targets are stored after the
// clamp of engine_set_param; switches hold 0 or 1, choices their index.
struct Params {
    float target[kParamCount];
    float current[kParamCount];

    static bool isSmoothed(uint32_t index);
    void smooth();  // once per block: current += 0.25 * (target - current)
    void snap();    // current = target for every smoothed value

    float cur(uint32_t index) const { return current[index]; }
    bool on(uint32_t index) const { return target[index] >= 0.5f; }
    int choice(uint32_t index) const { return static_cast<int>(target[index]); }
};

// The published meter values, read by other threads without a lock.
struct PublishedMeters {
    std::atomic<float> v[M_COUNT];

    void set(int i, float x) { v[i].store(x, std::memory_order_relaxed); }
    float get(int i) const { return v[i].load(std::memory_order_relaxed); }
};

// One history ring: 524,288 interleaved stereo frames. Samples are relaxed
// atomics so that readers on other threads never race with the audio thread.
struct HistoryRing {
    std::atomic<float>* samples = nullptr;  // 2 * kRingFrames floats
};

// Which column of the meter start-value table to apply.
enum class MeterColumn { Create, PrepareReset };

}  // namespace orv

struct AnalysisEngine {
    float sampleRate = 48000.0f;            // audio-side copy
    std::atomic<float> publishedRate{48000.0f};  // what engine_sample_rate reports
    int32_t loudnessStepLength = 4800;  // round(0.1 * sampleRate)

    orv::Params params{};
    orv::ChainState chain;
    orv::MeterState meter;
    orv::SceneState scene;

    orv::HistoryRing ringA;  // processed output
    orv::HistoryRing ringB;  // reference
    std::atomic<uint64_t> writeIndex{0};  // next frame of both rings, 0 .. kRingFrames - 1

    orv::PublishedMeters published;
    std::atomic<int32_t> meterResetRequest{0};
};

namespace orv {

// Sample-rate clamp of create, prepare and the analysers.
inline float clampSampleRate(float sr) {
    return (std::isfinite(sr) && sr > ENGINE_MIN_SAMPLE_RATE && sr <= ENGINE_MAX_SAMPLE_RATE) ? sr : 48000.0f;
}

// Replaces a non-finite sample by 0.
inline float finiteOr0(float x) { return std::isfinite(x) ? x : 0.0f; }

// Tests only: band dynamics take their band-by-band path even where AVX runs
// all bands at once (dynamics.cpp).
extern std::atomic<bool> dynamicsScalarOnly;

// Lifecycle hooks of the engine's parts (each in its own source file).
void params_init(Params& p);
float params_clamp(uint32_t index, float value, float sampleRate);

void history_allocate(AnalysisEngine& e, bool& ok);
void history_free(AnalysisEngine& e);
void history_write(AnalysisEngine& e, const float* left, const float* right,
                   const float* refLeft, const float* refRight, size_t frames);

}  // namespace orv
