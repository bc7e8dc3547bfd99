// The readings publisher's cost per second per instance (four ticks and one
// readings file) at 48 and 96 kHz, beside the four bare analyser calls of the
// same four ticks; resampleSpectrum beside a plain copy of as many values; and
// listSnapshots over 10, 100 and 500 files. HOME points at a temporary folder
// for the run, so the files written here go nowhere else. 24 instances take
// 24 x (time per second) of a core.
//
//   build/bench/readings_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "processor/PluginProcessor.h"
#include "readings/ReadingsPublisher.h"
#include "readings/SnapshotStore.h"

namespace {

juce::File& benchHome() {
    static juce::File home = [] {
        auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getChildFile("orv-readings-bench-" + juce::String(juce::Random::getSystemRandom().nextInt64()));
        dir.createDirectory();
        setenv("HOME", dir.getFullPathName().toRawUTF8(), 1);
        unsetenv("XDG_CONFIG_HOME");
        return dir;
    }();
    return home;
}

struct Instance {
    std::unique_ptr<OrvellineAudioProcessor> p;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    double phase = 0.0;
    int quarter;

    explicit Instance(double rate) : quarter(static_cast<int>(rate / 4)) {
        benchHome();
        p = std::make_unique<OrvellineAudioProcessor>();
        p->readingsPublisher->stopTimer();
        p->setRateAndBufferSizeDetails(rate, quarter);
        p->prepareToPlay(rate, quarter);
        buffer.setSize(2, quarter);
        for (int i = 0; i < 8; ++i) play();
    }
    // A quarter second of a tone with a little noise, as one block.
    void play() {
        auto& rng = juce::Random::getSystemRandom();
        for (int i = 0; i < quarter; ++i) {
            phase += 0.0571;
            buffer.setSample(0, i, static_cast<float>(0.3 * std::sin(phase)) + 0.01f * (rng.nextFloat() - 0.5f));
            buffer.setSample(1, i, static_cast<float>(0.2 * std::sin(1.7 * phase)) + 0.01f * (rng.nextFloat() - 0.5f));
        }
        p->processBlock(buffer, midi);
    }
};

// One iteration is one second: four ticks (the fourth writes the file), each
// after a quarter second of new audio (not timed).
void BM_PublisherSecond(benchmark::State& state) {
    juce::ScopedJuceInitialiser_GUI juce;
    Instance in(static_cast<double>(state.range(0)));
    auto& publisher = *in.p->readingsPublisher;
    for (auto _ : state) {
        for (int t = 0; t < 4; ++t) {
            state.PauseTiming();
            in.play();
            state.ResumeTiming();
            publisher.timerCallback();
        }
    }
}
BENCHMARK(BM_PublisherSecond)->ArgName("rate")->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same four quarter seconds through four bare analysers (mid, left,
// right, side), nothing else.
void BM_BareAnalysersSecond(benchmark::State& state) {
    juce::ScopedJuceInitialiser_GUI juce;
    const auto rate = static_cast<double>(state.range(0));
    Instance in(rate);
    SpectrumAnalyser* a[4];
    for (auto*& x : a) x = analyser_create(8192, static_cast<float>(rate));
    const uint32_t channels[4] = {2, 0, 1, 3};
    std::vector<float> bins(4097);
    for (auto _ : state) {
        for (int t = 0; t < 4; ++t) {
            state.PauseTiming();
            in.play();
            state.ResumeTiming();
            for (int c = 0; c < 4; ++c) {
                analyser_analyse_span(a[c], in.p->getEngine(), 0, channels[c], static_cast<size_t>(in.quarter));
                analyser_copy_bins(a[c], bins.data(), nullptr, bins.size());
            }
        }
        benchmark::DoNotOptimize(bins.data());
    }
    for (auto* x : a) analyser_destroy(x);
}
BENCHMARK(BM_BareAnalysersSecond)->ArgName("rate")->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<float> sourceSpectrum() {
    std::vector<float> src(4097);
    for (size_t i = 0; i < src.size(); ++i) src[i] = -20.0f - 60.0f * std::sin(0.001f * static_cast<float>(i));
    return src;
}

void BM_ResampleSpectrum(benchmark::State& state) {
    const auto src = sourceSpectrum();
    const auto count = static_cast<size_t>(state.range(0));
    const int32_t block = static_cast<int32_t>((count - 1) * 2);
    std::vector<float> out(count);
    for (auto _ : state) {
        orvelline::resampleSpectrum(src, 48000.0, 8192, out, count, 44100.0, block, 4.5f);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ResampleSpectrum)->ArgName("bins")->Arg(2049)->Arg(4097)->Arg(32769);

// A plain copy of as many values (the source repeated as needed).
void BM_PlainCopy(benchmark::State& state) {
    const auto src = sourceSpectrum();
    const auto count = static_cast<size_t>(state.range(0));
    std::vector<float> out(count);
    for (auto _ : state) {
        for (size_t i = 0; i < count; i += src.size())
            std::copy_n(src.data(), std::min(src.size(), count - i), out.data() + i);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlainCopy)->ArgName("bins")->Arg(2049)->Arg(4097)->Arg(32769);

void BM_ListSnapshots(benchmark::State& state) {
    juce::ScopedJuceInitialiser_GUI juce;
    benchHome();
    const auto folder = orvelline::getSnapshotsFolder();
    folder.deleteRecursively();
    const auto files = static_cast<int>(state.range(0));
    orvelline::Snapshot s;
    s.spectrum = sourceSpectrum();
    s.spaceL = s.spectrum;
    s.spaceR = s.spectrum;
    for (int i = 0; i < files; ++i) {
        s.name = "Snapshot " + juce::String(i);
        s.created = "2026-01-01T00:00:" + juce::String(i % 60).paddedLeft('0', 2) + ".000Z";
        orvelline::saveSnapshot(s);
    }
    size_t listed = 0;
    for (auto _ : state) listed = orvelline::listSnapshots().size();
    state.counters["listed"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListSnapshots)->ArgName("files")->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchHome().deleteRecursively();
    return 0;
}
