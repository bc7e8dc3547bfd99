// The Live set locator at its worst, on the message thread's own terms (a
// table of figures, run by hand: build/bench/set_locator_bench [rounds]):
//   - a search of a tree of 20,420 folders (20 x 20 x 50 below a companion
//     root, every one within the depth) for a set that is in none of them,
//     the first locate in the process (the tree was just made, so the
//     kernel's caches hold it: a disk cold from a boot is slower still) and
//     the median of the following ones, beside a plain walk of the same tree
//     to the same depth with std::filesystem in the same run;
//   - Live's logs at 8 MB (one line in 20 a "Loading document" line, none of a
//     set that still exists) read by findLoggedSets, beside reading the same
//     bytes through the shared reader alone;
//   - the whole stall of one locate with both.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <stdlib.h>

#include "assistant/SetLocator.h"
#include "readings/OutsideFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

double msOf(const std::function<void()>& fn) {
    const auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

size_t plainWalk(const std::filesystem::path& root, int depth) {
    size_t folders = 0;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; it != end; it.increment(ec)) {
        if (it->is_directory(ec)) {
            ++folders;
            if (it.depth() >= depth - 1) it.disable_recursion_pending();
        }
    }
    return folders;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 9;
    const auto* tmp = ::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp == '/' ? tmp : "/tmp") + "/orvelline-locator-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const std::filesystem::path base(pattern);
    const auto root = base / "sets";

    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 20; ++b)
            for (int c = 0; c < 50; ++c)
                std::filesystem::create_directories(root / ("Artist " + std::to_string(a)) / ("Album " + std::to_string(b)) /
                                                    ("Song " + std::to_string(c) + " Project"));
    std::filesystem::create_directories(base / "VornLabs/Tallisk");
    std::ofstream(base / "VornLabs/Tallisk/sets.json") << "{\"roots\": [\"" << root.string() << "\"]}";

    orvelline::LocatorPlaces places;
    places.abletonFolder = juce::File(juce::String((base / "Ableton").string()));
    places.setsFile = juce::File(juce::String((base / "VornLabs/Tallisk/sets.json").string()));
    places.documents = juce::File(juce::String((base / "Documents").string()));
    places.music = juce::File(juce::String((base / "Music").string()));
    places.windowTitle = [] { return juce::String("Nowhere [Nowhere Project] - Ableton Live 12 Suite"); };

    std::printf("locate at its worst: a set in no log and in none of %zu folders\n\n", plainWalk(root, 4));
    const double cold = msOf([&] { orvelline::locateLiveSet({}, places); });
    std::vector<double> warm, walk;
    for (int i = 0; i < rounds; ++i) {
        warm.push_back(msOf([&] { orvelline::locateLiveSet({}, places); }));
        walk.push_back(msOf([&] { plainWalk(root, 4); }));
    }
    std::printf("%-46s %10s\n", "", "ms");
    std::printf("%-46s %10.1f\n", "search, first locate in the process", cold);
    std::printf("%-46s %10.1f\n", "search, median of the next ones", median(warm));
    std::printf("%-46s %10.1f\n", "plain std::filesystem walk, same depth", median(walk));
    std::printf("%-46s %10.2f\n\n", "ratio (search / plain walk)", median(warm) / median(walk));

    // Live's logs: one of 8 MB.
    const auto logFolder = base / "Ableton" / "Live 12.1.5" / "Preferences";
    std::filesystem::create_directories(logFolder);
    int named = 0;
    {
        std::ofstream log(logFolder / "Log.txt", std::ios::binary);
        size_t bytes = 0;
        for (int i = 0; bytes < 8u * 1024 * 1024; ++i) {
            std::string line;
            if (i % 20 == 0 && ++named > 0)
                line = "2027-01-03T10:00:00.000000: info: Loading document \"" + (base / "gone").string() + "/Set " +
                       std::to_string(i) + " Project/Set " + std::to_string(i) + ".als\"\r\n";
            else
                line = "2027-01-03T10:00:00.000000: info: Midi: Device 'Port " + std::to_string(i) +
                       "' reports 0 inputs and 0 outputs; the control surface stays off.\r\n";
            log << line;
            bytes += line.size();
        }
    }
    const auto logFile = juce::File(juce::String((logFolder / "Log.txt").string()));
    std::vector<double> logged, read, whole;
    for (int i = 0; i < rounds; ++i) {
        logged.push_back(msOf([&] { orvelline::findLoggedSets(places.abletonFolder); }));
        read.push_back(msOf([&] { orvelline::readOutsideFile(logFile, 64u * 1024 * 1024); }));
        whole.push_back(msOf([&] { orvelline::locateLiveSet({}, places); }));
    }
    std::printf("Live's log of %.1f MB, %d lines naming sets\n", static_cast<double>(logFile.getSize()) / (1024.0 * 1024.0), named);
    std::printf("%-46s %10.1f\n", "findLoggedSets", median(logged));
    std::printf("%-46s %10.1f\n", "the same bytes through the shared reader", median(read));
    std::printf("%-46s %10.2f\n", "ratio (findLoggedSets / read)", median(logged) / median(read));
    std::printf("%-46s %10.1f\n", "one locate with both (the message-thread stall)", median(whole));

    std::filesystem::remove_all(base);
    return 0;
}
