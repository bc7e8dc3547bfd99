// The spectrum event: time to write one (the editor does it every refresh
// period, 60 ms by default) at block 8192 and 65536 with the space view on and
// 0 or 3 other instances, in the same loop as the analyser calls it makes done
// alone on analysers of its own ("ratio" = event / analyser calls: the event's
// own cost). Also the size of its script, and the framework's way for
// comparison (path 1: a value tree turned into JSON and escaped into the
// script); event_us - calls_us is the building and encoding. Then what the
// web view's pipe does with each script, and the JSON string writer against
// its former form.
// Run: build/bench/spectrum_event_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "editor/SpectrumEvent.h"
#include "editor/ViewNatives.h"
#include "processor/PluginProcessor.h"
#include "tests/support/editor_side.h"
#include "tests/support/json_string_reference.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Instance {
    std::unique_ptr<OrvellineAudioProcessor> p = std::make_unique<OrvellineAudioProcessor>();
    explicit Instance(float freq) {
        p->setRateAndBufferSizeDetails(48000.0, 512);
        p->prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(p->getTotalNumInputChannels(), 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < 300; ++b) {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample(ch, i, 0.3f * std::sin(freq * float(b * 512 + i) * (1.0f + 0.1f * float(ch))));
            p->processBlock(buffer, midi);
        }
    }
};

struct Fixture {
    juce::ScopedJuceInitialiser_GUI init;
    Instance main{0.01f};
    std::vector<std::unique_ptr<Instance>> peers;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The editor's side, its analyser at the given block.
struct Side : orvtest::EditorSide {
    Side(OrvellineAudioProcessor& processor, int block) : EditorSide(processor) {
        auto* settings = new juce::DynamicObject();
        settings->setProperty("block", block);
        natives.setAnalyser({juce::var(settings)});
    }
    orvelline::SpectrumEventInputs inputs(uint32_t now) {
        auto in = EditorSide::inputs(now, 1);
        in.sampleRate = 48000.0;
        return in;
    }
};

void setPeers(size_t count) {
    auto& f = fixture();
    while (f.peers.size() < count) f.peers.push_back(std::make_unique<Instance>(0.02f + 0.01f * float(f.peers.size())));
    while (f.peers.size() > count) f.peers.pop_back();
}

}  // namespace

namespace {

using orvelline::AnalyserHandle;

AnalyserHandle make(int block) { return AnalyserHandle(analyser_create(static_cast<size_t>(block), 48000.0f)); }

void BM_SpectrumEvent(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    const auto peerCount = static_cast<size_t>(state.range(1));
    const bool framework = state.range(2) != 0;
    setPeers(peerCount);
    auto& f = fixture();
    Side side(*f.main.p, block);
    orvelline::JsonEventWriter writer;

    // The same analyser calls, alone.
    const AnalysisEngine* engine = f.main.p->getEngine();
    AnalyserHandle mainA = make(block), refA = make(block);
    AnalyserHandle space[4] = {make(8192), make(8192), make(8192), make(8192)};
    std::vector<AnalyserHandle> peerA, peerL, peerR;
    for (size_t i = 0; i < peerCount; ++i) peerA.push_back(make(block)), peerL.push_back(make(8192)), peerR.push_back(make(8192));
    std::vector<float> bins(65537), peak(65537);
    float chroma[12];

    uint32_t now = 1000;
    Clock::duration eventTime{}, callTime{};
    size_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (framework) {
            // A value tree, its JSON, escaped into the script.
            const auto json = juce::JSON::toString(side.spectrum.build(side.inputs(now)), true);
            const auto script = "window.__JUCE__.backend.emitByBackend(\"orvellineSpectrum\", " +
                                json.replace("\\", "\\\\").replace("'", "\\'").quoted('\'') + ");";
            bytes = std::max(bytes, static_cast<size_t>(script.getNumBytesAsUTF8()));
            benchmark::DoNotOptimize(script);
        } else {
            writer.begin("orvellineSpectrum");
            side.spectrum.write(side.inputs(now), writer);
            writer.end();
            benchmark::DoNotOptimize(writer.data());
            bytes = std::max(bytes, writer.size());
        }
        const auto t1 = Clock::now();
        analyser_analyse(mainA.get(), engine, 0, 2, 1);
        analyser_copy_bins(mainA.get(), bins.data(), peak.data(), bins.size());
        analyser_chroma(mainA.get(), chroma);
        analyser_analyse(refA.get(), engine, 1, 2, 1);
        analyser_copy_bins(refA.get(), bins.data(), nullptr, bins.size());
        for (int k = 0; k < 4; ++k) {
            analyser_analyse(space[k].get(), engine, k < 2 ? 0 : 1, static_cast<uint32_t>(k % 2), 4);
            analyser_copy_bins(space[k].get(), bins.data(), nullptr, bins.size());
        }
        if (side.spectrum.eventCount() % 2 == 0)
            for (size_t i = 0; i < peerCount; ++i) {
                const auto* pe = f.peers[i]->p->getEngine();
                analyser_analyse(peerA[i].get(), pe, 0, 2, 1);
                analyser_copy_bins(peerA[i].get(), bins.data(), nullptr, bins.size());
                analyser_analyse(peerL[i].get(), pe, 0, 0, 4);
                analyser_copy_bins(peerL[i].get(), bins.data(), nullptr, bins.size());
                analyser_analyse(peerR[i].get(), pe, 0, 1, 4);
                analyser_copy_bins(peerR[i].get(), bins.data(), nullptr, bins.size());
            }
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        eventTime += t1 - t0;
        callTime += t2 - t1;
        now += 60;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["event_us"] = std::chrono::duration<double, std::micro>(eventTime).count() / n;
    state.counters["calls_us"] = std::chrono::duration<double, std::micro>(callTime).count() / n;
    state.counters["ratio"] = std::chrono::duration<double>(eventTime).count() /
                              std::chrono::duration<double>(callTime).count();
    state.counters["json_bytes"] = static_cast<double>(bytes);
}
// path 0: our writer (what the editor sends); 1: the framework's way.
BENCHMARK(BM_SpectrumEvent)->ArgNames({"block", "peers", "path"})->ArgsProduct({{8192, 65536}, {0, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// What the framework's Linux web view does with every script before its pipe
// write: the script inside a command object, turned into JSON once more. For
// the event of the given block (3 peers), written by our writer.
void BM_WebViewPipeEncoding(benchmark::State& state) {
    setPeers(3);
    auto& f = fixture();
    Side side(*f.main.p, static_cast<int>(state.range(0)));
    orvelline::JsonEventWriter writer;
    writer.begin("orvellineSpectrum");
    side.spectrum.write(side.inputs(1000), writer);
    writer.end();
    auto* params = new juce::DynamicObject();
    params->setProperty("script", writer.script());
    params->setProperty("requireCallback", true);
    auto* command = new juce::DynamicObject();
    command->setProperty("cmd", "evaluateJavascript");
    command->setProperty("params", juce::var(params));
    const juce::var message(command);
    for (auto _ : state) benchmark::DoNotOptimize(juce::JSON::toString(message));
    state.counters["script_bytes"] = static_cast<double>(writer.size());
}
BENCHMARK(BM_WebViewPipeEncoding)->ArgName("block")->Arg(8192)->Arg(65536)->Unit(benchmark::kMicrosecond);

// The script alone as a JSON string, which is most of that encoding: writer 0
// is the framework's writer as we build it, 1 its former form (one character
// at a time), on the same script in the same run.
void BM_ScriptStringEncoding(benchmark::State& state) {
    setPeers(3);
    auto& f = fixture();
    Side side(*f.main.p, static_cast<int>(state.range(0)));
    orvelline::JsonEventWriter writer;
    writer.begin("orvellineSpectrum");
    side.spectrum.write(side.inputs(1000), writer);
    writer.end();
    const auto script = writer.script();
    const juce::var value(script);
    const bool before = state.range(1) != 0;
    for (auto _ : state) {
        if (before) benchmark::DoNotOptimize(orvtest::jsonStringAsBefore(script, juce::JSON::Encoding::utf8));
        else benchmark::DoNotOptimize(juce::JSON::toString(value));
    }
    state.counters["script_bytes"] = static_cast<double>(writer.size());
}
BENCHMARK(BM_ScriptStringEncoding)->ArgNames({"block", "writer"})->ArgsProduct({{8192, 65536}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
