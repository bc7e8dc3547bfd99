// The meters event: time to build one (the editor does this about 30 times a
// second) at windowMs 100 and 5000, with and without a reference, and its
// size as JSON text. Compared in the same run with the engine's own part (the
// scope copy and the wave), which every build contains. BM_BuildMetersEvent
// and BM_BuildAndSerialise are the framework's way (a value tree and its
// JSON); BM_WriteMetersEventBesideEngineCalls is what the editor sends.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "editor/MetersEvent.h"

namespace {

struct Fixture {
    AnalysisEngine* engine = engine_create(48000.0f, 512);
    std::vector<float> scope = std::vector<float>(1024), wave = std::vector<float>(2400),
                       waveRef = std::vector<float>(2400);
    Fixture() {
        std::vector<float> l(512), r(512), rl(512), rr(512);
        for (int b = 0; b < 1200; ++b) {
            for (size_t i = 0; i < 512; ++i) {
                const float t = float(b * 512) + float(i);
                l[i] = 0.5f * std::sin(0.01f * t), r[i] = 0.4f * std::sin(0.013f * t);
                rl[i] = 0.3f * std::sin(0.007f * t), rr[i] = 0.2f * std::sin(0.011f * t);
            }
            engine_process(engine, l.data(), r.data(), rl.data(), rr.data(), 512);
        }
    }
    ~Fixture() { engine_destroy(engine); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The inputs for a run's (windowMs, ref) arguments.
orvelline::MetersEventInputs inputsFor(const benchmark::State& state) {
    orvelline::MetersEventInputs in;
    in.engine = fixture().engine;
    engine_read_meters(in.engine, &in.meters);
    in.refActive = state.range(1) != 0;
    in.sampleRate = 48000.0;
    in.scope = {static_cast<int32_t>(state.range(0)), true, 0.0, 0.0, 1};
    return in;
}

void BM_BuildMetersEvent(benchmark::State& state) {
    auto& f = fixture();
    const auto in = inputsFor(state);
    size_t bytes = 0;
    for (auto _ : state) {
        auto event = orvelline::buildMetersEvent(in, {f.scope.data(), f.wave.data(), f.waveRef.data()});
        benchmark::DoNotOptimize(event);
        state.PauseTiming();
        bytes = juce::JSON::toString(event, true).getNumBytesAsUTF8();
        state.ResumeTiming();
    }
    state.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BuildMetersEvent)->ArgNames({"windowMs", "ref"})->Args({100, 0})->Args({100, 1})->Args({5000, 0})->Args({5000, 1});

// The event and its JSON text, as the web view receives it.
void BM_BuildAndSerialise(benchmark::State& state) {
    auto& f = fixture();
    const auto in = inputsFor(state);
    for (auto _ : state) {
        auto text = juce::JSON::toString(orvelline::buildMetersEvent(in, {f.scope.data(), f.wave.data(), f.waveRef.data()}), true);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_BuildAndSerialise)->ArgNames({"windowMs", "ref"})->Args({100, 1})->Args({5000, 1});

// The engine's part alone: the scope copy and a triggered wave of the same span.
void BM_EngineCallsOnly(benchmark::State& state) {
    auto& f = fixture();
    const size_t span = static_cast<size_t>(state.range(0)) * 48;
    float* ref = state.range(1) != 0 ? f.waveRef.data() : nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine_copy_history(f.engine, f.scope.data(), 512));
        benchmark::DoNotOptimize(engine_wave_triggered(f.engine, f.wave.data(), ref, 1200, span, 1));
    }
}
BENCHMARK(BM_EngineCallsOnly)->ArgNames({"windowMs", "ref"})->Args({100, 0})->Args({100, 1})->Args({5000, 0})->Args({5000, 1});

// What the editor sends: the event written as its script by our writer, in
// the same loop as the engine calls alone ("ratio" = event / engine calls).
void BM_WriteMetersEventBesideEngineCalls(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    auto& f = fixture();
    const auto in = inputsFor(state);
    const size_t span = static_cast<size_t>(state.range(0)) * 48;
    float* ref = in.refActive ? f.waveRef.data() : nullptr;
    orvelline::JsonEventWriter writer;
    Clock::duration event{}, calls{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        writer.begin("orvellineMeters");
        orvelline::writeMetersEvent(in, {f.scope.data(), f.wave.data(), f.waveRef.data()}, writer);
        writer.end();
        benchmark::DoNotOptimize(writer.data());
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(engine_copy_history(f.engine, f.scope.data(), 512));
        benchmark::DoNotOptimize(engine_wave_triggered(f.engine, f.wave.data(), ref, 1200, span, 1));
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        event += t1 - t0;
        calls += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["event_us"] = std::chrono::duration<double, std::micro>(event).count() / n;
    state.counters["calls_us"] = std::chrono::duration<double, std::micro>(calls).count() / n;
    state.counters["ratio"] = std::chrono::duration<double>(event).count() / std::chrono::duration<double>(calls).count();
    state.counters["script_bytes"] = static_cast<double>(writer.size());
}
BENCHMARK(BM_WriteMetersEventBesideEngineCalls)->ArgNames({"windowMs", "ref"})->Args({100, 0})->Args({100, 1})
    ->Args({5000, 0})->Args({5000, 1});

}  // namespace

BENCHMARK_MAIN();
