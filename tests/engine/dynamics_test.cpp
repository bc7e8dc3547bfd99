// Band dynamics: arguments, the analysed length, silence, the mid/side and
// correlation identities, transient figures, and reading while audio runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "engine/src/engine_internal.h"
#include "engine_test_util.h"

namespace {

using enginetest::EnginePtr;

void feed(AnalysisEngine* e, std::vector<float> l, std::vector<float> r) {
    for (size_t s = 0; s < l.size(); s += 512)
        engine_process(e, l.data() + s, r.data() + s, nullptr, nullptr, std::min<size_t>(512, l.size() - s));
}

using enginetest::noise;

std::vector<BandDynamics> dynamics(const AnalysisEngine* e, size_t frames) {
    std::vector<BandDynamics> out(ENGINE_DYNAMICS_BANDS);
    EXPECT_EQ(engine_dynamics(e, frames, out.data(), out.size()), 7u);
    return out;
}

TEST(Dynamics, BadArgumentsWriteNothing) {
    EnginePtr e(engine_create(48000.0f, 512));
    BandDynamics out[7];
    for (BandDynamics& b : out) b = BandDynamics{5, 5, 5, 5};
    EXPECT_EQ(engine_dynamics(nullptr, 48000, out, 7), 0u);
    EXPECT_EQ(engine_dynamics(e.get(), 48000, nullptr, 7), 0u);
    EXPECT_EQ(engine_dynamics(e.get(), 48000, out, 6), 0u);
    for (const BandDynamics& b : out) EXPECT_EQ(b.midDb, 5.0f);
    BandDynamics more[9];
    more[7].midDb = more[8].midDb = 5.0f;
    EXPECT_EQ(engine_dynamics(e.get(), 48000, more, 9), 7u);  // seven records, the rest untouched
    EXPECT_EQ(more[7].midDb, 5.0f);
}

TEST(Dynamics, SilenceReadsNeutral) {
    EnginePtr e(engine_create(48000.0f, 512));
    for (const BandDynamics& b : dynamics(e.get(), 48000)) {
        EXPECT_EQ(b.transientDb, 0.0f);
        EXPECT_EQ(b.correlation, 1.0f);
        EXPECT_EQ(b.midDb, -140.0f);
        EXPECT_EQ(b.sideDb, -140.0f);
    }
}

// Identical channels have no side; an inverted right channel has no mid.
TEST(Dynamics, MidSideAndCorrelationIdentities) {
    const std::vector<float> x = noise(96000, 0.2f, 21);
    std::vector<float> inv(x.size());
    for (size_t i = 0; i < x.size(); ++i) inv[i] = -x[i];
    EnginePtr same(engine_create(48000.0f, 512)), inverted(engine_create(48000.0f, 512));
    feed(same.get(), x, x);
    feed(inverted.get(), x, inv);
    const auto s = dynamics(same.get(), 48000), v = dynamics(inverted.get(), 48000);
    for (size_t b = 0; b < 7; ++b) {
        SCOPED_TRACE(b);
        EXPECT_NEAR(s[b].correlation, 1.0f, 1e-6);
        EXPECT_EQ(s[b].sideDb, -140.0f);
        EXPECT_GT(s[b].midDb, -60.0f);
        EXPECT_NEAR(v[b].correlation, -1.0f, 1e-6);
        EXPECT_EQ(v[b].midDb, -140.0f);
        EXPECT_NEAR(v[b].sideDb, s[b].midDb, 1e-4);
    }
}

// frames is held to 1024 .. 131,072: signal older than that is not seen.
TEST(Dynamics, AnalysedLengthIsClamped) {
    EnginePtr e(engine_create(48000.0f, 512));
    feed(e.get(), noise(200000, 0.3f, 22), noise(200000, 0.3f, 23));
    feed(e.get(), std::vector<float>(1024, 0.0f), std::vector<float>(1024, 0.0f));
    for (size_t frames : {0u, 500u, 1024u}) {
        for (const BandDynamics& b : dynamics(e.get(), frames)) EXPECT_EQ(b.midDb, -140.0f) << frames;
    }
    for (const BandDynamics& b : dynamics(e.get(), 2048)) EXPECT_GT(b.midDb, -80.0f);
    feed(e.get(), std::vector<float>(131072 - 1024, 0.0f), std::vector<float>(131072 - 1024, 0.0f));
    for (size_t frames : {131072u, 1000000u}) {
        for (const BandDynamics& b : dynamics(e.get(), frames)) EXPECT_EQ(b.midDb, -140.0f) << frames;
    }
    for (const BandDynamics& b : dynamics(e.get(), 131072 + 4096)) EXPECT_EQ(b.midDb, -140.0f);  // still 131,072
}

// A steady sine has no transients; isolated clicks in silence read the cap.
TEST(Dynamics, TransientFigure) {
    const float sr = 48000.0f;
    std::vector<float> tone(96000), clicks(96000, 0.0f);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * std::sin(6.283185307179586 * 1000.0 * i / sr);
    for (size_t i = 1000; i < clicks.size(); i += 4800) clicks[i] = 0.9f;  // every 100 ms
    EnginePtr a(engine_create(sr, 512)), b(engine_create(sr, 512));
    feed(a.get(), tone, tone);
    feed(b.get(), clicks, clicks);
    const auto t = dynamics(a.get(), 48000), c = dynamics(b.get(), 48000);
    EXPECT_LT(t[3].transientDb, 0.1f);  // 400 - 1500 Hz band
    // Mean power of the sine (0.125) less the two Butterworth skirts at 1 kHz.
    const double skirts = 10.0 * std::log10((1.0 + std::pow(1000.0 / 1500.0, 4)) * (1.0 + std::pow(400.0 / 1000.0, 4)));
    EXPECT_NEAR(t[3].midDb, 10.0 * std::log10(0.125) - skirts, 0.02);
    for (size_t band = 0; band < 7; ++band) EXPECT_GT(c[band].transientDb, 30.0f) << band;
    for (size_t band = 1; band < 7; ++band) EXPECT_EQ(c[band].transientDb, 40.0f) << band;
    // Fewer than 8 whole 10 ms blocks: no transient figure.
    const auto shortRun = dynamics(b.get(), 1024);
    for (const BandDynamics& d : shortRun) EXPECT_EQ(d.transientDb, 0.0f);
}

TEST(Dynamics, AllBandsAtOnceGiveWhatEachBandsOwnLoopGives) {
    // Noise, full scale near the float limit (filter states overflow and are
    // cleared), signed zeros, and rates where the top bands' filters are off.
    struct Case {
        float rate, scale;
    };
    for (const Case c : {Case{48000.0f, 0.3f}, Case{44100.0f, 3.0e38f}, Case{8000.0f, 1.0f}, Case{96000.0f, -0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, scale " << c.scale);
        EnginePtr e(engine_create(c.rate, 512));
        engine_prepare(e.get(), c.rate, 512);
        auto l = noise(60000, 0.3f, 1), r = noise(60000, 0.3f, 2);
        for (size_t i = 0; i < l.size(); ++i) {
            l[i] *= c.scale;
            r[i] = (i % 3 == 0 ? -1.0f : 0.5f) * r[i] * c.scale;
        }
        feed(e.get(), l, r);
        const auto together = dynamics(e.get(), 50000);
        orv::dynamicsScalarOnly = true;
        const auto apart = dynamics(e.get(), 50000);
        orv::dynamicsScalarOnly = false;
        EXPECT_EQ(std::memcmp(together.data(), apart.data(), sizeof(BandDynamics) * together.size()), 0);
    }
}

TEST(Dynamics, ReadsWhileTheAudioThreadWrites) {
    EnginePtr e(engine_create(48000.0f, 512));
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        const std::vector<float> l = noise(512, 0.3f, 24), r = noise(512, 0.3f, 25);
        while (!stop.load()) {
            std::vector<float> bl = l, br = r;
            engine_process(e.get(), bl.data(), br.data(), nullptr, nullptr, bl.size());
        }
    });
    for (int i = 0; i < 3; ++i) {
        for (const BandDynamics& b : dynamics(e.get(), 24000)) {
            EXPECT_TRUE(std::isfinite(b.midDb));
            EXPECT_GE(b.correlation, -1.0f);
            EXPECT_LE(b.correlation, 1.0f);
        }
    }
    stop = true;
    audio.join();
}

}  // namespace
