// Reads a JSON array of {x, y} series on stdin and prints, for each, the rank
// transform of x and the score Find my track gives the pair, as JSON.
#include <juce_core/juce_core.h>

#include <iostream>
#include <iterator>
#include <string>

#include "live/TrackMatch.h"

int main() {
    const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    const auto input = juce::JSON::parse(juce::String::fromUTF8(text.c_str()));
    const auto floats = [](const juce::var& v) {
        std::vector<float> out;
        if (const auto* a = v.getArray())
            for (const auto& x : *a) out.push_back(static_cast<float>(static_cast<double>(x)));
        return out;
    };
    juce::Array<juce::var> results;
    if (const auto* cases = input.getArray()) {
        for (const auto& c : *cases) {
            const auto x = orvelline::live::rankTransform(floats(c["x"]));
            const auto y = orvelline::live::rankTransform(floats(c["y"]));
            juce::Array<juce::var> ranks;
            for (double r : x) ranks.add(r);
            auto* result = new juce::DynamicObject();
            result->setProperty("ranks", ranks);
            result->setProperty("score", orvelline::live::pearsonCorrelation(x, y));
            results.add(juce::var(result));
        }
    }
    std::cout << juce::JSON::toString(results, true).toStdString() << std::endl;
    return 0;
}
