// Metering: levels, true peak, clips and loudness, published at the end of each block.
#include "engine_internal.h"

#include <limits>

namespace orv {

void meters_clear(AnalysisEngine& e) { e.meter = MeterState{}; }

void meters_publish_start(AnalysisEngine& e, MeterColumn column) {
    PublishedMeters& p = e.published;
    for (int i = 0; i < M_COUNT; ++i) {
        const bool lowBand = i >= M_REF_LOW_BAND_SUM0 && i <= M_REF_LOW_BAND_LEVEL2;
        if (lowBand && column == MeterColumn::PrepareReset) continue;  // kept across prepare and reset
        p.set(i, 0.0f);
    }
    p.set(M_HARSH_LEVEL0, -100.0f);
    p.set(M_HARSH_LEVEL1, -100.0f);
    p.set(M_MATCH_GAIN, 1.0f);
    for (int i : {M_LUFS_M, M_LUFS_S, M_LUFS_I, M_MAX_M, M_MAX_S}) p.set(i, -100.0f);
}

void meters_apply_reset(AnalysisEngine& e) {
    e.meter.clipCount = 0;
    PublishedMeters& p = e.published;
    p.set(M_TRUE_PEAK_L, 0.0f);
    p.set(M_TRUE_PEAK_R, 0.0f);
    p.set(M_MAX_TRUE_PEAK, 0.0f);
    p.set(M_CLIPS, 0.0f);
    p.set(M_LUFS_I, -100.0f);
    p.set(M_LRA, 0.0f);
    p.set(M_MAX_M, -100.0f);
    p.set(M_MAX_S, -100.0f);
}

void meters_process(AnalysisEngine& e, const float* left, const float* right, const float* refLeft,
                    const float*, size_t frames) {
    MeterState& m = e.meter;
    for (size_t i = 0; i < frames; ++i) {
        if ((std::fabs(left[i]) >= 1.0f || std::fabs(right[i]) >= 1.0f) &&
            m.clipCount != std::numeric_limits<uint32_t>::max())
            ++m.clipCount;
    }
    e.published.set(M_CLIPS, static_cast<float>(m.clipCount));
    e.published.set(M_REF_ACTIVE, refLeft != nullptr ? 1.0f : 0.0f);
}

}  // namespace orv
