// Test scenes: generated signals that replace the input and the reference.
#pragma once

#include <cstddef>

struct AnalysisEngine;

namespace orv {

struct SceneState {
    float* scratchLeft = nullptr;   // generated reference, left
    float* scratchRight = nullptr;  // generated reference, right
    size_t scratchFrames = 0;
};

void scene_allocate(AnalysisEngine& e, bool& ok);
void scene_free(AnalysisEngine& e);
void scene_seed(AnalysisEngine& e);
void scene_clear(AnalysisEngine& e);
// Replaces the block's input (and, for scenes with a reference, points refLeft
// and refRight at the generated reference) while a scene is chosen.
void scene_process(AnalysisEngine& e, float* left, float* right,
                   const float*& refLeft, const float*& refRight, size_t frames);

}  // namespace orv
