// Metering: levels, correlation, reference figures, true peak and loudness.
#pragma once

#include <cstddef>
#include <cstdint>

struct AnalysisEngine;

namespace orv {

enum class MeterColumn;

struct MeterState {
    uint32_t clipCount = 0;  // frames with a sample at or above full scale, saturating
};

// Clears every metering accumulator and the loudness histories.
void meters_clear(AnalysisEngine& e);
// Publishes the start values of the given column of the meter table.
void meters_publish_start(AnalysisEngine& e, MeterColumn column);
// Carries out a pending meter-reset request (called at the start of a block).
void meters_apply_reset(AnalysisEngine& e);
// Measures one processed block and publishes the results at its end.
void meters_process(AnalysisEngine& e, const float* left, const float* right,
                    const float* refLeft, const float* refRight, size_t frames);

}  // namespace orv
