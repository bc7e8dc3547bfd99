// Spectrum analysers: windowed FFT of the newest ring audio, power averaging,
// fractional-octave smoothing, display tilt and peak hold; chroma and key.
#include "analyser.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "analyser_simd.h"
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
    freeArray(a.smoothLo);
    freeArray(a.smoothHi);
    a.fft.release();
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

// Sets the smoothing width and the bin range each bin averages: bin 0 alone;
// bin k from floor(k / f), at least 1, to ceil(k f) + 1 (exclusive, at most
// bins), with f = 2^(s / 2), in single precision.
void setSmoothing(SpectrumAnalyser& a, float octaves) {
    a.smoothing = octaves;
    const float f = std::exp2(octaves / 2.0f);
    a.smoothLo[0] = 0;
    a.smoothHi[0] = 1;
    for (size_t k = 1; k < a.bins; ++k) {
        const float kf = static_cast<float>(k);
        const size_t lo = std::max<size_t>(static_cast<size_t>(std::floor(kf / f)), 1);
        const size_t hi = std::min<size_t>(static_cast<size_t>(std::ceil(kf * f)) + 1, a.bins);
        a.smoothLo[k] = static_cast<uint32_t>(lo);
        a.smoothHi[k] = static_cast<uint32_t>(hi);
    }
}

}  // namespace

// The frame analysis after the frame is filled, L bins at a time over bins
// 0 .. n/2 - 1 (n/2 is a multiple of 8); the last bin, n/2, runs through the
// same lane code by itself.
template <int L>
struct FrameSteps {
    using V = simd::Lanes<L>;
    using F = typename V::F;
    using I = typename V::I;

    SpectrumAnalyser& a;
    bool blend;   // average with the power so far
    float div;    // averaging count, at least 1
    float g;      // amplitude scale 2 / window sum
    F floorDb;
    // Settings copied out of the analyser, so that stores to its bin arrays
    // do not force them to be read again on every bin.
    float tilt;
    uint8_t mode;

    ORV_LANES_INLINE F power(const F& re, const F& im, const F& old) const {
        const F mr = re * g, mi = im * g;
        const F p = mr * mr + mi * mi;
        // A bin driven out of range (samples near the float limit overflow
        // the transform) is cleared rather than kept in the average for good;
        // the next clean frames read right again.
        const F next = blend ? old + (p - old) / div : p;
        return V::select(V::finite(next), next, V::splat(0.0f));
    }

    // Level in dB to display and peak hold. The display is
    // tilted around 1 kHz (the lever of bin 0 is 0: never tilted); a NaN hold
    // takes the display value.
    ORV_LANES_INLINE void finish(const F& lv, const F& lever, const F& old, F& d, F& held) const {
        d = V::max(tilt != 0.0f ? lv + tilt * lever : lv, floorDb);
        const I lost = old != old;
        if (mode == 1)
            held = V::max(V::max(d, V::select(lost, d, old - 0.25f)), floorDb);
        else if (mode == 2)
            held = V::max(d, V::select(lost, d, old));
        else
            held = d;
    }
    ORV_LANES_INLINE void finishBlock(size_t k, const F& lv) const {
        F d, held;
        V::store(a.level + k, lv);
        finish(lv, V::load(a.octaves + k), V::load(a.peak + k), d, held);
        V::store(a.display + k, d);
        V::store(a.peak + k, held);
    }
    ORV_LANES_INLINE void finishLast(size_t k, const F& lv) const {
        F d, held;
        a.level[k] = lv[0];
        finish(lv, V::splat(a.octaves[k]), V::splat(a.peak[k]), d, held);
        a.display[k] = d[0];
        a.peak[k] = held[0];
    }

    ORV_LANES_INLINE void run() {
        const size_t n = a.n, bins = a.bins, half = n / 2;

        // 1. Window; non-finite samples count as silence.
        float* frame = a.fft.input();
        for (size_t i = 0; i < n; i += L) {
            const F x = V::load(frame + i);
            V::store(frame + i, V::select(V::finite(x), x, V::splat(0.0f)) * V::load(a.window + i));
        }

        // 2. Transform.
        a.fft.forward();
        const float* X = a.fft.output();

        // 3. Power; 4. level straight from it when there is no smoothing.
        const bool smooth = a.smoothing > 0.0f;
        for (size_t k = 0; k < half; k += L) {
            F re, im;
            V::deinterleave(X + 2 * k, re, im);
            const F p = power(re, im, V::load(a.power + k));
            V::store(a.power + k, p);
            if (!smooth) finishBlock(k, V::powerDb(p, kFloorDb));
        }
        a.power[half] = power(V::splat(X[2 * half]), V::splat(X[2 * half + 1]), V::splat(a.power[half]))[0];
        a.averagingStarted = true;
        if (!smooth) {
            finishLast(half, V::powerDb(V::splat(a.power[half]), kFloorDb));
            return;
        }

        // 4. Level with smoothing: the mean power of the bins lo .. hi - 1
        // around each bin (ranges set by analyser_configure), in dB.
        double* prefix = a.prefix;
        prefix[0] = 0.0;
        for (size_t k = 0; k < bins; ++k) prefix[k + 1] = prefix[k] + static_cast<double>(a.power[k]);
        for (size_t k = 0; k < bins; ++k) {
            const uint32_t l = a.smoothLo[k], h = a.smoothHi[k];
            const double sum = h > l ? prefix[h] - prefix[l] : 0.0;
            a.level[k] = static_cast<float>(sum / static_cast<double>(h > l ? h - l : 1));
        }
        for (size_t k = 0; k < half; k += L) finishBlock(k, V::powerDb(V::load(a.level + k), kFloorDb));
        finishLast(half, V::powerDb(V::splat(a.level[half]), kFloorDb));
    }
};

template <int L>
ORV_LANES_INLINE void runFrameSteps(SpectrumAnalyser& a, uint32_t averaging) {
    // A count of 1 (or 0) shows the frame by itself: as the blend
    // old + (p - old) / 1 it would keep a rounding residue of the old power,
    // burying bins that fell by more than about 70 dB since the last frame.
    FrameSteps<L> steps{a, a.averagingStarted && averaging > 1, static_cast<float>(std::max<uint32_t>(averaging, 1u)),
                        2.0f / std::max(a.windowSum, 1e-9f), simd::Lanes<L>::splat(kFloorDb), a.tilt, a.peakMode};
    steps.run();
}

void frameStepsBase(SpectrumAnalyser& a, uint32_t averaging) { runFrameSteps<4>(a, averaging); }

#if ORV_ANALYSER_AVX2
__attribute__((target("avx2,fma"))) void frameStepsAvx2(SpectrumAnalyser& a, uint32_t averaging) {
    runFrameSteps<8>(a, averaging);
}
#endif

void analyser_process_frame(SpectrumAnalyser& a, uint32_t averaging) {
#if ORV_ANALYSER_AVX2
    if (a.wideLanes) {
        frameStepsAvx2(a, averaging);
        return;
    }
#endif
    frameStepsBase(a, averaging);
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
    a->sampleRate = orv::clampSampleRate(sampleRate);
    const size_t bins = a->bins;
    a->window = new (std::nothrow) float[n];
    a->power = new (std::nothrow) float[bins];
    a->level = new (std::nothrow) float[bins];
    a->display = new (std::nothrow) float[bins];
    a->peak = new (std::nothrow) float[bins];
    a->octaves = new (std::nothrow) float[bins];
    a->prefix = new (std::nothrow) double[bins + 1];
    a->smoothLo = new (std::nothrow) uint32_t[bins];
    a->smoothHi = new (std::nothrow) uint32_t[bins];
    const bool ok = a->window != nullptr && a->power != nullptr && a->level != nullptr && a->display != nullptr &&
                    a->peak != nullptr && a->octaves != nullptr && a->prefix != nullptr && a->smoothLo != nullptr &&
                    a->smoothHi != nullptr && a->fft.init(n);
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
        a->octaves[k] = k == 0 ? 0.0f : std::log2(std::max(hz, 1.0f) / 1000.0f);
    }
    setSmoothing(*a, 0.0f);
#if ORV_ANALYSER_AVX2
    a->wideLanes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#endif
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
    // The ranges are worked out again only for a new width (the display
    // configures its analysers before every analysis).
    const float width = std::isnan(smoothing) ? 0.0f : std::clamp(smoothing, 0.0f, 1.0f);
    if (std::memcmp(&width, &a.smoothing, sizeof width) != 0) setSmoothing(a, width);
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
        if (!(sxx > 1e-12f) || !(syy > 1e-12f)) return 0.0f;
        const float r = sxy / std::sqrt(sxx * syy);
        return std::isfinite(r) ? std::clamp(r, -1.0f, 1.0f) : 0.0f;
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
