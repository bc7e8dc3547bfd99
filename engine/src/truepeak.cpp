// True peak: 4 x oversampling with the 48-tap, 4-phase interpolation filter of
// ITU-R BS.1770-4 Annex 2 (12 taps per phase).
#include <cmath>

#include "meters.h"

namespace orv {

namespace {

constexpr float kPhase0[12] = {0.0017089843750f,  0.0109863281250f, -0.0196533203125f, 0.0332031250000f,
                               -0.0594482421875f, 0.1373291015625f, 0.9721679687500f,  -0.1022949218750f,
                               0.0476074218750f,  -0.0266113281250f, 0.0148925781250f, -0.0083007812500f};
constexpr float kPhase1[12] = {-0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f,
                               -0.1665039062500f, 0.4650878906250f, 0.7797851562500f,  -0.2003173828125f,
                               0.1015625000000f,  -0.0582275390625f, 0.0330810546875f, -0.0189208984375f};

// Coefficients by tap, four phases side by side (phase 2 is phase 1 reversed,
// phase 3 is phase 0 reversed), so that one tap feeds all four phases at once.
struct TapTable {
    float c[12][4];
    constexpr TapTable() : c{} {
        for (int k = 0; k < 12; ++k) {
            c[k][0] = kPhase0[k];
            c[k][1] = kPhase1[k];
            c[k][2] = kPhase1[11 - k];
            c[k][3] = kPhase0[11 - k];
        }
    }
};
constexpr TapTable kTaps{};

}  // namespace

float true_peak_frame(TruePeakHistory& h, float x) {
    h.hist[h.pos] = x;
    h.hist[h.pos + 12] = x;
    h.pos = h.pos == 11 ? 0 : h.pos + 1;
    const float* w = h.hist + h.pos;  // oldest to newest
    float acc[4] = {0, 0, 0, 0};
    for (int k = 0; k < 12; ++k)
        for (int p = 0; p < 4; ++p) acc[p] += kTaps.c[k][p] * w[k];
    float m = std::fabs(x);
    for (int p = 0; p < 4; ++p) m = std::fmax(m, std::fabs(acc[p]));
    return m;
}

}  // namespace orv
