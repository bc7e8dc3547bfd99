// The publisher's level helpers and the shared writer's text and path rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "readings/ProductFiles.h"
#include "readings/ReadingsPublisher.h"
#include "support/scratch_folder.h"

using namespace orvelline;

TEST(ReadingsLevels, GainToDb) {
    const struct {
        double g, want;
    } cases[] = {{1.0, 0.0},        {0.5, 20.0 * std::log10(0.5)}, {1e-7, -140.0}, {0.0, -140.0}, {-1.0, -140.0},
                 {NAN, -140.0},     {INFINITY, -140.0},            {1e-6, -120.0}, {10.0, 20.0}};
    for (const auto& c : cases) EXPECT_NEAR(gainToDb(c.g), c.want, 1e-9) << c.g;
}

TEST(ReadingsLevels, BandPowerDb) {
    // Bins of 48000 / 8192 Hz; every bin at -140 dB.
    const std::vector<float> floor(4097, -140.0f);
    // Nothing averaged: exactly the floor, not the sum of the band's floor bins.
    EXPECT_EQ(bandPowerDb(floor, 0, 48000.0, 20.0, 20000.0), -140.0);
    EXPECT_GT(bandPowerDb(floor, 1, 48000.0, 20.0, 20000.0), -140.0);

    std::vector<float> bins(4097, -140.0f);
    bins[3] = -20.0f;   // 17.6 Hz
    bins[171] = -6.0f;  // 1001.95 Hz
    bins[172] = -6.0f;
    const double w = 48000.0 / 8192.0;
    const struct {
        double lo, hi, want;
    } cases[] = {
        {171 * w, 172 * w, -6.0},                          // lo inclusive, hi exclusive
        {170.5 * w, 172.5 * w, 10.0 * std::log10(2.0 * std::pow(10.0, -0.6))},
        // No bin inside (17.8-22.4 Hz between bins 3 and 4): no power of its
        // own, and bin 3's is not counted a second time.
        {20.0 / std::pow(2.0, 1.0 / 6.0), 20.0 * std::pow(2.0, 1.0 / 6.0), -140.0},
        {30000.0, 40000.0, -140.0},                        // above the last bin
    };
    for (const auto& c : cases) EXPECT_NEAR(bandPowerDb(bins, 4, 48000.0, c.lo, c.hi), c.want, 1e-4) << c.lo;
    EXPECT_EQ(bandPowerDb(bins, 4, 0.0, 20.0, 60.0), -140.0);
}

TEST(ReadingsLevels, AveragedSpectrumClearsTheSums) {
    std::vector<double> sums{4.0, 0.0, 4e-3};
    std::vector<float> out;
    averagedSpectrumDb(sums, 4, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NEAR(out[0], 10.0 * std::log10(1.0 + 1e-14), 1e-5);
    EXPECT_NEAR(out[1], -140.0, 1e-5);
    EXPECT_NEAR(out[2], -30.0, 1e-4);
    EXPECT_EQ(sums, (std::vector<double>{0.0, 0.0, 0.0}));
    sums = {1.0, 2.0};
    averagedSpectrumDb(sums, 0, out);
    EXPECT_EQ(out, (std::vector<float>{-140.0f, -140.0f}));
    EXPECT_EQ(sums, (std::vector<double>{0.0, 0.0}));
}

TEST(ProductFiles, LineEndsAndPaths) {
    const struct {
        const char *in, *want;
    } cases[] = {{"", ""}, {"a\nb", "a\r\nb"}, {"a\r\nb\n", "a\r\nb\r\n"}, {"\n\n", "\r\n\r\n"}, {"\r", "\r"}};
    for (const auto& c : cases) EXPECT_EQ(withCrLf(c.in), juce::String(c.want)) << c.in;

    const juce::File folder("/tmp/orv folder");
    EXPECT_EQ(childFile(folder, "~x.json").getFullPathName(), "/tmp/orv folder/~x.json");
    EXPECT_EQ(childFile(juce::File("/"), "a.json").getFullPathName(), "/a.json");
    EXPECT_TRUE(getProductFolder().getFullPathName().endsWith("/VornLabs/Orvelline"));
}

TEST(ProductFiles, OurTemporaryNamesAndNoOthers) {
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        {".0123456789abcdef.4242-7-1f2e3d4c.tmp", true},
        {".Kill Me.json.4242-7-1f2e3d4c.tmp", true},  // the earlier form, with the whole target name
        {".a.b.c.json.1-0-0.tmp", true},
        {"0123456789abcdef.4242-7-1f.tmp", false},      // not hidden
        {".0123456789abcdef.4242-7-1f.json", false},
        {".0123456789abcdef.42x2-7-1f.tmp", false},
        {".0123456789abcdef.4242-7-1G.tmp", false},
        {".0123456789abcdef.4242-1f.tmp", false},
        {".4242-7-1f.tmp", false},
        {".notes.tmp", false},
        {"x.json.tmp", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isTemporaryName(c.name), c.ours) << c.name;

    // The writer's own temporary names are of that form, and short whatever the target.
    const juce::String longName = juce::String::repeatedString(juce::String::fromUTF8("\xf0\x9f\x8e\xb5"), 62) + ".json";
    ASSERT_EQ(longName.getNumBytesAsUTF8(), 253u);
    orvtest::ScratchFolder scratch;
    ASSERT_TRUE(scratch.ok());
    const auto target = childFile(scratch.getFile(), longName);
    EXPECT_TRUE(writeTextAtomically(target, "{}\n")) << "a 253-byte name is written";
    EXPECT_EQ(target.loadFileAsString(), "{}\r\n");
}
