// Spectrum analysers: windowed FFT of the newest ring audio, power averaging,
// fractional-octave smoothing, display tilt and peak hold; chroma and key.
#include "analyser.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "engine_internal.h"

namespace orv {

namespace {

constexpr float kPi = 3.14159265358979323846f;

template <typename T>
void freeArray(T*& p) {
    delete[] p;
    p = nullptr;
}

void freeAll(SpectrumAnalyser& a) {
    freeArray(a.window);
    freeArray(a.power);
    freeArray(a.level);
    freeArray(a.display);
    freeArray(a.peak);
    freeArray(a.octaves);
    freeArray(a.prefix);
    a.fft.release();
}

// 10 log10(p) for a power above the floor threshold, never below -140 dB.
inline float powerDb(float p) {
    if (!(p > 1e-14f)) return kFloorDb;
    return std::max(10.0f * std::log10(p), kFloorDb);
}

inline float powerDb(double p) {
    if (!(p > 1e-14)) return kFloorDb;
    return std::max(10.0f * std::log10(static_cast<float>(p)), kFloorDb);
}

// Writes the selected channel of ring frames (W - back - n) .. (W - back - 1)
// into the FFT input, oldest first.
void fillFrame(SpectrumAnalyser& a, const AnalysisEngine& e, uint32_t ring, uint32_t channel, uint64_t w,
               size_t back) {
    const std::atomic<float>* s = (ring == 1 ? e.ringB : e.ringA).samples;
    float* dst = a.fft.input();
    const size_t n = a.n;
    size_t f = static_cast<size_t>((w + 2 * kRingFrames - back - n) & (kRingFrames - 1));
    size_t i = 0;
    while (i < n) {
        // Contiguous run up to the ring's end.
        const size_t run = std::min(n - i, kRingFrames - f);
        const std::atomic<float>* p = s + 2 * f;
        float* d = dst + i;
        switch (channel) {
            case 0:
                for (size_t j = 0; j < run; ++j) d[j] = p[2 * j].load(std::memory_order_relaxed);
                break;
            case 1:
                for (size_t j = 0; j < run; ++j) d[j] = p[2 * j + 1].load(std::memory_order_relaxed);
                break;
            case 3:
                for (size_t j = 0; j < run; ++j)
                    d[j] = (p[2 * j].load(std::memory_order_relaxed) - p[2 * j + 1].load(std::memory_order_relaxed)) *
                           0.5f;
                break;
            default:
                for (size_t j = 0; j < run; ++j)
                    d[j] = (p[2 * j].load(std::memory_order_relaxed) + p[2 * j + 1].load(std::memory_order_relaxed)) *
                           0.5f;
                break;
        }
        i += run;
        f = 0;
    }
}

}  // namespace

void analyser_process_frame(SpectrumAnalyser& a, uint32_t averaging) {
    const size_t n = a.n;
    const size_t bins = a.bins;

    // 1. Window; non-finite samples count as silence.
    float* frame = a.fft.input();
    const float* win = a.window;
    for (size_t i = 0; i < n; ++i) {
        const float x = std::isfinite(frame[i]) ? frame[i] : 0.0f;
        frame[i] = x * win[i];
    }

    // 2. Transform.
    a.fft.forward();
    const float* X = a.fft.output();

    // 3. Power, scaled so that a full-scale sine centred on a bin reads 1.
    const float g = 2.0f / std::max(a.windowSum, 1e-9f);
    const double g2 = static_cast<double>(g) * static_cast<double>(g);
    float* power = a.power;
    // A count of 1 (or 0) shows the frame by itself. Written as the blend
    // old + (p - old) / 1 it would keep a rounding residue of the old power,
    // which buries bins that fell by more than about 70 dB since the last frame.
    if (a.averagingStarted && averaging > 1) {
        const float div = static_cast<float>(std::max<uint32_t>(averaging, 1u));
        for (size_t k = 0; k < bins; ++k) {
            const double re = X[2 * k], im = X[2 * k + 1];
            const float p = static_cast<float>((re * re + im * im) * g2);
            power[k] = power[k] + (p - power[k]) / div;
        }
    } else {
        for (size_t k = 0; k < bins; ++k) {
            const double re = X[2 * k], im = X[2 * k + 1];
            power[k] = static_cast<float>((re * re + im * im) * g2);
        }
    }
    a.averagingStarted = true;

    // 4. Level, optionally averaged over a band of `smoothing` octaves.
    float* level = a.level;
    if (a.smoothing > 0.0f) {
        double* prefix = a.prefix;
        prefix[0] = 0.0;
        for (size_t k = 0; k < bins; ++k) prefix[k + 1] = prefix[k] + static_cast<double>(power[k]);
        const float f = std::exp2(a.smoothing / 2.0f);
        level[0] = powerDb(prefix[1] - prefix[0]);
        for (size_t k = 1; k < bins; ++k) {
            const float kf = static_cast<float>(k);
            size_t lo = static_cast<size_t>(std::floor(kf / f));
            if (lo < 1) lo = 1;
            size_t hi = static_cast<size_t>(std::ceil(kf * f)) + 1;
            if (hi > bins) hi = bins;
            const size_t width = hi > lo ? hi - lo : 1;
            const double sum = hi > lo ? prefix[hi] - prefix[lo] : 0.0;
            level[k] = powerDb(sum / static_cast<double>(width));
        }
    } else {
        for (size_t k = 0; k < bins; ++k) level[k] = powerDb(power[k]);
    }

    // 5. Display (tilted around 1 kHz; bin 0 never) and peak hold.
    float* display = a.display;
    display[0] = std::max(level[0], kFloorDb);
    if (a.tilt != 0.0f) {
        const float tilt = a.tilt;
        const float* oct = a.octaves;
        for (size_t k = 1; k < bins; ++k) display[k] = std::max(level[k] + tilt * oct[k], kFloorDb);
    } else {
        for (size_t k = 1; k < bins; ++k) display[k] = std::max(level[k], kFloorDb);
    }
    float* peak = a.peak;
    switch (a.peakMode) {
        case 1:
            for (size_t k = 0; k < bins; ++k) {
                const float held = std::isnan(peak[k]) ? display[k] : peak[k] - 0.25f;
                peak[k] = std::max(std::max(display[k], held), kFloorDb);
            }
            break;
        case 2:
            for (size_t k = 0; k < bins; ++k) {
                const float held = std::isnan(peak[k]) ? display[k] : peak[k];
                peak[k] = std::max(display[k], held);
            }
            break;
        default:
            for (size_t k = 0; k < bins; ++k) peak[k] = display[k];
            break;
    }
}

}  // namespace orv

using namespace orv;

extern "C" {

SpectrumAnalyser* analyser_create(size_t fftSize, float sampleRate) {
    size_t n = kAnalyserMinSize;
    while (n < fftSize && n < kAnalyserMaxSize) n <<= 1;

    auto* a = new (std::nothrow) SpectrumAnalyser();
    if (a == nullptr) return nullptr;
    a->n = n;
    a->bins = n / 2 + 1;
    a->sampleRate = (std::isfinite(sampleRate) && sampleRate > 1000.0f) ? sampleRate : 48000.0f;
    const size_t bins = a->bins;
    a->window = new (std::nothrow) float[n];
    a->power = new (std::nothrow) float[bins];
    a->level = new (std::nothrow) float[bins];
    a->display = new (std::nothrow) float[bins];
    a->peak = new (std::nothrow) float[bins];
    a->octaves = new (std::nothrow) float[bins];
    a->prefix = new (std::nothrow) double[bins + 1];
    const bool ok = a->window != nullptr && a->power != nullptr && a->level != nullptr && a->display != nullptr &&
                    a->peak != nullptr && a->octaves != nullptr && a->prefix != nullptr && a->fft.init(n);
    if (!ok) {
        freeAll(*a);
        delete a;
        return nullptr;
    }

    float sum = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        a->window[i] = 0.5f - 0.5f * std::cos(2.0f * kPi * static_cast<float>(i) / static_cast<float>(n));
        sum += a->window[i];
    }
    a->windowSum = sum;
    for (size_t k = 0; k < bins; ++k) {
        const float hz = static_cast<float>(k) * a->sampleRate / static_cast<float>(n);
        a->octaves[k] = std::log2(std::max(hz, 1.0f) / 1000.0f);
    }
    std::fill_n(a->prefix, bins + 1, 0.0);
    analyser_reset(a);
    return a;
}

void analyser_destroy(SpectrumAnalyser* analyser) {
    if (analyser == nullptr) return;
    freeAll(*analyser);
    delete analyser;
}

size_t analyser_bin_count(const SpectrumAnalyser* analyser) { return analyser == nullptr ? 0 : analyser->bins; }

size_t analyser_fft_size(const SpectrumAnalyser* analyser) { return analyser == nullptr ? 0 : analyser->n; }

size_t analyser_analyse(SpectrumAnalyser* analyser, const AnalysisEngine* engine, uint32_t ring, uint32_t channel,
                        uint32_t averaging) {
    if (analyser == nullptr || engine == nullptr) return 0;
    const uint64_t w = engine->writeIndex.load(std::memory_order_acquire);
    fillFrame(*analyser, *engine, ring, channel, w, 0);
    analyser_process_frame(*analyser, averaging);
    return analyser->bins;
}

size_t analyser_analyse_span(SpectrumAnalyser* analyser, const AnalysisEngine* engine, uint32_t ring,
                             uint32_t channel, size_t frames) {
    if (analyser == nullptr || engine == nullptr) return 0;
    SpectrumAnalyser& a = *analyser;
    const size_t hop = a.n / 2;
    const size_t span = std::min(frames, kHistoryCapacity);
    const size_t windows = std::max<size_t>((span + hop - 1) / hop, 1);
    const size_t maxBack = kRingFrames - a.n;
    const uint64_t w = engine->writeIndex.load(std::memory_order_acquire);
    a.averagingStarted = false;
    for (size_t j = 0; j < windows; ++j) {
        const size_t back = std::min((windows - 1 - j) * hop, maxBack);
        fillFrame(a, *engine, ring, channel, w, back);
        analyser_process_frame(a, static_cast<uint32_t>(j + 1));
    }
    return a.bins;
}

size_t analyser_copy_bins(const SpectrumAnalyser* analyser, float* displayOut, float* peakOut, size_t n) {
    if (analyser == nullptr) return 0;
    const size_t count = std::min(n, analyser->bins);
    if (displayOut != nullptr) std::copy_n(analyser->display, count, displayOut);
    if (peakOut != nullptr) std::copy_n(analyser->peak, count, peakOut);
    return count;
}

void analyser_reset(SpectrumAnalyser* analyser) {
    if (analyser == nullptr) return;
    SpectrumAnalyser& a = *analyser;
    std::fill_n(a.power, a.bins, 0.0f);
    std::fill_n(a.level, a.bins, kFloorDb);
    std::fill_n(a.display, a.bins, kFloorDb);
    std::fill_n(a.peak, a.bins, kFloorDb);
    a.averagingStarted = false;
}

void analyser_reset_peak_hold(SpectrumAnalyser* analyser) {
    if (analyser == nullptr) return;
    std::fill_n(analyser->peak, analyser->bins, kFloorDb);
}

void analyser_configure(SpectrumAnalyser* analyser, float tilt, float smoothing, int32_t peakMode) {
    if (analyser == nullptr) return;
    SpectrumAnalyser& a = *analyser;
    // A NaN setting would poison every bin; it is read as "off".
    a.tilt = std::isnan(tilt) ? 0.0f : std::clamp(tilt, -12.0f, 12.0f);
    a.smoothing = std::isnan(smoothing) ? 0.0f : std::clamp(smoothing, 0.0f, 1.0f);
    const uint8_t mode = (peakMode == 1 || peakMode == 2) ? static_cast<uint8_t>(peakMode) : 0;
    if (mode != a.peakMode) {
        std::fill_n(a.peak, a.bins, kFloorDb);
        a.peakMode = mode;
    }
}

void analyser_chroma(const SpectrumAnalyser* analyser, float* out) {
    if (analyser == nullptr || out == nullptr) return;
    const SpectrumAnalyser& a = *analyser;
    double c[12] = {};
    for (size_t k = 1; k < a.bins; ++k) {
        const float f = static_cast<float>(k) * a.sampleRate / static_cast<float>(a.n);
        if (f < 55.0f) continue;
        if (f > 5000.0f) break;
        const long pitch = std::lround(12.0f * std::log2(f / 440.0f));  // semitones from A 440
        const long cls = ((pitch + 9) % 12 + 12) % 12;
        c[cls] += std::sqrt(static_cast<double>(std::max(a.power[k], 0.0f)));
    }
    double sum = 0.0;
    for (double v : c) sum += v;
    for (int i = 0; i < 12; ++i) out[i] = static_cast<float>(sum > 1e-9 ? c[i] / sum : c[i]);
}

uint32_t analyser_estimate_key(const float* chroma, float* bestScore, float* margin, int32_t* runnerUp) {
    if (chroma == nullptr) return 0;
    static constexpr float kMajor[12] = {6.35f, 2.23f, 3.48f, 2.33f, 4.38f, 4.09f,
                                         2.52f, 5.19f, 2.39f, 3.66f, 2.29f, 2.88f};
    static constexpr float kMinor[12] = {6.33f, 2.68f, 3.52f, 5.38f, 2.60f, 3.53f,
                                         2.54f, 4.75f, 3.98f, 2.69f, 3.34f, 3.17f};
    auto corr = [](const float* x, const float* y) {
        float mx = 0.0f, my = 0.0f;
        for (int i = 0; i < 12; ++i) {
            mx += x[i];
            my += y[i];
        }
        mx /= 12.0f;
        my /= 12.0f;
        float sxx = 0.0f, syy = 0.0f, sxy = 0.0f;
        for (int i = 0; i < 12; ++i) {
            const float dx = x[i] - mx, dy = y[i] - my;
            sxx += dx * dx;
            syy += dy * dy;
            sxy += dx * dy;
        }
        if (sxx <= 1e-12f || syy <= 1e-12f) return 0.0f;
        return sxy / std::sqrt(sxx * syy);
    };
    float score[24];
    for (int t = 0; t < 12; ++t) {
        float maj[12], min[12];
        for (int p = 0; p < 12; ++p) {
            maj[p] = kMajor[(p - t + 12) % 12];
            min[p] = kMinor[(p - t + 12) % 12];
        }
        score[t] = corr(chroma, maj);
        score[12 + t] = corr(chroma, min);
    }
    int best = score[1] > score[0] ? 1 : 0;
    int second = 1 - best;
    for (int k = 2; k < 24; ++k) {
        if (score[k] > score[best]) {
            second = best;
            best = k;
        } else if (score[k] > score[second]) {
            second = k;
        }
    }
    if (bestScore != nullptr) *bestScore = score[best];
    if (margin != nullptr) *margin = score[best] - score[second];
    if (runnerUp != nullptr) *runnerUp = second;
    return static_cast<uint32_t>(best);
}

}  // extern "C"
