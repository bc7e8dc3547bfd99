// Test scenes: generated signals that replace the input and the reference.
#pragma once

#include <cstddef>
#include <cstdint>

#include "biquad.h"

struct AnalysisEngine;

namespace orv {

constexpr uint32_t kSceneCount = 10;  // scenes 1 .. 10; 0 passes the input through
constexpr uint32_t kSceneSeedA = 659918u;
constexpr uint32_t kSceneSeedB = 2827u;
constexpr uint32_t kSceneSeedC = 12648430u;

// One pink-noise generator: xorshift state and its pink-filter values.
struct ScenePink {
    uint32_t rng = 0;
    float b[7] = {};
};

struct SceneState {
    float* scratchLeft = nullptr;   // generated reference, left
    float* scratchRight = nullptr;  // generated reference, right
    size_t scratchFrames = 0;

    uint32_t scene = 0;        // the scene being generated, 0 .. 10
    float sampleRate = 48000.0f;
    uint64_t n = 0;            // samples generated since the scene (re)started
    ScenePink noise[3];        // A, B, C

    // Filters: low-mid band (300 Hz), presence bump (+9 dB at 3 kHz),
    // dark low-pass (900 Hz) and harsh band (3200 Hz).
    Biquad f1, f2, f3, f4;
    BiquadState f1St[4];  // main (two in series), then reference (two in series)
    BiquadState f2St;
    BiquadState f3St[2];  // left, right
    BiquadState f4St;
};

void scene_allocate(AnalysisEngine& e, bool& ok);
void scene_free(AnalysisEngine& e);
// Seeds the three noise generators (creation only).
void scene_seed(AnalysisEngine& e);
// Redesigns the filters for the engine's rate and restarts the scene time
// (create, prepare, reset). Noise generators and their pink filters continue.
void scene_clear(AnalysisEngine& e);
// While a scene is chosen: replaces the block's input by the generated main
// signal and points refLeft and refRight at the generated reference.
void scene_process(AnalysisEngine& e, float* left, float* right,
                   const float*& refLeft, const float*& refRight, size_t frames);

}  // namespace orv
