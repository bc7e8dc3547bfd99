// Second-order filter section (transposed direct form II) and its designs.
#pragma once

#include <cmath>

namespace orv {

// Coefficients, already divided by a0. The default is the pass-through section.
struct Biquad {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};

// One channel's state of a section.
struct BiquadState {
    float s1 = 0.0f, s2 = 0.0f;
};

inline float biquad_run(const Biquad& c, BiquadState& s, float x) {
    const float y = c.b0 * x + s.s1;
    s.s1 = c.b1 * x - c.a1 * y + s.s2;
    s.s2 = c.b2 * x - c.a2 * y;
    return y;
}

// Four sections side by side, one per lane of a vector: for a stereo pair of
// low- and high-pass sections the lanes are (left low, right low, left high,
// right high). Each lane computes exactly what biquad_run computes.
typedef float Quad __attribute__((vector_size(16)));

struct QuadBiquad {
    Quad b0, b1, b2, a1, a2;
};

struct QuadState {
    Quad s1 = {0, 0, 0, 0}, s2 = {0, 0, 0, 0};
};

static_assert(sizeof(QuadState) == 8 * sizeof(float), "two vectors of four floats");

inline Quad quad_run(const QuadBiquad& c, QuadState& s, Quad x) {
    const Quad y = c.b0 * x + s.s1;
    s.s1 = c.b1 * x - c.a1 * y + s.s2;
    s.s2 = c.b2 * x - c.a2 * y;
    return y;
}

// Lanes 0 and 1 take the first section, lanes 2 and 3 the second.
inline QuadBiquad quad_pair(const Biquad& lo, const Biquad& hi) {
    QuadBiquad q;
    q.b0 = Quad{lo.b0, lo.b0, hi.b0, hi.b0};
    q.b1 = Quad{lo.b1, lo.b1, hi.b1, hi.b1};
    q.b2 = Quad{lo.b2, lo.b2, hi.b2, hi.b2};
    q.a1 = Quad{lo.a1, lo.a1, hi.a1, hi.a1};
    q.a2 = Quad{lo.a2, lo.a2, hi.a2, hi.a2};
    return q;
}

enum class BiquadKind { Pass, LowPass, HighPass, BandPass, Peaking, Notch };

constexpr double kButterworthQ = 0.70710678118654752;

// The usual audio-EQ forms. The frequency is limited to 0.49 x the rate;
// gainDb is used by the peaking form only. Computed in double, stored as float.
inline Biquad biquad_design(BiquadKind kind, double freq, double q, double gainDb, double sampleRate) {
    Biquad d;
    if (kind == BiquadKind::Pass) return d;
    constexpr double kPi = 3.14159265358979323846;
    const double f = std::fmin(freq, 0.49 * sampleRate);
    const double w = 2.0 * kPi * f / sampleRate;
    const double c = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = -2.0 * c, a2 = 0;
    switch (kind) {
        case BiquadKind::LowPass:
        case BiquadKind::HighPass: {
            a0 = 1.0 + alpha;
            a2 = 1.0 - alpha;
            // b1 and b2 follow from b0 exactly, so the zeros stay where they belong
            // (at Nyquist or at DC) after rounding to float.
            const float n0 = static_cast<float>((kind == BiquadKind::LowPass ? 1.0 - c : 1.0 + c) / 2.0 / a0);
            d.b0 = n0;
            d.b1 = kind == BiquadKind::LowPass ? 2.0f * n0 : -2.0f * n0;
            d.b2 = n0;
            d.a1 = static_cast<float>(a1 / a0);
            d.a2 = static_cast<float>(a2 / a0);
            return d;
        }
        case BiquadKind::BandPass:
            b0 = alpha, b1 = 0.0, b2 = -alpha, a0 = 1.0 + alpha, a2 = 1.0 - alpha;
            break;
        case BiquadKind::Peaking: {
            const double A = std::pow(10.0, gainDb / 40.0);
            b0 = 1.0 + alpha * A, b1 = -2.0 * c, b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A, a2 = 1.0 - alpha / A;
            break;
        }
        case BiquadKind::Notch:
            b0 = 1.0, b1 = -2.0 * c, b2 = 1.0, a0 = 1.0 + alpha, a2 = 1.0 - alpha;
            break;
        default:
            return d;
    }
    d.b0 = static_cast<float>(b0 / a0);
    d.b1 = static_cast<float>(b1 / a0);
    d.b2 = static_cast<float>(b2 / a0);
    d.a1 = static_cast<float>(a1 / a0);
    d.a2 = static_cast<float>(a2 / a0);
    return d;
}

}  // namespace orv
