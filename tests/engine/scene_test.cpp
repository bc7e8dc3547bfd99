// Test scenes seen through the meters the way the page would show them: the
// low end turning from adding to cancelling, out-of-phase stereo, clips and
// true peak of the hot scene, a reference in every scene; and the real-time
// rules: nothing allocated for blocks up to the scratch size, one growth for a
// longer block, which is generated whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/src/engine_internal.h"
#include "engine_test_util.h"
#include "support/alloc_guard.h"

namespace {

using enginetest::EnginePtr;
using enginetest::make;
using enginetest::meters;

const float kInitial[ENGINE_PARAM_COUNT] = {10, 20000, 0, 1000, 2, 0, 0, 0, 1, 300, 4160, 0, 1, 1, 1, 0, 0, 0,
                                            0,  9,     0, 0,    0, 0, 0, 0, 0, 0,   0,    0, 0, 0, 0, 0, 0};

// An engine driven as the processor drives it: all 35 parameters, then the
// block. The input is a constant 0.3 (left) and -0.2 (right), so a scene that failed to replace
// it would show.
struct Rig {
    EnginePtr e;
    float params[ENGINE_PARAM_COUNT];
    std::vector<float> l, r;

    explicit Rig(float sr = 48000.0f) : e(make(sr)) { std::copy(kInitial, kInitial + ENGINE_PARAM_COUNT, params); }

    void set(uint32_t i, float v) { params[i] = v; }

    // Processes `frames` frames in blocks; the output of the last call stays in l, r.
    void run(size_t frames, size_t block = 512, const float* refL = nullptr, const float* refR = nullptr) {
        for (size_t done = 0; done < frames; done += block) {
            const size_t n = std::min(block, frames - done);
            l.assign(n, 0.3f);
            r.assign(n, -0.2f);
            for (uint32_t i = 0; i < ENGINE_PARAM_COUNT; ++i) engine_set_param(e.get(), i, params[i]);
            engine_process(e.get(), l.data(), r.data(), refL, refR, n);
        }
    }
};

TEST(Scenes, LowEndTurnsFromAddingToCancelling) {
    Rig rig;
    rig.set(ENGINE_PARAM_SIMULATE, 1);
    rig.run(96000);
    VornMeters m = meters(rig.e.get());
    EXPECT_GT(m.refLowSum, 1.0f);
    EXPECT_GT(m.refLowCorr, 0.5f);
    EXPECT_GT(m.refLowBandLevel[1], -40.0f);  // the 60 Hz note sits in the 70 Hz band

    rig.set(ENGINE_PARAM_SIMULATE, 2);
    rig.run(1);  // the first frame after the change is the start of a cycle: sin(0)
    EXPECT_EQ(rig.l[0], 0.0f);
    rig.run(96000);
    m = meters(rig.e.get());
    EXPECT_LT(m.refLowSum, -1.0f);
    EXPECT_LT(m.refLowCorr, -0.5f);
}

TEST(Scenes, OutOfPhaseStereoAndTheMidMonitor) {
    Rig rig;
    rig.set(ENGINE_PARAM_SIMULATE, 4);
    rig.run(48000);
    VornMeters m = meters(rig.e.get());
    EXPECT_NEAR(m.corr, -1.0f, 1e-4f);
    EXPECT_GT(m.rmsL, 0.01f);
    EXPECT_EQ(m.refActive, 1.0f);
    EXPECT_EQ(m.refRms, 0.0f);  // the reference is silence

    rig.set(ENGINE_PARAM_MONITOR, 2);
    rig.run(4800);
    for (size_t i = 0; i < rig.l.size(); ++i) {
        ASSERT_EQ(rig.l[i], 0.0f) << i;
        ASSERT_EQ(rig.r[i], 0.0f) << i;
    }
}

TEST(Scenes, TooHotClipsEveryHalfSecondWithATruePeakAboveItsSamples) {
    for (float sr : {48000.0f, 44100.0f}) {
        SCOPED_TRACE(sr);
        Rig rig(sr);
        rig.set(ENGINE_PARAM_SIMULATE, 5);
        const size_t period = static_cast<size_t>(std::floor(0.5 * sr));
        rig.run(period - 100);  // one burst of 12 clipped frames so far
        EXPECT_EQ(meters(rig.e.get()).clips, 12.0f);
        // the tone between the bursts: samples of 0.8132, a true peak of 1.15
        float tonePeak = 0.0f;
        for (float x : rig.l) tonePeak = std::max(tonePeak, std::fabs(x));
        EXPECT_NEAR(tonePeak, 1.15f * std::sqrt(0.5f), 1e-5f);
        EXPECT_NEAR(meters(rig.e.get()).truePeakL, 1.15f, 0.02f);
        rig.run(4 * period + 200);  // five more bursts begin at P, 2P .. 5P
        VornMeters m = meters(rig.e.get());
        EXPECT_EQ(m.clips, 72.0f);
        EXPECT_EQ(m.peakL, 1.0f);
        EXPECT_GT(m.maxTruePeak, 1.14f);  // the bursts' edges overshoot more than the tone
    }
}

TEST(Scenes, EverySceneCarriesAReferenceAndReplacesTheCallersOne) {
    std::vector<float> callerRef(512, 0.9f);
    for (int scene = 0; scene <= 10; ++scene) {
        SCOPED_TRACE(scene);
        Rig rig;
        rig.set(ENGINE_PARAM_SIMULATE, static_cast<float>(scene));
        rig.run(512);
        EXPECT_EQ(meters(rig.e.get()).refActive, scene == 0 ? 0.0f : 1.0f);
        rig.run(24000, 512, callerRef.data(), callerRef.data());
        EXPECT_EQ(meters(rig.e.get()).refActive, 1.0f);
        // ring B: the caller's reference in scene 0, the generated one otherwise
        std::vector<float> main(2 * 512), ref(2 * 512);
        const uint64_t start = (engine_write_position(rig.e.get()) + orv::kRingFrames - 512) % orv::kRingFrames;
        ASSERT_EQ(engine_wave_at(rig.e.get(), main.data(), ref.data(), 512, 512, static_cast<int32_t>(start)), 512u);
        const auto callers = static_cast<size_t>(std::count(ref.begin(), ref.end(), 0.9f));
        EXPECT_EQ(callers, scene == 0 ? ref.size() : 0u);
        EXPECT_EQ(rig.l[0] == 0.3f, scene == 0);  // the input passes through only in scene 0
    }
}

TEST(Scenes, SettingTheSameSceneAgainDoesNotRestartIt) {
    // scene 7 set before every block, and again by hand in between, runs on
    // exactly as one uninterrupted engine does
    Rig a, b;
    a.set(ENGINE_PARAM_SIMULATE, 7);
    b.set(ENGINE_PARAM_SIMULATE, 7);
    a.run(4096, 4096);
    for (int k = 0; k < 8; ++k) {
        engine_set_param(b.e.get(), ENGINE_PARAM_SIMULATE, 7.2f);  // rounds to 7
        b.run(512);
        EXPECT_EQ(b.e->scene.n, static_cast<uint64_t>(512 * (k + 1)));
    }
    std::vector<float> ha(2 * 4096), hb(2 * 4096);
    ASSERT_EQ(engine_copy_history(a.e.get(), ha.data(), 4096), 4096u);
    ASSERT_EQ(engine_copy_history(b.e.get(), hb.data(), 4096), 4096u);
    EXPECT_EQ(ha, hb);
}

TEST(ScenesRealtime, NoAllocationUpToTheScratchSize) {
    if (!orvtest::allocGuardAvailable()) GTEST_SKIP() << "allocation counter unavailable in this build";
    Rig rig;
    rig.l.reserve(orv::kScratchFrames);
    rig.r.reserve(orv::kScratchFrames);
    for (int scene = 0; scene <= 10; ++scene) {
        rig.set(ENGINE_PARAM_SIMULATE, static_cast<float>(scene));
        orvtest::AllocGuard guard;
        rig.run(2 * orv::kScratchFrames, orv::kScratchFrames);
        rig.run(4096, 512);
        rig.run(64, 1);
        EXPECT_EQ(guard.allocations(), 0u) << "scene " << scene;
        EXPECT_EQ(guard.frees(), 0u) << "scene " << scene;
    }
    EXPECT_EQ(rig.e->scene.scratchFrames, orv::kScratchFrames);
}

TEST(ScenesRealtime, ALongerBlockGrowsTheScratchOnceAndIsGeneratedWhole) {
    constexpr size_t kLong = 10000;
    Rig big, small;
    big.set(ENGINE_PARAM_SIMULATE, 6);  // noise, filters and a reference that bursts
    small.set(ENGINE_PARAM_SIMULATE, 6);
    big.run(512);
    big.l.reserve(kLong + 2000);
    big.r.reserve(kLong + 2000);
    {
        orvtest::AllocGuard guard;
        big.run(kLong, kLong);
        big.run(5 * 512, 512);
        big.run(kLong, kLong);
        if (orvtest::allocGuardAvailable()) {
            EXPECT_EQ(guard.allocations(), 2u);  // the two reference buffers, once
            EXPECT_EQ(guard.frees(), 2u);        // the old ones
        }
    }
    EXPECT_EQ(big.e->scene.scratchFrames, kLong);
    {
        orvtest::AllocGuard guard;
        big.run(kLong + 1000, kLong + 1000);
        if (orvtest::allocGuardAvailable()) EXPECT_EQ(guard.allocations(), 2u);  // grows again, to the new length
    }
    EXPECT_EQ(big.e->scene.scratchFrames, kLong + 1000);

    // The same signal in 512-frame blocks: both rings hold the same frames.
    small.run(512 + 2 * kLong + 5 * 512 + kLong + 1000, 512);
    const size_t span = 2 * kLong + 5 * 512 + kLong + 1000;
    std::vector<float> ma(2 * span), mb(2 * span), ra(2 * span), rb(2 * span);
    const uint64_t start = (engine_write_position(big.e.get()) + orv::kRingFrames - span) % orv::kRingFrames;
    ASSERT_EQ(engine_write_position(big.e.get()), engine_write_position(small.e.get()));
    ASSERT_EQ(engine_wave_at(big.e.get(), ma.data(), ra.data(), span, span, static_cast<int32_t>(start)), span);
    ASSERT_EQ(engine_wave_at(small.e.get(), mb.data(), rb.data(), span, span, static_cast<int32_t>(start)), span);
    EXPECT_EQ(ma, mb);
    EXPECT_EQ(ra, rb);
    EXPECT_GT(*std::max_element(ra.begin(), ra.end()), 0.1f);  // bursts made it into the long blocks' reference
}

}  // namespace
