// The capture requests' poll over a requests folder holding 0, 100 and 10,000
// requests for another instance (each one listed, dated and parsed), beside a
// bare listing of the same folder with its dates; the same over hostile
// folders; and one request dropped
// and claimed: the request written, then the poll that claims it (the
// publisher polls every 500 ms, so a request waits 250 ms on average before
// this). HOME points at a temporary folder for the run.
//
//   build/bench/capture_requests_bench
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

// The hostile folders of tests/readings/test_hostile_entries.py, each beside
// one request for another instance: 100,000 junk *.json files, a 2 GiB sparse
// file, a 32 MB request, 60,000 nested "[", a FIFO and a link to /dev/zero.
// The poll after the first (which reads what it has not read yet) costs what
// every later poll costs; the bare listing beside it reads every entry's name
// and lstat, as a poll without a bound would.
enum Hostile { junk100k, sparse2g, big32m, deep60k, fifo, zeroLink, hostileKinds };
const char* const kHostileNames[] = {"100,000 junk files", "2 GiB sparse", "32 MB request", "60,000 nested [",
                                     "FIFO", "link to /dev/zero"};

juce::File hostileFolder(int kind) {
    const auto folder = freshFolder(1);
    const std::string bad = orvelline::childFile(folder, "bad.json").getFullPathName().toStdString();
    switch (kind) {
        case junk100k:
            for (int i = 0; i < 100000; ++i) orvelline::childFile(folder, "junk-" + juce::String(i) + ".json").replaceWithText("junk");
            break;
        case sparse2g:
            if (FILE* f = std::fopen(bad.c_str(), "wb")) {
                if (::ftruncate(::fileno(f), 2LL * 1024 * 1024 * 1024) != 0) std::perror("ftruncate");
                std::fclose(f);
            }
            break;
        case big32m:
            orvelline::childFile(folder, "bad.json")
                .replaceWithText("{\"target\": \"Someone else\", \"pad\": \"" + juce::String::repeatedString("x", 32 << 20) + "\"}");
            break;
        case deep60k: orvelline::childFile(folder, "bad.json").replaceWithText(juce::String::repeatedString("[", 60000)); break;
        case fifo: ::mkfifo(bad.c_str(), 0644); break;
        case zeroLink: ::symlink("/dev/zero", bad.c_str()); break;
        default: break;
    }
    return folder;
}

void BM_PollHostileFolder(benchmark::State& state) {
    Served s;
    hostileFolder(static_cast<int>(state.range(0)));
    state.SetLabel(kHostileNames[state.range(0)]);
    auto& pub = *s.p->readingsPublisher;
    // The first walk over the folder looks at every entry once: its polls
    // and their time are counted apart.
    const double start = juce::Time::getMillisecondCounterHiRes();
    int firstPolls = 0;
    while (pub.getRequestPasses() < 1) {
        pub.pollRequests();
        ++firstPolls;
    }
    state.counters["firstWalkMs"] = juce::Time::getMillisecondCounterHiRes() - start;
    state.counters["firstWalkPolls"] = firstPolls;
    const auto passes = pub.getRequestPasses();
    for (auto _ : state) pub.pollRequests();
    // How many polls a later walk (every entry seen before) takes.
    const auto walks = pub.getRequestPasses() - passes;
    if (walks > 0) state.counters["pollsPerWalk"] = static_cast<double>(state.iterations()) / static_cast<double>(walks);
}
BENCHMARK(BM_PollHostileFolder)->DenseRange(0, hostileKinds - 1)->Unit(benchmark::kMicrosecond);

void BM_BareListingHostileFolder(benchmark::State& state) {
    const auto folder = hostileFolder(static_cast<int>(state.range(0)));
    state.SetLabel(kHostileNames[state.range(0)]);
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
}
BENCHMARK(BM_BareListingHostileFolder)->DenseRange(0, hostileKinds - 1)->Unit(benchmark::kMicrosecond);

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
