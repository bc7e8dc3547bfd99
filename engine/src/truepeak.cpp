// True peak: 4 x oversampling with the 48-tap, 4-phase interpolation filter of
// ITU-R BS.1770-4 Annex 2 (12 taps per phase).
#include <algorithm>
#include <cmath>

#include "meters.h"
#include "orvelline/engine.h"

namespace orv {

namespace {

constexpr float kPhase0[12] = {0.0017089843750f,  0.0109863281250f, -0.0196533203125f, 0.0332031250000f,
                               -0.0594482421875f, 0.1373291015625f, 0.9721679687500f,  -0.1022949218750f,
                               0.0476074218750f,  -0.0266113281250f, 0.0148925781250f, -0.0083007812500f};
constexpr float kPhase1[12] = {-0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f,
                               -0.1665039062500f, 0.4650878906250f, 0.7797851562500f,  -0.2003173828125f,
                               0.1015625000000f,  -0.0582275390625f, 0.0330810546875f, -0.0189208984375f};

typedef float Lanes __attribute__((vector_size(16)));  // the four phases side by side

// Coefficients by tap, four phases per tap (phase 2 is phase 1 reversed,
// phase 3 is phase 0 reversed), so that one sample feeds all four phases.
struct TapTable {
    Lanes c[12];
    TapTable() {
        for (int k = 0; k < 12; ++k) c[k] = Lanes{kPhase0[k], kPhase1[k], kPhase1[11 - k], kPhase0[11 - k]};
    }
};
const TapTable kTaps;

constexpr size_t kChunk = 256;

// Runs the interpolation over n samples after the history h and hands each
// sample's four phase outputs (lane p is phase p) and the sample itself to use.
template <class Use>
inline void run_phases(TruePeakHistory& h, const float* x, size_t n, Use&& use) {
    float buf[11 + kChunk];
    std::copy(h.last, h.last + 11, buf);
    const Lanes* c = kTaps.c;
    for (size_t done = 0; done < n;) {
        const size_t len = std::min(kChunk, n - done);
        std::copy(x + done, x + done + len, buf + 11);
        for (size_t i = 0; i < len; ++i) {
            const float* w = buf + i;  // oldest to newest; w[11] is the current sample
            Lanes a = c[0] * w[0] + c[2] * w[2] + c[4] * w[4] + c[6] * w[6] + c[8] * w[8] + c[10] * w[10];
            Lanes b = c[1] * w[1] + c[3] * w[3] + c[5] * w[5] + c[7] * w[7] + c[9] * w[9] + c[11] * w[11];
            use(a + b, w[11]);
        }
        std::copy(buf + len, buf + len + 11, buf);  // keep the newest 11 samples
        done += len;
    }
    std::copy(buf, buf + 11, h.last);
}

}  // namespace

float true_peak_run(TruePeakHistory& h, const float* x, size_t n, float& hold, float decay) {
    float blockMax = 0.0f, held = hold;
    run_phases(h, x, n, [&](Lanes a, float s) {
        const Lanes neg = -a;
        a = a > neg ? a : neg;
        const float cur = s < 0.0f ? -s : s;
        const float m01 = a[0] > a[1] ? a[0] : a[1];
        const float m23 = a[2] > a[3] ? a[2] : a[3];
        float v = m01 > m23 ? m01 : m23;
        v = v > cur ? v : cur;
        const float decayed = held * decay;
        held = v > decayed ? v : decayed;
        blockMax = v > blockMax ? v : blockMax;
    });
    hold = held;
    return blockMax;
}

}  // namespace orv

extern "C" size_t engine_true_peak_interpolate(const float* x, size_t frames, float* out) {
    if (x == nullptr || out == nullptr) return 0;
    orv::TruePeakHistory h;
    float* o = out;
    // Phase 3 lies nearest the older sample, phase 0 nearest the newer one.
    orv::run_phases(h, x, frames, [&](orv::Lanes a, float) {
        o[0] = a[3];
        o[1] = a[2];
        o[2] = a[1];
        o[3] = a[0];
        o += 4;
    });
    return 4 * frames;
}
