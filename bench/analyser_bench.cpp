// Spectrum analyser cost against the bare FFT it is built on, and band dynamics.
// Run: build/bench/analyser_bench
//   BM_AnalyserAnalyse/N over BM_FftwExecute/N (same run) is the analyser's own
//   overhead: ring read, window, power, averaging, dB conversion, peak hold.
#include <benchmark/benchmark.h>

#include <fftw3.h>

#include <chrono>
#include <random>
#include <vector>

#include "engine/include/orvelline/engine.h"

namespace {

AnalysisEngine* filledEngine() {
    AnalysisEngine* e = engine_create(48000.0f, 512);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> l(512), r(512);
    for (int b = 0; b < 600; ++b) {
        for (size_t i = 0; i < l.size(); ++i) {
            l[i] = noise(rng);
            r[i] = 0.5f * l[i] + noise(rng);
        }
        engine_process(e, l.data(), r.data(), nullptr, nullptr, l.size());
    }
    return e;
}

void BM_FftwExecute(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    for (int i = 0; i < n; ++i) in[i] = noise(rng);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_FftwExecute)->Arg(8192)->Arg(65536)->ArgName("N")->Unit(benchmark::kMicrosecond);

// range(1): 0 plain (mid channel, averaging 4), 1 with third-octave smoothing,
// 3 dB/octave tilt and a decaying peak hold.
void BM_AnalyserAnalyse(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    AnalysisEngine* e = filledEngine();
    SpectrumAnalyser* a = analyser_create(n, 48000.0f);
    if (state.range(1) != 0) analyser_configure(a, 3.0f, 1.0f / 3.0f, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyser_analyse(a, e, 0, 2, 4));
        benchmark::ClobberMemory();
    }
    analyser_destroy(a);
    engine_destroy(e);
}
BENCHMARK(BM_AnalyserAnalyse)->ArgsProduct({{8192, 65536}, {0, 1}})->ArgNames({"N", "styled"})
    ->Unit(benchmark::kMicrosecond);

// Both in one loop, alternating, so that a busy machine slows both alike: the
// "ratio" counter is analyser time over bare transform time.
void BM_AnalyserOverFftw(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    AnalysisEngine* e = filledEngine();
    SpectrumAnalyser* a = analyser_create(static_cast<size_t>(n), 48000.0f);
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    for (int i = 0; i < n; ++i) in[i] = noise(rng);
    using Clock = std::chrono::steady_clock;
    Clock::duration bare{}, analyser{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        fftwf_execute(plan);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(analyser_analyse(a, e, 0, 2, 4));
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        bare += t1 - t0;
        analyser += t2 - t1;
    }
    const double iters = static_cast<double>(state.iterations());
    state.counters["fftw_us"] = std::chrono::duration<double, std::micro>(bare).count() / iters;
    state.counters["analyser_us"] = std::chrono::duration<double, std::micro>(analyser).count() / iters;
    state.counters["ratio"] = std::chrono::duration<double>(analyser).count() / std::chrono::duration<double>(bare).count();
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
    analyser_destroy(a);
    engine_destroy(e);
}
BENCHMARK(BM_AnalyserOverFftw)->Arg(8192)->Arg(65536)->ArgName("N")->Unit(benchmark::kMicrosecond);

void BM_EngineDynamics(benchmark::State& state) {
    AnalysisEngine* e = filledEngine();
    BandDynamics out[ENGINE_DYNAMICS_BANDS];
    const size_t frames = 131072;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine_dynamics(e, frames, out, ENGINE_DYNAMICS_BANDS));
        benchmark::ClobberMemory();
    }
    state.counters["ns/frame"] = benchmark::Counter(static_cast<double>(state.iterations() * frames),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    engine_destroy(e);
}
BENCHMARK(BM_EngineDynamics)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
