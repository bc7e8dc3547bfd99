// Monitoring-chain cost per stereo frame at 48 kHz, blocks of 512 frames.
// Run: build/bench/chain_bench   (the "ns/frame" counter is the figure)
//
// BM_EngineProcess: the whole engine_process (chain, meters, rings) after the
//   35 parameter calls, with every parameter at its initial value (0) or with
//   the chain switched on (1: every listen band, trouble filters, band filter,
//   crossover at 48 dB with solos, high- and low-pass, level match).
// BM_ChainOnly: the chain alone in the same two settings.
// BM_PlainSections: the reference, the same number of second-order sections
//   (116 per channel) run as one plain cascade over the block.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/src/engine_internal.h"

namespace {

const float kInitial[ENGINE_PARAM_COUNT] = {10, 20000, 0, 1000, 2, 0, 0, 0, 1, 300, 4160, 0, 1, 1, 1, 0, 0, 0,
                                            0,  9,     0, 0,    0, 0, 0, 0, 0, 0,   0,    0, 0, 0, 0, 0, 0};
constexpr size_t kBlock = 512;
constexpr int kSectionsOn = 1 + 1 + 84 + 1 + 5 + 24;  // per channel with everything on

void paramsFor(bool on, float (&p)[ENGINE_PARAM_COUNT]) {
    std::copy(std::begin(kInitial), std::end(kInitial), p);
    if (!on) return;
    p[ENGINE_PARAM_HP_FREQ] = 40, p[ENGINE_PARAM_LP_FREQ] = 16000;
    p[ENGINE_PARAM_BAND_MODE] = 2, p[ENGINE_PARAM_BAND_FREQ] = 2500, p[ENGINE_PARAM_BAND_Q] = 4;
    for (uint32_t i = ENGINE_PARAM_LISTEN_SUB; i <= ENGINE_PARAM_TROUBLE_6K; ++i) p[i] = 1;
    p[ENGINE_PARAM_XOVER_SLOPE] = 1, p[ENGINE_PARAM_XOVER_SOLO_LOW] = 1, p[ENGINE_PARAM_XOVER_SOLO_MID] = 1;
    p[ENGINE_PARAM_LEVELMATCH] = 1;
}

struct Signal {
    std::vector<float> l, r, refL, refR;
    Signal() : l(48000), r(48000), refL(48000), refR(48000) {
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, 0.1f);
        for (size_t i = 0; i < l.size(); ++i) {
            l[i] = noise(rng);
            r[i] = 0.7f * l[i] + 0.3f * noise(rng);
            refL[i] = noise(rng);
            refR[i] = noise(rng);
        }
    }
};

void perFrame(benchmark::State& state) {
    state.counters["ns/frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <bool ChainOnly>
void run(benchmark::State& state) {
    float p[ENGINE_PARAM_COUNT];
    paramsFor(state.range(0) != 0, p);
    AnalysisEngine* e = engine_create(48000.0f, kBlock);
    engine_prepare(e, 48000.0f, kBlock);
    static const Signal src;
    std::vector<float> l(kBlock), r(kBlock);
    size_t pos = 0;
    for (auto _ : state) {
        if (pos + kBlock > src.l.size()) pos = 0;
        std::copy_n(src.l.begin() + pos, kBlock, l.begin());
        std::copy_n(src.r.begin() + pos, kBlock, r.begin());
        for (uint32_t i = 0; i < ENGINE_PARAM_COUNT; ++i) engine_set_param(e, i, p[i]);
        if (ChainOnly) {
            e->params.smooth();
            orv::chain_process(*e, l.data(), r.data(), src.refL.data() + pos, src.refR.data() + pos, kBlock);
        } else {
            engine_process(e, l.data(), r.data(), src.refL.data() + pos, src.refR.data() + pos, kBlock);
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        pos += kBlock;
    }
    perFrame(state);
    engine_destroy(e);
}

void BM_EngineProcess(benchmark::State& state) { run<false>(state); }
void BM_ChainOnly(benchmark::State& state) { run<true>(state); }
BENCHMARK(BM_EngineProcess)->Arg(0)->Arg(1)->ArgName("on");
BENCHMARK(BM_ChainOnly)->Arg(0)->Arg(1)->ArgName("on");

void BM_PlainSections(benchmark::State& state) {
    static const Signal src;
    std::vector<orv::Biquad> c(kSectionsOn);
    for (int k = 0; k < kSectionsOn; ++k)
        c[k] = orv::biquad_design(orv::BiquadKind::Peaking, 50.0 * (k + 1), 2.0, 3.0, 48000.0);
    std::vector<orv::BiquadState> st(2 * kSectionsOn);
    std::vector<float> l(kBlock), r(kBlock);
    size_t pos = 0;
    for (auto _ : state) {
        if (pos + kBlock > src.l.size()) pos = 0;
        std::copy_n(src.l.begin() + pos, kBlock, l.begin());
        std::copy_n(src.r.begin() + pos, kBlock, r.begin());
        for (int ch = 0; ch < 2; ++ch) {
            float* x = ch == 0 ? l.data() : r.data();
            for (size_t i = 0; i < kBlock; ++i) {
                float v = x[i];
                for (int k = 0; k < kSectionsOn; ++k) v = orv::biquad_run(c[k], st[ch * kSectionsOn + k], v);
                x[i] = v;
            }
        }
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        pos += kBlock;
    }
    perFrame(state);
}
BENCHMARK(BM_PlainSections);

}  // namespace

BENCHMARK_MAIN();
