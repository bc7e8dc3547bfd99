// Seeded mutations of a good saved state: whatever a host hands back, the
// processor keeps running with finite output, and what it then saves restores
// to the same parameters.
//
// The run is reproducible: the seed is fixed (kSeed) unless ORVELLINE_FUZZ_SEED
// names another one, and a failure reports the seed and the mutation number.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "processor_support.h"

namespace {

using orvtest::Instance;

constexpr uint32_t kSeed = 0x4f525629;
constexpr int kMutations = 3000;

juce::MemoryBlock saveState(OrvellineAudioProcessor& p) {
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void setPlain(OrvellineAudioProcessor& p, const char* id, float plain) {
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

std::vector<float> plainValues(OrvellineAudioProcessor& p) {
    std::vector<float> v;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(param))
            v.push_back(ranged->convertFrom0to1(ranged->getValue()));
    return v;
}

std::string withHeader(const std::string& text) {
    std::string blob = "VC2!";
    const uint32_t n = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; ++i) blob += static_cast<char>((n >> (8 * i)) & 0xff);
    return blob + text + '\0';
}

// One mutation of the XML text (or of the whole blob), chosen by the generator.
std::string mutate(const std::string& good, std::mt19937& rng) {
    auto pick = [&](size_t n) { return n == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    const std::string text = good.substr(8, good.size() - 9);
    std::string t = text;
    static const char* kValues[] = {"nan", "inf", "-inf", "1e999", "-1e39", "3.4e38", "", "abc", "0x10", "1e-50", "-0"};
    switch (pick(7)) {
        case 0:  // bit flips
            for (size_t k = 1 + pick(4); k-- > 0;) t[pick(t.size())] ^= static_cast<char>(1u << pick(8));
            break;
        case 1:  // truncation
            t.resize(pick(t.size()));
            break;
        case 2: {  // a duplicated span
            const size_t at = pick(t.size()), len = 1 + pick(std::min<size_t>(64, t.size() - at));
            t.insert(at, t.substr(at, len));
            break;
        }
        case 3: {  // a dropped span
            const size_t at = pick(t.size());
            t.erase(at, 1 + pick(std::min<size_t>(64, t.size() - at)));
            break;
        }
        case 4: {  // an element spliced in at another element's place
            std::vector<size_t> starts;
            for (size_t p = t.find("<PARAM"); p != std::string::npos; p = t.find("<PARAM", p + 1)) starts.push_back(p);
            if (starts.empty()) break;
            const size_t from = starts[pick(starts.size())];
            const std::string element = t.substr(from, t.find("/>", from) + 2 - from);
            t.insert(starts[pick(starts.size())], element);
            break;
        }
        case 5: {  // an odd value in place of a parameter's value
            std::vector<size_t> values;
            for (size_t p = t.find("value=\""); p != std::string::npos; p = t.find("value=\"", p + 1)) values.push_back(p + 7);
            if (values.empty()) break;
            const size_t at = values[pick(values.size())];
            t.replace(at, t.find('"', at) - at, kValues[pick(std::size(kValues))]);
            break;
        }
        default: {  // the whole blob with a damaged byte, header included
            std::string blob = good;
            blob[pick(blob.size())] = static_cast<char>(pick(256));
            return blob;
        }
    }
    // Mostly with a length field that matches, so that the text itself is read.
    if (pick(4) == 0) {
        std::string blob = good.substr(0, 8) + t + '\0';
        return blob;
    }
    return withHeader(t);
}

TEST(StateFuzz, MutatedStatesKeepTheProcessorRunningAndSaveRestorably) {
    juce::ScopedJuceInitialiser_GUI juce;
    uint32_t seed = kSeed;
    if (const char* s = std::getenv("ORVELLINE_FUZZ_SEED")) seed = static_cast<uint32_t>(std::strtoul(s, nullptr, 0));
    std::mt19937 rng(seed);

    Instance source, target, mirror;
    source.p->setInstanceName("Fuzz <src> & \"q\"");
    setPlain(*source.p, "hp.freq", 80.0f);
    setPlain(*source.p, "lp.freq", 12000.0f);
    setPlain(*source.p, "band.mode", 2.0f);
    setPlain(*source.p, "band.freq", 2500.0f);
    setPlain(*source.p, "output.gain", -6.5f);
    setPlain(*source.p, "xover.gain.low", 3.0f);
    source.p->setReferenceSnapshot("Mix v3");
    source.p->parameters.state.setProperty("assistantChat", juce::String::fromUTF8("{\"t\":\"caf\xc3\xa9 <b>\"}"), nullptr);
    const auto goodBlock = saveState(*source.p);
    const std::string good(static_cast<const char*>(goodBlock.getData()), goodBlock.getSize());

    int taken = 0;
    auto input = [](int ch, int64_t i) { return 0.3f * std::sin(0.02f * static_cast<float>(i) + static_cast<float>(ch)); };
    for (int m = 0; m < kMutations; ++m) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " mutation " + std::to_string(m));
        const std::string blob = mutate(good, rng);
        const auto before = target.p->parameters.copyState().toXmlString();
        target.p->setStateInformation(blob.data(), static_cast<int>(blob.size()));
        if (target.p->parameters.copyState().toXmlString() != before) ++taken;

        target.process(m * 256, input);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < target.buffer.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(target.buffer.getSample(ch, i))) << "ch " << ch << " sample " << i;

        const auto saved = saveState(*target.p);
        const auto savedText = juce::String::fromUTF8(static_cast<const char*>(saved.getData()) + 8,
                                                      static_cast<int>(saved.getSize()) - 9);
        ASSERT_FALSE(savedText.containsIgnoreCase("value=\"nan") || savedText.containsIgnoreCase("inf\"")) << savedText;
        mirror.p->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
        const auto a = plainValues(*target.p), b = plainValues(*mirror.p);
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k < a.size(); ++k)
            ASSERT_NEAR(a[k], b[k], 1e-5f * std::max(1.0f, std::abs(a[k])))
                << target.p->getParameters()[static_cast<int>(k)]->getName(64) << "\n" << savedText;
    }
    // The mutations reach the restore, not only the refusals.
    EXPECT_GT(taken, kMutations / 10);
}

}  // namespace
