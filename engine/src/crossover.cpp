// Monitoring chain. For now it only cleans the input: non-finite samples become 0.
#include "engine_internal.h"

namespace orv {

void chain_design(AnalysisEngine&) {}
void chain_clear(AnalysisEngine& e) { e.published.set(M_MATCH_GAIN, 1.0f); }
void chain_seed(AnalysisEngine&) {}

void chain_process(AnalysisEngine& e, float* left, float* right, const float*, const float*,
                   size_t frames) {
    e.published.set(M_MATCH_GAIN, 1.0f);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = finiteOr0(left[i]);
        right[i] = finiteOr0(right[i]);
    }
}

}  // namespace orv
