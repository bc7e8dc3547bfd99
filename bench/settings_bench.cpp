// "orvellineSettings" as the page calls it: a get (the file read, parsed and
// both keys opened) and a set (the same, then the file written through a
// temporary file with fsync and a rename; a new key is sealed first), beside
// the plain file work they rest on in the same run: reading and parsing the
// same file, and writing it atomically. HOME points at a fresh folder.
//
//   build/bench/settings_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>

#include <string>

#include "assistant/AssistantSettings.h"
#include "readings/ProductFiles.h"

namespace {

juce::var setArgs(std::initializer_list<std::pair<const char*, juce::var>> entries) {
    auto* o = new juce::DynamicObject();
    o->setProperty("action", "set");
    for (const auto& [k, v] : entries) o->setProperty(k, v);
    return juce::var(o);
}

// A home of the run's own holding settings with both keys sealed.
const juce::File& settingsFile() {
    static const juce::File file = [] {
        std::string pattern = (juce::File::getSpecialLocation(juce::File::tempDirectory).getFullPathName() +
                               "/orv-settings-bench-XXXXXX")
                                  .toStdString();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        setenv("HOME", pattern.c_str(), 1);
        static const juce::File home(pattern);
        std::atexit([] { home.deleteRecursively(); });
        unsetenv("XDG_CONFIG_HOME");
        orvelline::handleAssistantSettings(setArgs({{"apiKey", "sk-ant-api03-bench-0123456789abcdefghijklmnopqrstuv"},
                                                    {"openaiKey", "sk-proj-bench-0123456789abcdefghijklmnop"}}),
                                           juce::File());
        return orvelline::getAssistantSettingsFile();
    }();
    return file;
}

void BM_Get(benchmark::State& state) {
    settingsFile();
    const juce::var get = setArgs({});
    get.getDynamicObject()->setProperty("action", "get");
    for (auto _ : state) benchmark::DoNotOptimize(orvelline::handleAssistantSettings(get, juce::File()));
}

void BM_ReadAndParse(benchmark::State& state) {
    const auto& file = settingsFile();
    for (auto _ : state) benchmark::DoNotOptimize(orvelline::readJsonFile(file));
}

void BM_SetProvider(benchmark::State& state) {
    settingsFile();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(orvelline::handleAssistantSettings(setArgs({{"provider", ++i % 2 ? "openai" : "anthropic"}}), juce::File()));
}

void BM_SetKey(benchmark::State& state) {
    settingsFile();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(orvelline::handleAssistantSettings(
            setArgs({{"apiKey", "sk-ant-api03-bench-" + juce::String(++i) + "-0123456789abcdefghijklmnop"}}), juce::File()));
}

void BM_WriteAtomically(benchmark::State& state) {
    const auto& file = settingsFile();
    const auto text = file.loadFileAsString();
    const auto other = file.getSiblingFile("plain.json");
    for (auto _ : state) benchmark::DoNotOptimize(orvelline::writeTextAtomically(other, text, 0600));
}

BENCHMARK(BM_Get)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAndParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetProvider)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteAtomically)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
