// engine_process cost per stereo frame, at 48 kHz with blocks of 512 frames.
// Run: build/bench/engine_bench   (the "ns/frame" counter is the figure)
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/include/orvelline/engine.h"

namespace {

const float kInitial[ENGINE_PARAM_COUNT] = {10, 20000, 0, 1000, 2, 0, 0, 0, 1, 300, 4160, 0, 1, 1, 1, 0, 0, 0,
                                            0,  9,     0, 0,    0, 0, 0, 0, 0, 0,   0,    0, 0, 0, 0, 0, 0};

void BM_EngineProcess(benchmark::State& state) {
    const size_t block = static_cast<size_t>(state.range(0));
    const bool withRef = state.range(1) != 0;
    AnalysisEngine* e = engine_create(48000.0f, static_cast<int32_t>(block));
    engine_prepare(e, 48000.0f, static_cast<int32_t>(block));
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> srcL(48000), srcR(48000), refL(48000), refR(48000);
    for (size_t i = 0; i < srcL.size(); ++i) {
        srcL[i] = noise(rng);
        srcR[i] = 0.7f * srcL[i] + noise(rng) * 0.3f;
        refL[i] = noise(rng);
        refR[i] = noise(rng);
    }
    std::vector<float> l(block), r(block);
    size_t pos = 0;
    for (auto _ : state) {
        if (pos + block > srcL.size()) pos = 0;
        std::copy_n(srcL.begin() + pos, block, l.begin());
        std::copy_n(srcR.begin() + pos, block, r.begin());
        for (uint32_t p = 0; p < ENGINE_PARAM_COUNT; ++p) engine_set_param(e, p, kInitial[p]);
        engine_process(e, l.data(), r.data(), withRef ? refL.data() + pos : nullptr,
                       withRef ? refR.data() + pos : nullptr, block);
        benchmark::DoNotOptimize(l.data());
        pos += block;
    }
    state.counters["ns/frame"] = benchmark::Counter(static_cast<double>(state.iterations() * block),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    engine_destroy(e);
}
BENCHMARK(BM_EngineProcess)->ArgsProduct({{512}, {0, 1}})->ArgNames({"block", "ref"});

}  // namespace

BENCHMARK_MAIN();
