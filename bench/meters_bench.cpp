// The engine's whole per-block cost (chain, meters, true peak, loudness, rings)
// per stereo frame, side by side with libebur128 measuring M, S, I, LRA and
// true peak on the same signal and queried every 100 ms.
// Run: build/bench/meters_bench   (compare the "ns/frame" counters)
#include <benchmark/benchmark.h>

#include <ebur128.h>

#include <random>
#include <vector>

#include "engine/include/orvelline/engine.h"

namespace {

constexpr size_t kBlock = 512;
constexpr double kRate = 48000.0;

const float kInitial[ENGINE_PARAM_COUNT] = {10, 20000, 0, 1000, 2, 0, 0, 0, 1, 300, 4160, 0, 1, 1, 1, 0, 0, 0,
                                            0,  9,     0, 0,    0, 0, 0, 0, 0, 0,   0,    0, 0, 0, 0, 0, 0};

// Ten seconds of programme: stereo noise with a level that moves, and a reference.
struct Signal {
    std::vector<float> l, r, refL, refR, interleaved;
    Signal() {
        const size_t n = static_cast<size_t>(10 * kRate);
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        l.resize(n);
        r.resize(n);
        refL.resize(n);
        refR.resize(n);
        interleaved.resize(2 * n);
        for (size_t i = 0; i < n; ++i) {
            const float g = 0.02f + 0.15f * static_cast<float>((i / 12000) % 7) / 6.0f;
            l[i] = g * noise(rng);
            r[i] = 0.7f * l[i] + 0.3f * g * noise(rng);
            refL[i] = 0.1f * noise(rng);
            refR[i] = 0.1f * noise(rng);
            interleaved[2 * i] = l[i];
            interleaved[2 * i + 1] = r[i];
        }
    }
};

const Signal& signal() {
    static const Signal s;
    return s;
}

void perFrame(benchmark::State& state) {
    state.counters["ns/frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EngineEverything(benchmark::State& state) {
    const Signal& s = signal();
    const bool withRef = state.range(0) != 0;
    AnalysisEngine* e = engine_create(static_cast<float>(kRate), kBlock);
    engine_prepare(e, static_cast<float>(kRate), kBlock);
    std::vector<float> l(kBlock), r(kBlock);
    VornMeters m;
    size_t pos = 0, sinceRead = 0;
    for (auto _ : state) {
        if (pos + kBlock > s.l.size()) pos = 0;
        std::copy_n(s.l.begin() + pos, kBlock, l.begin());
        std::copy_n(s.r.begin() + pos, kBlock, r.begin());
        for (uint32_t p = 0; p < ENGINE_PARAM_COUNT; ++p) engine_set_param(e, p, kInitial[p]);
        engine_process(e, l.data(), r.data(), withRef ? s.refL.data() + pos : nullptr,
                       withRef ? s.refR.data() + pos : nullptr, kBlock);
        sinceRead += kBlock;
        if (sinceRead >= 4800) {  // a reader every 100 ms, as the editor does
            engine_read_meters(e, &m);
            benchmark::DoNotOptimize(m);
            sinceRead -= 4800;
        }
        benchmark::DoNotOptimize(l.data());
        pos += kBlock;
    }
    perFrame(state);
    engine_destroy(e);
}
BENCHMARK(BM_EngineEverything)->Arg(0)->Arg(1)->ArgName("ref");

void BM_Libebur128(benchmark::State& state) {
    const Signal& s = signal();
    const int histogram = state.range(0) != 0 ? EBUR128_MODE_HISTOGRAM : 0;
    ebur128_state* st = ebur128_init(2, static_cast<unsigned long>(kRate),
                                     EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA |
                                         EBUR128_MODE_TRUE_PEAK | histogram);
    const size_t frames = s.l.size();
    size_t pos = 0, sinceRead = 0;
    double sum = 0;
    for (auto _ : state) {
        if (pos + kBlock > frames) pos = 0;
        ebur128_add_frames_float(st, s.interleaved.data() + 2 * pos, kBlock);
        sinceRead += kBlock;
        if (sinceRead >= 4800) {
            double v;
            ebur128_loudness_momentary(st, &v);
            sum += v;
            ebur128_loudness_shortterm(st, &v);
            sum += v;
            ebur128_loudness_global(st, &v);
            sum += v;
            ebur128_loudness_range(st, &v);
            sum += v;
            ebur128_true_peak(st, 0, &v);
            sum += v;
            ebur128_true_peak(st, 1, &v);
            sum += v;
            sinceRead -= 4800;
        }
        benchmark::DoNotOptimize(sum);
        pos += kBlock;
    }
    perFrame(state);
    ebur128_destroy(&st);
}
BENCHMARK(BM_Libebur128)->Arg(1)->Arg(0)->ArgName("histogram");

}  // namespace

BENCHMARK_MAIN();
