/*
 * Orvelline analysis engine: flat C interface.
 *
 * Every function accepts a null handle and then does nothing and returns its
 * neutral value. No function throws, blocks, locks or starts a thread.
 * engine_process and engine_set_param run on the audio thread and allocate
 * nothing (a running test scene may grow its scratch buffers once for a block
 * longer than it has seen before).
 */
#ifndef ORVELLINE_ENGINE_H
#define ORVELLINE_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AnalysisEngine AnalysisEngine;

/* Index table of engine_set_param. Values arrive in the engine's units:
 * Hz, Q, linear factors, dB for band.gain, >= 0.5 for a switch that is on,
 * a choice index rounded half away from zero. */
typedef enum EngineParam {
    ENGINE_PARAM_HP_FREQ = 0,
    ENGINE_PARAM_LP_FREQ = 1,
    ENGINE_PARAM_BAND_MODE = 2,
    ENGINE_PARAM_BAND_FREQ = 3,
    ENGINE_PARAM_BAND_Q = 4,
    ENGINE_PARAM_POLARITY_LEFT = 5,
    ENGINE_PARAM_POLARITY_RIGHT = 6,
    ENGINE_PARAM_MONITOR = 7,
    ENGINE_PARAM_OUTPUT_GAIN = 8,
    ENGINE_PARAM_XOVER_LOW = 9,
    ENGINE_PARAM_XOVER_HIGH = 10,
    ENGINE_PARAM_XOVER_SLOPE = 11,
    ENGINE_PARAM_XOVER_GAIN_LOW = 12,
    ENGINE_PARAM_XOVER_GAIN_MID = 13,
    ENGINE_PARAM_XOVER_GAIN_HIGH = 14,
    ENGINE_PARAM_XOVER_SOLO_LOW = 15,
    ENGINE_PARAM_XOVER_SOLO_MID = 16,
    ENGINE_PARAM_XOVER_SOLO_HIGH = 17,
    ENGINE_PARAM_LEVELMATCH = 18,
    ENGINE_PARAM_BAND_GAIN = 19,
    ENGINE_PARAM_TRAINER = 20,
    ENGINE_PARAM_LISTEN_SUB = 21,
    ENGINE_PARAM_LISTEN_KICKBASS = 22,
    ENGINE_PARAM_LISTEN_LOWMID = 23,
    ENGINE_PARAM_LISTEN_MID = 24,
    ENGINE_PARAM_LISTEN_PRESENCE = 25,
    ENGINE_PARAM_LISTEN_HIGHS = 26,
    ENGINE_PARAM_LISTEN_AIR = 27,
    ENGINE_PARAM_TROUBLE_100 = 28,
    ENGINE_PARAM_TROUBLE_250 = 29,
    ENGINE_PARAM_TROUBLE_500 = 30,
    ENGINE_PARAM_TROUBLE_4K = 31,
    ENGINE_PARAM_TROUBLE_6K = 32,
    ENGINE_PARAM_TROUBLE_CUT = 33,
    ENGINE_PARAM_SIMULATE = 34,
    ENGINE_PARAM_COUNT = 35
} EngineParam;

/* The meter record: 32 consecutive floats. Levels are linear (full scale 1). */
typedef struct VornMeters {
    float rmsL;               /*  0 */
    float rmsR;               /*  1 */
    float peakL;              /*  2 */
    float peakR;              /*  3 */
    float corr;               /*  4 */
    float refRms;             /*  5 */
    float refPeak;            /*  6 */
    float refCorr;            /*  7 */
    float refActive;          /*  8 */
    float refLowCorr;         /*  9 */
    float refLowSum;          /* 10 */
    float refLowBandSum[3];   /* 11 .. 13 */
    float refLowBandLevel[3]; /* 14 .. 16 */
    float harshCrest[2];      /* 17 .. 18 */
    float harshLevel[2];      /* 19 .. 20 */
    float matchGain;          /* 21 */
    float truePeakL;          /* 22 */
    float truePeakR;          /* 23 */
    float maxTruePeak;        /* 24 */
    float clips;              /* 25 */
    float lufsM;              /* 26 */
    float lufsS;              /* 27 */
    float lufsI;              /* 28 */
    float lra;                /* 29 */
    float maxM;               /* 30 */
    float maxS;               /* 31 */
} VornMeters;

#define ENGINE_METER_COUNT 32

/* Sample rates the engine and the analysers accept: above 1000 Hz and up to
 * ENGINE_MAX_SAMPLE_RATE (2 MHz, far above any real device). Any other rate,
 * or one that is not finite, is taken as 48000 Hz; engine_sample_rate reports
 * the rate in use. Every filter of the engine is stable at every accepted
 * rate. */
#define ENGINE_MIN_SAMPLE_RATE 1000.0f
#define ENGINE_MAX_SAMPLE_RATE 2000000.0f

AnalysisEngine* engine_create(float sampleRate, int32_t blockSize);
void engine_destroy(AnalysisEngine* engine);
void engine_prepare(AnalysisEngine* engine, float sampleRate, int32_t maxBlock);
void engine_reset(AnalysisEngine* engine);
void engine_process(AnalysisEngine* engine, float* left, float* right,
                    const float* refLeft, const float* refRight, size_t frames);
void engine_set_param(AnalysisEngine* engine, uint32_t index, float value);
void engine_read_meters(const AnalysisEngine* engine, VornMeters* out);
void engine_request_meter_reset(AnalysisEngine* engine);
float engine_sample_rate(const AnalysisEngine* engine);

/* The true-peak meter's 4x interpolation on its own: from a silent history,
 * writes the 4 * frames interpolated samples of x in time order to out (the
 * four between x[n - 6] and x[n - 5] for each n, so they trail x by 5.5
 * samples). Returns the count written, 0 when x or out is null. */
size_t engine_true_peak_interpolate(const float* x, size_t frames, float* out);

/* History rings: ring A holds the processed output, ring B the reference. */
size_t engine_history_capacity(void);
uint64_t engine_write_position(const AnalysisEngine* engine);
size_t engine_copy_history(const AnalysisEngine* engine, float* dst, size_t frames);
size_t engine_wave_triggered(const AnalysisEngine* engine, float* dstMain, float* dstRef,
                             size_t width, size_t span, int32_t trigger);
size_t engine_wave_at(const AnalysisEngine* engine, float* dstMain, float* dstRef,
                      size_t width, size_t span, int32_t startFrame);
/* As the two above; with midSide set, a span wider than width gives per column
 * the smallest and largest mid (L + R) / 2 and side (L - R) / 2, written as
 * the points (mid + side, mid - side). */
size_t engine_wave_triggered_mid_side(const AnalysisEngine* engine, float* dstMain, float* dstRef,
                                      size_t width, size_t span, int32_t trigger, int32_t midSide);
size_t engine_wave_at_mid_side(const AnalysisEngine* engine, float* dstMain, float* dstRef,
                               size_t width, size_t span, int32_t startFrame, int32_t midSide);

/* Spectrum analysers, chroma and key, band dynamics. Analysers belong to one
 * (message) thread and read the engine's rings without a lock. */
typedef struct SpectrumAnalyser SpectrumAnalyser;

/* A key estimate: key 0..11 major on C..B, 12..23 minor on C..B. */
typedef struct KeyEstimate {
    uint32_t key;
    float bestScore; /* the winner's correlation, -1 .. 1 */
    float margin;    /* bestScore minus the runner-up's correlation */
    int32_t runnerUp;
} KeyEstimate;

/* One reporting band of engine_dynamics (20-60, 60-150, 150-400, 400-1500,
 * 1500-5000, 5000-10000, 10000-20000 Hz). */
typedef struct BandDynamics {
    float transientDb; /* loud 10 ms blocks over the median block, 0 .. 40 dB */
    float correlation; /* left/right, -1 .. 1, 1 when silent */
    float midDb;       /* mean power of (L + R) / 2, floor -140 */
    float sideDb;      /* mean power of (L - R) / 2, floor -140 */
} BandDynamics;

#define ENGINE_DYNAMICS_BANDS 7

/* ring: 1 the reference ring, anything else the main ring.
 * channel: 0 left, 1 right, 3 side (L - R) / 2, anything else mid (L + R) / 2. */
SpectrumAnalyser* analyser_create(size_t fftSize, float sampleRate);
void analyser_destroy(SpectrumAnalyser* analyser);
size_t analyser_bin_count(const SpectrumAnalyser* analyser);
size_t analyser_fft_size(const SpectrumAnalyser* analyser);
size_t analyser_analyse(SpectrumAnalyser* analyser, const AnalysisEngine* engine, uint32_t ring,
                        uint32_t channel, uint32_t averaging);
size_t analyser_analyse_span(SpectrumAnalyser* analyser, const AnalysisEngine* engine, uint32_t ring,
                             uint32_t channel, size_t frames);
size_t analyser_copy_bins(const SpectrumAnalyser* analyser, float* displayOut, float* peakOut, size_t n);
void analyser_reset(SpectrumAnalyser* analyser);
void analyser_reset_peak_hold(SpectrumAnalyser* analyser);
void analyser_configure(SpectrumAnalyser* analyser, float tilt, float smoothing, int32_t peakMode);
void analyser_chroma(const SpectrumAnalyser* analyser, float* out /* 12 */);
uint32_t analyser_estimate_key(const float* chroma /* 12 */, float* bestScore, float* margin,
                               int32_t* runnerUp);
size_t engine_dynamics(const AnalysisEngine* engine, size_t frames, BandDynamics* out, size_t outCount);

#ifdef __cplusplus
}
#endif

#endif /* ORVELLINE_ENGINE_H */
