// The 35 parameters: layout, ranges, text forms and the values the engine gets.
#include <gtest/gtest.h>

#include <cmath>

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

namespace {

using namespace orvelline;

struct JuceFixture : ::testing::Test {
    juce::ScopedJuceInitialiser_GUI juce;
};

enum class Kind { Log, Linear, Choice, Bool };

struct Expected {
    const char* id;
    const char* name;
    Kind kind;
    float min, max, def;
    const char* label;
    int choices;  // number of choice texts
};

// Every parameter in creation order.
const Expected kLayout[] = {
    {"hp.freq", "High-pass", Kind::Log, 10, 20000, 10, "Hz", 0},
    {"lp.freq", "Low-pass", Kind::Log, 100, 20000, 20000, "Hz", 0},
    {"band.mode", "Band mode", Kind::Choice, 0, 4, 0, "", 5},
    {"band.freq", "Band frequency", Kind::Log, 20, 20000, 1000, "Hz", 0},
    {"band.q", "Band Q", Kind::Log, 0.3f, 20, 2, "", 0},
    {"band.gain", "Band gain", Kind::Linear, 0, 24, 9, "dB", 0},
    {"trainer", "Pink noise trainer", Kind::Bool, 0, 1, 0, "", 0},
    {"simulate", "Simulate", Kind::Choice, 0, 10, 0, "", 11},
    {"listen.sub", "Listen Sub", Kind::Bool, 0, 1, 0, "", 0},
    {"listen.kickbass", "Listen Kick & Bass", Kind::Bool, 0, 1, 0, "", 0},
    {"listen.lowmid", "Listen Low-mid", Kind::Bool, 0, 1, 0, "", 0},
    {"listen.mid", "Listen Mid", Kind::Bool, 0, 1, 0, "", 0},
    {"listen.presence", "Listen Presence", Kind::Bool, 0, 1, 0, "", 0},
    {"listen.highs", "Listen Highs", Kind::Bool, 0, 1, 0, "", 0},
    {"listen.air", "Listen Air", Kind::Bool, 0, 1, 0, "", 0},
    {"trouble.100", "Trouble 100 Hz", Kind::Bool, 0, 1, 0, "", 0},
    {"trouble.250", "Trouble 250 Hz", Kind::Bool, 0, 1, 0, "", 0},
    {"trouble.500", "Trouble 500 Hz", Kind::Bool, 0, 1, 0, "", 0},
    {"trouble.4k", "Trouble 4 kHz", Kind::Bool, 0, 1, 0, "", 0},
    {"trouble.6k", "Trouble 6 kHz", Kind::Bool, 0, 1, 0, "", 0},
    {"trouble.cut", "Trouble mode", Kind::Choice, 0, 1, 0, "", 2},
    {"xover.low", "Low crossover", Kind::Log, 20, 2000, 300, "Hz", 0},
    {"xover.high", "High crossover", Kind::Log, 500, 20000, 4160, "Hz", 0},
    {"xover.slope", "Crossover slope", Kind::Choice, 0, 1, 0, "", 2},
    {"xover.gain.low", "Low gain", Kind::Linear, -24, 24, 0, "dB", 0},
    {"xover.gain.mid", "Mid gain", Kind::Linear, -24, 24, 0, "dB", 0},
    {"xover.gain.high", "High gain", Kind::Linear, -24, 24, 0, "dB", 0},
    {"xover.solo.low", "Solo low", Kind::Bool, 0, 1, 0, "", 0},
    {"xover.solo.mid", "Solo mid", Kind::Bool, 0, 1, 0, "", 0},
    {"xover.solo.high", "Solo high", Kind::Bool, 0, 1, 0, "", 0},
    {"polarity.left", "Invert L", Kind::Bool, 0, 1, 0, "", 0},
    {"polarity.right", "Invert R", Kind::Bool, 0, 1, 0, "", 0},
    {"monitor", "Monitor", Kind::Choice, 0, 3, 0, "", 4},
    {"levelmatch", "Level match", Kind::Bool, 0, 1, 0, "", 0},
    {"output.gain", "Output", Kind::Linear, -24, 24, 0, "dB", 0},
};

using ParametersTest = JuceFixture;

TEST_F(ParametersTest, LayoutHasThe35ParametersInOrder) {
    OrvellineAudioProcessor p;
    const auto& params = p.getParameters();
    ASSERT_EQ(params.size(), 35);
    for (int i = 0; i < 35; ++i) {
        const auto& e = kLayout[i];
        SCOPED_TRACE(e.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), e.id);
        EXPECT_EQ(ranged->getVersionHint(), 1);
        EXPECT_EQ(ranged->getName(100), e.name);
        EXPECT_EQ(ranged->getLabel(), e.label);
        EXPECT_TRUE(ranged->isAutomatable());
        EXPECT_FALSE(ranged->isMetaParameter());
        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, e.min);
        EXPECT_FLOAT_EQ(range.end, e.max);
        EXPECT_FLOAT_EQ(ranged->convertFrom0to1(ranged->getDefaultValue()), e.def);
        EXPECT_FLOAT_EQ(p.parameters.getRawParameterValue(e.id)->load(), e.def);
        switch (e.kind) {
            case Kind::Log:
                ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(ranged), nullptr);
                EXPECT_EQ(range.interval, 0.0f);
                // Geometric mid-point at one half.
                EXPECT_NEAR(range.convertFrom0to1(0.5f), std::sqrt(e.min * e.max), 1e-3 * e.max);
                break;
            case Kind::Linear:
                ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(ranged), nullptr);
                EXPECT_FLOAT_EQ(range.interval, 0.1f);
                EXPECT_FLOAT_EQ(range.skew, 1.0f);
                break;
            case Kind::Choice: {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*>(ranged);
                ASSERT_NE(choice, nullptr);
                EXPECT_EQ(choice->choices.size(), e.choices);
                break;
            }
            case Kind::Bool:
                EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr);
                break;
        }
    }
}

TEST_F(ParametersTest, ChoiceTexts) {
    OrvellineAudioProcessor p;
    auto texts = [&](const char* id) {
        return dynamic_cast<juce::AudioParameterChoice*>(p.parameters.getParameter(id))->choices.joinIntoString("|");
    };
    EXPECT_EQ(texts("band.mode"), "Off|Solo|Boost|Cut|Notch");
    EXPECT_EQ(texts("simulate"),
              "Off|Kick and bass adding|Kick and bass cancelling|Clash in the low-mids|Out of phase stereo|Too hot|"
              "Far back and dull|Presence bump|A minor arpeggio|Harsh transients|Quiet, not thin");
    EXPECT_EQ(texts("trouble.cut"), "Boost|Cut");
    EXPECT_EQ(texts("xover.slope"), "24 dB|48 dB");
    EXPECT_EQ(texts("monitor"), "Stereo|Mono|Mid|Side");
}

TEST(ParameterText, ValueToTextTable) {
    struct Case {
        ValueToText format;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {formatHighPassFrequency, 10.0f, "Off"},
        {formatHighPassFrequency, 10.5f, "Off"},
        {formatHighPassFrequency, 10.6f, "11 Hz"},
        {formatHighPassFrequency, 12.5f, "12 Hz"},  // halves to even
        {formatHighPassFrequency, 13.5f, "14 Hz"},
        {formatLowPassFrequency, 20000.0f, "Off"},
        {formatLowPassFrequency, 19990.0f, "Off"},
        {formatLowPassFrequency, 19989.0f, "20.0 kHz"},
        {formatFrequency, 300.0f, "300 Hz"},
        {formatFrequency, 999.4f, "999 Hz"},
        {formatFrequency, 999.6f, "1000 Hz"},
        {formatFrequency, 1000.0f, "1.00 kHz"},
        {formatFrequency, 4160.0f, "4.16 kHz"},
        {formatFrequency, 9999.9f, "10.00 kHz"},
        {formatFrequency, 10000.0f, "10.0 kHz"},
        {formatFrequency, 12500.0f, "12.5 kHz"},
        {formatDecibels, 9.0f, "9.0 dB"},
        {formatDecibels, -3.5f, "-3.5 dB"},
        {formatDecibels, 0.0f, "0.0 dB"},
        {formatDecibels, -24.0f, "-24.0 dB"},
        {formatBandQ, 2.0f, "2.00"},
        {formatBandQ, 0.3f, "0.30"},
        {formatBandQ, 12.345f, "12.35"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.format(c.value, 0), c.text) << "value " << c.value;
}

TEST_F(ParametersTest, ParametersShowTheirTextForms) {
    OrvellineAudioProcessor p;
    auto text = [&](const char* id, float plain) {
        auto* param = p.parameters.getParameter(id);
        return param->getText(param->convertTo0to1(plain), 0);
    };
    EXPECT_EQ(text("hp.freq", 10.0f), "Off");
    EXPECT_EQ(text("hp.freq", 300.0f), "300 Hz");
    EXPECT_EQ(text("lp.freq", 20000.0f), "Off");
    EXPECT_EQ(text("band.freq", 1000.0f), "1.00 kHz");
    EXPECT_EQ(text("xover.high", 4160.0f), "4.16 kHz");
    EXPECT_EQ(text("xover.low", 300.0f), "300 Hz");
    EXPECT_EQ(text("band.q", 2.0f), "2.00");
    EXPECT_EQ(text("band.gain", 9.0f), "9.0 dB");
    EXPECT_EQ(text("output.gain", -3.5f), "-3.5 dB");
    EXPECT_EQ(text("band.mode", 3.0f), "Cut");
    EXPECT_EQ(text("simulate", 8.0f), "A minor arpeggio");
    EXPECT_EQ(text("trainer", 1.0f), "On");
    EXPECT_EQ(text("trainer", 0.0f), "Off");
}

TEST_F(ParametersTest, TextToValueUsesTheFrameworkDefaults) {
    OrvellineAudioProcessor p;
    auto plain = [&](const char* id, const char* typed) {
        auto* param = p.parameters.getParameter(id);
        return param->convertFrom0to1(param->getValueForText(typed));
    };
    // A trailing unit is ignored: "2.5 kHz" reads 2.5 Hz, clamped to the minimum.
    EXPECT_FLOAT_EQ(plain("band.freq", "2.5 kHz"), 20.0f);
    EXPECT_NEAR(plain("band.freq", "440 Hz"), 440.0f, 1e-2f);
    EXPECT_NEAR(plain("output.gain", "-6 dB"), -6.0f, 1e-4f);
    EXPECT_FLOAT_EQ(plain("monitor", "Side"), 3.0f);
    EXPECT_FLOAT_EQ(plain("xover.slope", "48 dB"), 1.0f);
}

TEST(ParameterRange, LogRangeMapsEndsAndClamps) {
    const float ranges[][2] = {{10, 20000}, {100, 20000}, {20, 20000}, {0.3f, 20}, {20, 2000}, {500, 20000}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(r[0]);
        const auto range = logRange(r[0], r[1]);
        EXPECT_FLOAT_EQ(range.convertFrom0to1(0.0f), r[0]);
        EXPECT_FLOAT_EQ(range.convertFrom0to1(1.0f), r[1]);
        EXPECT_FLOAT_EQ(range.convertFrom0to1(-0.5f), r[0]);
        EXPECT_FLOAT_EQ(range.convertFrom0to1(1.5f), r[1]);
        EXPECT_FLOAT_EQ(range.convertTo0to1(r[0] * 0.5f), 0.0f);
        EXPECT_FLOAT_EQ(range.convertTo0to1(r[1] * 2.0f), 1.0f);
        EXPECT_FLOAT_EQ(range.snapToLegalValue(r[1] * 2.0f), r[1]);
        EXPECT_FLOAT_EQ(range.snapToLegalValue(r[0] * 1.37f), r[0] * 1.37f);  // no step
        const float mid = std::sqrt(r[0] * r[1]);
        EXPECT_NEAR(range.convertTo0to1(mid), 0.5f, 1e-6f);
    }
}

TEST(ParameterGain, DecibelsBecomeLinearFactors) {
    EXPECT_EQ(decibelsToEngineGain(0.0f), 1.0f);
    EXPECT_NEAR(decibelsToEngineGain(-24.0f), std::pow(10.0, -1.2), 1e-7);
    EXPECT_NEAR(decibelsToEngineGain(24.0f), std::pow(10.0, 1.2), 1e-5);
    EXPECT_NEAR(decibelsToEngineGain(-6.0f), 0.501187234, 1e-7);
    EXPECT_GT(decibelsToEngineGain(-99.9f), 0.0f);
    EXPECT_EQ(decibelsToEngineGain(-100.0f), 0.0f);
    EXPECT_EQ(decibelsToEngineGain(-140.0f), 0.0f);
}

}  // namespace
