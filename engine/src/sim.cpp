// Test scenes. The generators come later; for now every scene leaves the input as it is.
#include "engine_internal.h"

#include <new>

namespace orv {

void scene_allocate(AnalysisEngine& e, bool& ok) {
    SceneState& s = e.scene;
    s.scratchLeft = new (std::nothrow) float[kScratchFrames]();
    s.scratchRight = new (std::nothrow) float[kScratchFrames]();
    s.scratchFrames = kScratchFrames;
    if (s.scratchLeft == nullptr || s.scratchRight == nullptr) ok = false;
}

void scene_free(AnalysisEngine& e) {
    delete[] e.scene.scratchLeft;
    delete[] e.scene.scratchRight;
    e.scene.scratchLeft = e.scene.scratchRight = nullptr;
    e.scene.scratchFrames = 0;
}

void scene_seed(AnalysisEngine&) {}
void scene_clear(AnalysisEngine&) {}
void scene_process(AnalysisEngine&, float*, float*, const float*&, const float*&, size_t) {}

}  // namespace orv
