// The capture requests' poll over a requests folder holding 0, 100 and 10,000
// requests for another instance (each one listed, dated and parsed), beside a
// bare listing of the same folder with its dates; and one request dropped
// and claimed: the request written, then the poll that claims it (the
// publisher polls every 500 ms, so a request waits 250 ms on average before
// this). HOME points at a temporary folder for the run.
//
//   build/bench/capture_requests_bench
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "processor/PluginProcessor.h"
#include "readings/ProductFiles.h"
#include "readings/ReadingsPublisher.h"

namespace {

juce::File& benchHome() {
    static juce::File home = [] {
        auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getChildFile("orv-requests-bench-" + juce::String(juce::Random::getSystemRandom().nextInt64()));
        dir.createDirectory();
        setenv("HOME", dir.getFullPathName().toRawUTF8(), 1);
        unsetenv("XDG_CONFIG_HOME");
        return dir;
    }();
    return home;
}

struct Served {
    std::unique_ptr<OrvellineAudioProcessor> p;
    juce::AudioBuffer<float> buffer{2, 12000};
    juce::MidiBuffer midi;
    Served() {
        benchHome();
        p = std::make_unique<OrvellineAudioProcessor>();
        p->readingsPublisher->stopTimer();
        p->setRateAndBufferSizeDetails(48000.0, 12000);
        p->prepareToPlay(48000.0, 12000);
        p->setInstanceName("Bench");
        for (int i = 0; i < buffer.getNumSamples(); ++i) {
            buffer.setSample(0, i, 0.1f * std::sin(0.05f * i));
            buffer.setSample(1, i, 0.1f * std::sin(0.05f * i));
        }
    }
    void tick() {
        p->processBlock(buffer, midi);
        p->readingsPublisher->timerCallback();
    }
};

juce::File freshFolder(int64_t others) {
    const auto folder = orvelline::getRequestsFolder();
    folder.deleteRecursively();
    folder.createDirectory();
    for (int64_t i = 0; i < others; ++i)
        orvelline::childFile(folder, "other-" + juce::String(i) + ".json")
            .replaceWithText("{\"id\": \"other-" + juce::String(i) + "\", \"target\": \"Someone else\", \"seconds\": 2}");
    return folder;
}

void BM_PollRequests(benchmark::State& state) {
    Served s;
    freshFolder(state.range(0));
    for (auto _ : state) s.p->readingsPublisher->pollRequests();
    state.SetItemsProcessed(state.iterations() * std::max<int64_t>(1, state.range(0)));
}
BENCHMARK(BM_PollRequests)->Arg(0)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The reference: the same folder listed with each file's date, nothing read.
void BM_BareListing(benchmark::State& state) {
    const auto folder = freshFolder(state.range(0));
    const std::string path = folder.getFullPathName().toStdString();
    for (auto _ : state) {
        int64_t n = 0;
        DIR* dir = ::opendir(path.c_str());
        while (const dirent* e = ::readdir(dir)) {
            struct stat st {};
            n += ::lstat((path + "/" + e->d_name).c_str(), &st) == 0 ? 1 : 0;
        }
        ::closedir(dir);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * std::max<int64_t>(1, state.range(0)));
}
BENCHMARK(BM_BareListing)->Arg(0)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A request dropped (written whole) and claimed by the next poll; the claim
// is then answered and its answer removed, outside the timing.
void BM_DropToClaim(benchmark::State& state) {
    Served s;
    const auto folder = freshFolder(0);
    s.tick();
    s.tick();
    auto& pub = *s.p->readingsPublisher;
    for (auto _ : state) {
        orvelline::writeTextAtomically(orvelline::childFile(folder, "r.json"), "{\"id\": \"r\", \"seconds\": 2}");
        pub.pollRequests();
        state.PauseTiming();
        if (pub.getCaptureState() == 0) state.SkipWithError("not claimed");
        pub.finishRequestCapture(false, "bench");
        orvelline::childFile(folder, "r.done.json").deleteFile();
        s.tick();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DropToClaim)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
