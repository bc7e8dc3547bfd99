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
    float* octaves = nullptr;  // log2(max(bin frequency, 1 Hz) / 1000 Hz) per bin, 0 for bin 0: the tilt's lever
    double* prefix = nullptr;  // bins + 1 running sums for the smoothing
    uint32_t* smoothLo = nullptr;  // per bin: first bin of its smoothing range
    uint32_t* smoothHi = nullptr;  // per bin: one past the last bin of the range

    bool averagingStarted = false;
    uint8_t peakMode = 0;  // 0 none, 1 decaying hold, 2 maximum hold
    float tilt = 0.0f;       // dB per octave around 1 kHz
    float smoothing = 0.0f;  // octaves
    bool wideLanes = false;  // the per-bin loops may use AVX2 and FMA (x86-64)
};

// x86-64 builds carry a second, AVX2 form of the per-bin loops, chosen per machine.
#if defined(__x86_64__) && defined(__GNUC__)
#define ORV_ANALYSER_AVX2 1
#else
#define ORV_ANALYSER_AVX2 0
#endif

namespace orv {

constexpr size_t kAnalyserMinSize = 256;
constexpr size_t kAnalyserMaxSize = 65536;
constexpr float kFloorDb = -140.0f;

// Analyses the frame now in the FFT's input with averaging count a.
void analyser_process_frame(SpectrumAnalyser& a, uint32_t averaging);

}  // namespace orv
