// Float lanes for the analysers' per-bin loops, on the compiler's generic
// vector types: 4 lanes (SSE2 or NEON) for every machine, 8 lanes for code
// built for AVX2. Everything here is forced inline so that it takes on the
// instruction set of the function it lands in.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#define ORV_LANES_INLINE inline __attribute__((always_inline))

// 32-byte vectors pass differently with and without AVX; they never cross a
// function boundary here (the lane helpers are forced inline).
// Vector arguments are passed by reference for the same reason.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace orv::simd {

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef uint32_t U4 __attribute__((vector_size(16)));
typedef float F8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));
typedef uint32_t U8 __attribute__((vector_size(32)));

// The lane types and the operations that need builtins on concrete types.
template <int L>
struct LaneTypes;

template <>
struct LaneTypes<4> {
    using F = F4;
    using I = I4;
    using U = U4;
    static ORV_LANES_INLINE F toFloat(const I& x) { return __builtin_convertvector(x, F4); }
    static ORV_LANES_INLINE void deinterleave(const F& lo, const F& hi, F& re, F& im) {
        re = __builtin_shufflevector(lo, hi, 0, 2, 4, 6);
        im = __builtin_shufflevector(lo, hi, 1, 3, 5, 7);
    }
};

template <>
struct LaneTypes<8> {
    using F = F8;
    using I = I8;
    using U = U8;
    static ORV_LANES_INLINE F toFloat(const I& x) { return __builtin_convertvector(x, F8); }
    static ORV_LANES_INLINE void deinterleave(const F& lo, const F& hi, F& re, F& im) {
        re = __builtin_shufflevector(lo, hi, 0, 2, 4, 6, 8, 10, 12, 14);
        im = __builtin_shufflevector(lo, hi, 1, 3, 5, 7, 9, 11, 13, 15);
    }
};

template <int L>
struct Lanes : LaneTypes<L> {
    using T = LaneTypes<L>;
    using F = typename T::F;
    using I = typename T::I;
    using U = typename T::U;

    static ORV_LANES_INLINE F load(const float* p) {
        F v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static ORV_LANES_INLINE void store(float* p, const F& v) { std::memcpy(p, &v, sizeof v); }
    static ORV_LANES_INLINE F splat(float x) { return x - F{}; }
    // Lanes where mask is set take a, the others b.
    static ORV_LANES_INLINE F select(const I& mask, const F& a, const F& b) { return (F)((mask & (I)a) | (~mask & (I)b)); }
    static ORV_LANES_INLINE F max(const F& a, const F& b) { return select(a > b, a, b); }
    static ORV_LANES_INLINE F min(const F& a, const F& b) { return select(a < b, a, b); }
    // Set where x is neither infinite nor NaN.
    static ORV_LANES_INLINE I finite(const F& x) { return (I)(((U)x & 0x7fffffffu) <= 0x7f7fffffu); }

    // Real and imaginary parts of L interleaved complex values (2L floats).
    static ORV_LANES_INLINE void deinterleave(const float* p, F& re, F& im) {
        T::deinterleave(load(p), load(p + L), re, im);
    }

    // 10 log10(p) where p > 1e-14, never below floorDb; floorDb for smaller
    // powers and NaN. The logarithm comes from the float's exponent and an
    // atanh series of its mantissa folded into [0.707, 1.414); the error is
    // below 1e-4 dB.
    static ORV_LANES_INLINE F powerDb(const F& p, float floorDb) {
        const I ok = p > splat(1e-14f);
        const F x = select(ok, min(p, splat(FLT_MAX)), splat(1.0f));
        const U bits = (U)x;
        I e = (I)(bits >> 23) - 127;
        F m = (F)((bits & 0x007fffffu) | 0x3f800000u);  // 1 <= m < 2
        const I upper = m > splat(1.41421356f);
        m = select(upper, m * 0.5f, m);
        e = e - upper;  // the mask is -1 where set
        const F t = (m - 1.0f) / (m + 1.0f);
        const F t2 = t * t;
        const F series = 1.0f + t2 * (1.0f / 3.0f + t2 * (1.0f / 5.0f));  // |t| <= 0.172: the next term is < 1e-5 dB
        const F lnM = 2.0f * t * series;
        const F db = 4.34294481903f * lnM + 3.01029995664f * T::toFloat(e);
        return select(ok, max(db, splat(floorDb)), splat(floorDb));
    }
};

}  // namespace orv::simd
