// History rings and scope waves: copies, raw and column decimation, the
// trigger rule, the ring wrap, and readers on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_test_util.h"

namespace {

using namespace enginetest;

constexpr size_t kRing = 524288;

// Writes a signal whose left sample at absolute frame f is value(f) and whose
// right sample is its negative; the reference carries 0.5 x value(f).
template <typename Fn>
void writeFrames(AnalysisEngine* e, size_t frames, Fn value, bool withRef = true) {
    const size_t start = engine_write_position(e);
    std::vector<float> l(4096), r(4096), rl(4096), rr(4096);
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min<size_t>(4096, frames - done);
        for (size_t i = 0; i < n; ++i) {
            const float v = value(start + done + i);
            l[i] = v;
            r[i] = -v;
            rl[i] = rr[i] = 0.5f * v;
        }
        engine_process(e, l.data(), r.data(), withRef ? rl.data() : nullptr, withRef ? rr.data() : nullptr, n);
        done += n;
    }
}

float ramp(size_t f) { return static_cast<float>(f % 100000) * 1e-5f; }

TEST(HistoryCopy, NewestFramesOldestFirst) {
    auto e = make();
    writeFrames(e.get(), 5000, ramp);
    std::vector<float> dst(2 * kRing);
    EXPECT_EQ(engine_copy_history(e.get(), dst.data(), 1000000), kRing);  // at most one ring
    EXPECT_EQ(engine_copy_history(e.get(), dst.data(), 0), 0u);
    ASSERT_EQ(engine_copy_history(e.get(), dst.data(), 512), 512u);
    for (size_t i = 0; i < 512; ++i) {
        ASSERT_EQ(dst[2 * i], ramp(5000 - 512 + i)) << i;
        ASSERT_EQ(dst[2 * i + 1], -ramp(5000 - 512 + i)) << i;
    }
    // the part of the ring that was never written holds zeros
    ASSERT_EQ(engine_copy_history(e.get(), dst.data(), 6000), 6000u);
    EXPECT_EQ(dst[0], 0.0f);
    EXPECT_EQ(dst[2 * 999], 0.0f);
    EXPECT_EQ(dst[2 * 1001], ramp(1));
}

TEST(ScopeWave, RawPointsForBothRings) {
    auto e = make();
    writeFrames(e.get(), 3000, ramp);
    std::vector<float> main(2400, 9.0f), ref(2400, 9.0f);
    EXPECT_EQ(engine_wave_at(e.get(), main.data(), ref.data(), 1200, 1000, 1500), 1000u);
    for (size_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(main[2 * i], ramp(1500 + i));
        ASSERT_EQ(main[2 * i + 1], -ramp(1500 + i));
        ASSERT_EQ(ref[2 * i], 0.5f * ramp(1500 + i));
    }
    EXPECT_EQ(main[2000], 9.0f);  // nothing beyond the points
    // start frames are taken modulo the ring: 524,288 + 10 reads from frame 10
    EXPECT_EQ(engine_wave_at(e.get(), main.data(), nullptr, 1200, 4, static_cast<int32_t>(kRing + 10)), 4u);
    EXPECT_EQ(main[0], ramp(10));
    // width 1200 and span 1200 are still raw points; span 1 counts as 2
    EXPECT_EQ(engine_wave_at(e.get(), main.data(), nullptr, 1200, 1200, 0), 1200u);
    EXPECT_EQ(engine_wave_at(e.get(), main.data(), nullptr, 1200, 1, 0), 2u);
    EXPECT_EQ(engine_wave_at(e.get(), main.data(), nullptr, 1, 100, 0), 0u);
    EXPECT_EQ(engine_wave_at(e.get(), nullptr, nullptr, 1200, 100, 0), 0u);
    EXPECT_EQ(engine_wave_triggered(e.get(), main.data(), nullptr, 0, 100, 0), 0u);
    // no reference: ring B holds silence for those frames
    writeFrames(e.get(), 10, ramp, false);
    EXPECT_EQ(engine_wave_at(e.get(), main.data(), ref.data(), 1200, 10, 3000), 10u);
    EXPECT_EQ(ref[0], 0.0f);
    EXPECT_EQ(main[0], ramp(3000));
}

// Column minima and maxima against a plain loop over the copied history.
TEST(ScopeWave, ColumnShape) {
    auto e = make();
    std::vector<float> noise(kRing);
    uint32_t x = 12345;
    for (float& v : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v = static_cast<float>(x) * 2.3283064e-10f - 0.5f;
    }
    writeFrames(e.get(), 300000, [&](size_t f) { return noise[f % kRing]; });
    const size_t p = engine_write_position(e.get());
    struct Case { size_t width, span, points, perColumn; } cases[] = {
        {1200, 1201, 802, 3}, {1200, 262144, 1200, 437}, {1200, 300000, 1200, 437}, {3, 500, 2, 500},
        {1201, 5000, 1112, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " span " << c.span);
        const size_t span = std::min<size_t>(c.span, 262144);
        std::vector<float> out(2 * c.width + 8, 7.0f), ref(2 * c.width + 8, 7.0f);
        const size_t start = p - span;
        ASSERT_EQ(engine_wave_at(e.get(), out.data(), ref.data(), c.width, c.span, static_cast<int32_t>(start)),
                  c.points);
        EXPECT_EQ(out[2 * c.points], 7.0f);
        for (size_t col = 0; col < c.points / 2; ++col) {
            const size_t first = col * c.perColumn, last = std::min(span, first + c.perColumn);
            float minL = 1e9f, maxL = -1e9f, minR = 1e9f, maxR = -1e9f, maxRef = -1e9f;
            for (size_t f = start + first; f < start + last; ++f) {
                const float v = noise[f % kRing];
                minL = std::min(minL, v);
                maxL = std::max(maxL, v);
                minR = std::min(minR, -v);
                maxR = std::max(maxR, -v);
                maxRef = std::max(maxRef, 0.5f * v);
            }
            ASSERT_EQ(out[4 * col], minL) << col;
            ASSERT_EQ(out[4 * col + 1], minR) << col;
            ASSERT_EQ(out[4 * col + 2], maxL) << col;
            ASSERT_EQ(out[4 * col + 3], maxR) << col;
            ASSERT_EQ(ref[4 * col + 2], maxRef) << col;
        }
    }
}

TEST(ScopeWave, WrapsAroundTheRingEnd) {
    auto e = make();
    writeFrames(e.get(), kRing + 100, ramp);
    EXPECT_EQ(engine_write_position(e.get()), 100u);
    std::vector<float> out(40);
    ASSERT_EQ(engine_wave_at(e.get(), out.data(), nullptr, 20, 20, static_cast<int32_t>(kRing - 10)), 20u);
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(out[2 * i], ramp(kRing - 10 + i)) << i;
    // the default triggered wave is the newest span, across the wrap
    ASSERT_EQ(engine_wave_triggered(e.get(), out.data(), nullptr, 20, 20, 0), 20u);
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(out[2 * i], ramp(kRing + 80 + i)) << i;
}

// Writes clicks (|L + R| = 1.6 for 16 frames, wide enough for the level search
// over every eighth frame) from the given absolute frames, silence elsewhere.
EnginePtr withClicks(size_t total, const std::vector<size_t>& clicks) {
    auto e = make();
    std::vector<char> at(total, 0);
    for (size_t c : clicks)
        for (size_t k = 0; k < 16 && c + k < total; ++k) at[c + k] = 1;
    Stereo s{std::vector<float>(total), std::vector<float>(total)};
    for (size_t f = 0; f < total; ++f) s.l[f] = s.r[f] = at[f] ? 0.8f : 0.0f;
    feed(e.get(), s, 4096);
    return e;
}

TEST(ScopeTrigger, StartsATwentiethOfTheSpanBeforeAQuietRisingEdge) {
    const size_t span = 4800;
    {
        // a click every 100 ms: the newest click at or before the default start
        std::vector<size_t> clicks;
        for (size_t f = 1000; f < 100000; f += 4800) clicks.push_back(f);
        auto e = withClicks(100000, clicks);
        // default start is 100000 - 4800 = 95200; the newest click there is 92200
        std::vector<float> a(2 * span), b(2 * span);
        engine_wave_triggered(e.get(), a.data(), nullptr, span, span, 1);
        engine_wave_at(e.get(), b.data(), nullptr, span, span, static_cast<int32_t>(92200 - span / 20));
        EXPECT_EQ(a, b);
        EXPECT_EQ(a[2 * (span / 20)], 0.8f);  // the click sits at a twentieth of the view
        // trigger off: the newest span
        engine_wave_triggered(e.get(), a.data(), nullptr, span, span, 0);
        engine_wave_at(e.get(), b.data(), nullptr, span, span, static_cast<int32_t>(100000 - span));
        EXPECT_EQ(a, b);
    }
    {
        // a second click 100 frames after a quiet one: the later one is not
        // preceded by 480 quiet frames, so the earlier one is chosen
        auto e = withClicks(100000, {80000, 90000, 90100});
        std::vector<float> a(2 * span), b(2 * span);
        engine_wave_triggered(e.get(), a.data(), nullptr, span, span, 1);
        engine_wave_at(e.get(), b.data(), nullptr, span, span, static_cast<int32_t>(90000 - span / 20));
        EXPECT_EQ(a, b);
    }
    {
        // clicks 200 frames apart: no crossing qualifies, the newest one is used
        std::vector<size_t> clicks;
        for (size_t f = 50000; f < 100000; f += 200) clicks.push_back(f);
        auto e = withClicks(100000, clicks);
        std::vector<float> a(2 * span), b(2 * span);
        engine_wave_triggered(e.get(), a.data(), nullptr, span, span, 1);
        engine_wave_at(e.get(), b.data(), nullptr, span, span, static_cast<int32_t>(95200 - span / 20));
        EXPECT_EQ(a, b);
    }
}

// For spans above 229,376 frames the crossing search shrinks so that span and
// search stay within the readable 262,144 frames.
TEST(ScopeTrigger, LongSpansSearchLessFarBack) {
    const size_t span = 240000, total = 300000, width = 1200;  // search of 22,144 frames before frame 60,000
    struct Case { size_t click; size_t expectedStart; } cases[] = {
        {38000, 38000 - span / 20},   // inside the search
        {36000, total - span},        // beyond it (a 32,768-frame search would find it): the newest span
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.click);
        auto e = withClicks(total, {c.click, 250000});  // the later click only sets the level
        std::vector<float> a(2 * width), b(2 * width);
        ASSERT_EQ(engine_wave_triggered(e.get(), a.data(), nullptr, width, span, 1), width);
        engine_wave_at(e.get(), b.data(), nullptr, width, span, static_cast<int32_t>(c.expectedStart));
        EXPECT_EQ(a, b);
    }
}

TEST(ScopeTrigger, FallsBackToTheNewestSpan) {
    const size_t span = 2000;
    struct Case { const char* name; float clickValue; size_t callerSpan; } cases[] = {
        {"silence", 0.0f, span},
        {"level at the threshold", 0.00005f, span},  // |L + R| = 0.0001 is not above it
        {"caller span of the whole capacity", 0.8f, 262144},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = make();
        Stereo s{std::vector<float>(100000), std::vector<float>(100000)};
        for (size_t f = 1000; f < 100000; f += 4800)
            for (size_t k = 0; k < 16; ++k) s.l[f + k] = s.r[f + k] = c.clickValue;
        feed(e.get(), s, 4096);
        const size_t n = std::min<size_t>(c.callerSpan, 262144);
        const size_t width = 2 * n;
        std::vector<float> a(2 * width), b(2 * width);
        ASSERT_EQ(engine_wave_triggered(e.get(), a.data(), nullptr, width, c.callerSpan, 1), n);
        engine_wave_at(e.get(), b.data(), nullptr, width, n, static_cast<int32_t>((100000 + kRing - n) % kRing));
        EXPECT_EQ(a, b);
    }
}

// The audio thread writes the meters and both rings while another thread reads
// them through every reader function; ThreadSanitizer must find no race.
TEST(HistoryThreads, ReadersAndTheAudioThread) {
    auto e = make();
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<float> l(256), r(256), rl(256), rr(256);
        for (int block = 0; block < 1500; ++block) {
            for (int i = 0; i < 256; ++i) {
                const float t = static_cast<float>(block * 256 + i);
                l[i] = (i % 97 == 0) ? 0.9f : 0.2f * std::sin(0.03f * t);
                r[i] = 0.5f * l[i];
                rl[i] = rr[i] = std::sin(0.01f * t);
            }
            engine_process(e.get(), l.data(), r.data(), block % 2 ? rl.data() : nullptr,
                           block % 2 ? rr.data() : nullptr, 256);
        }
        done.store(true);
    });
    std::vector<float> main(2400), ref(2400), hist(1024);
    double sum = 0.0;
    int reads = 0;
    while (!done.load() || reads < 10) {
        VornMeters m;
        engine_read_meters(e.get(), &m);
        sum += m.lufsM + m.refLowSum + m.truePeakL;
        sum += engine_wave_triggered(e.get(), main.data(), ref.data(), 1200, 4800, 1);
        sum += engine_wave_at(e.get(), main.data(), ref.data(), 1200, 20000,
                              static_cast<int32_t>(engine_write_position(e.get()) - 20000));
        sum += engine_copy_history(e.get(), hist.data(), 512);
        ++reads;
    }
    audio.join();
    EXPECT_GT(reads, 0);
    EXPECT_TRUE(std::isfinite(sum));
    EXPECT_EQ(engine_write_position(e.get()), 1500u * 256u);
}

}  // namespace
