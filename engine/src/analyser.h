// Internal layout of a spectrum analyser (the object behind the opaque handle).
#pragma once

#include "orvelline/engine.h"

#include <cstddef>
#include <cstdint>

#include "fft.h"

struct SpectrumAnalyser {
    size_t n = 0;           // FFT size, a power of two 256 .. 65,536
    size_t bins = 0;        // n / 2 + 1
    float sampleRate = 48000.0f;

    float* window = nullptr;  // periodic Hann, n values
    float windowSum = 0.0f;
    orv::RealFft fft;         // its input is the frame being analysed

    float* power = nullptr;    // averaged power per bin
    float* level = nullptr;    // smoothed level in dB, before the tilt
    float* display = nullptr;  // result in dB
    float* peak = nullptr;     // peak hold in dB
    float* octaves = nullptr;  // log2(max(bin frequency, 1 Hz) / 1000 Hz), the tilt's lever per bin
    double* prefix = nullptr;  // bins + 1 running sums for the smoothing

    bool averagingStarted = false;
    uint8_t peakMode = 0;  // 0 none, 1 decaying hold, 2 maximum hold
    float tilt = 0.0f;       // dB per octave around 1 kHz
    float smoothing = 0.0f;  // octaves
};

namespace orv {

constexpr size_t kAnalyserMinSize = 256;
constexpr size_t kAnalyserMaxSize = 65536;
constexpr float kFloorDb = -140.0f;

// Analyses the frame now in the FFT's input with averaging count a.
void analyser_process_frame(SpectrumAnalyser& a, uint32_t averaging);

}  // namespace orv
