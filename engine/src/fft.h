// Forward real FFT of a power-of-two size, behind a small interface so that the
// analysers do not depend on the library that computes it.
#pragma once

#include <cstddef>

namespace orv {

class RealFft {
public:
    RealFft() = default;
    ~RealFft() { release(); }
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    // Allocates the input (n floats) and output (n / 2 + 1 complex values) and
    // plans the transform. Call on the thread that owns the analyser; plans are
    // made one at a time process-wide. Returns false when memory or the plan
    // cannot be obtained (the object is then empty).
    bool init(size_t n);
    void release();

    size_t size() const { return n_; }
    size_t bins() const { return n_ / 2 + 1; }

    // The transform's input: n floats, overwritten by the caller before forward().
    float* input() { return in_; }
    // The unnormalised result: bins() complex values, real and imaginary part
    // interleaved (2 * bins() floats).
    const float* output() const { return out_; }

    // out = sum_i in[i] * exp(-2 pi j i k / n) for k = 0 .. n / 2. Allocation-free.
    void forward();

private:
    size_t n_ = 0;
    float* in_ = nullptr;
    float* out_ = nullptr;
    void* plan_ = nullptr;
};

}  // namespace orv
