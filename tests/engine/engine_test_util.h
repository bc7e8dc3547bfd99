// Small helpers shared by the engine's tests.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "orvelline/engine.h"

namespace enginetest {

struct EngineDeleter {
    void operator()(AnalysisEngine* e) const { engine_destroy(e); }
};
using EnginePtr = std::unique_ptr<AnalysisEngine, EngineDeleter>;
struct AnalyserDeleter {
    void operator()(SpectrumAnalyser* a) const { analyser_destroy(a); }
};
using AnalyserPtr = std::unique_ptr<SpectrumAnalyser, AnalyserDeleter>;

// Gaussian white noise, reproducible from its seed.
inline std::vector<float> noise(size_t frames, float sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, sigma);
    std::vector<float> v(frames);
    for (float& x : v) x = d(rng);
    return v;
}

inline EnginePtr make(float sr = 48000.0f) {
    EnginePtr e(engine_create(sr, 512));
    engine_prepare(e.get(), sr, 512);
    return e;
}

inline VornMeters meters(const AnalysisEngine* e) {
    VornMeters m{};
    engine_read_meters(e, &m);
    return m;
}

// A stereo signal, optionally with a stereo reference.
struct Stereo {
    std::vector<float> l, r;
    size_t size() const { return l.size(); }
    void append(const Stereo& o) {
        l.insert(l.end(), o.l.begin(), o.l.end());
        r.insert(r.end(), o.r.begin(), o.r.end());
    }
};

inline double dbToGain(double db) { return std::pow(10.0, db / 20.0); }
inline double gainToDb(double g) { return 20.0 * std::log10(g); }

// A sine of the given peak level in dBFS in both channels, starting at phase 0
// of sample index `offset` so that consecutive segments join without a jump.
inline Stereo sine(double sr, double freq, double peakDb, double seconds, size_t offset = 0,
                   double phase = 0.0) {
    const size_t n = static_cast<size_t>(std::lround(seconds * sr));
    Stereo s{std::vector<float>(n), std::vector<float>(n)};
    const double a = dbToGain(peakDb);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(offset + i) / sr;
        s.l[i] = s.r[i] = static_cast<float>(a * std::sin(2.0 * M_PI * freq * t + phase));
    }
    return s;
}

// Consecutive 1 kHz segments of (peak dBFS, seconds).
inline Stereo toneSequence(double sr, std::initializer_list<std::pair<double, double>> segments) {
    Stereo out;
    for (const auto& seg : segments) out.append(sine(sr, 1000.0, seg.first, seg.second, out.size()));
    return out;
}

// Feeds a signal through engine_process in blocks; after each block calls
// onBlock(framesDone). The buffers are copied, the signal is left as it was.
inline void feed(AnalysisEngine* e, const Stereo& s, size_t block, const Stereo* ref = nullptr,
                 const std::function<void(size_t)>& onBlock = {}) {
    std::vector<float> l(block), r(block);
    for (size_t pos = 0; pos < s.size(); pos += block) {
        const size_t n = std::min(block, s.size() - pos);
        std::copy_n(s.l.begin() + pos, n, l.begin());
        std::copy_n(s.r.begin() + pos, n, r.begin());
        engine_process(e, l.data(), r.data(), ref ? ref->l.data() + pos : nullptr,
                       ref ? ref->r.data() + pos : nullptr, n);
        if (onBlock) onBlock(pos + n);
    }
}

}  // namespace enginetest
