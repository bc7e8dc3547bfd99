// Monitoring chain: the per-sample processing applied in place to the output.
#pragma once

#include <cstddef>

struct AnalysisEngine;

namespace orv {

struct ChainState {
};

// Designs every chain filter for the engine's current rate and parameters.
void chain_design(AnalysisEngine& e);
// Clears every filter state and the level-match and trainer state.
void chain_clear(AnalysisEngine& e);
// Seeds the chain's noise generator (creation only).
void chain_seed(AnalysisEngine& e);
// Runs the chain over one block, in place on left/right. ref pointers may be null.
void chain_process(AnalysisEngine& e, float* left, float* right,
                   const float* refLeft, const float* refRight, size_t frames);

}  // namespace orv
