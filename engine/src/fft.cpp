// RealFft on FFTW's single-precision real-to-complex transform.
#include "fft.h"

#include <fftw3.h>

#include <mutex>

namespace orv {

namespace {

// FFTW's planner (and its allocation helpers) keep global state and must not be
// entered from two threads at once. Executing a finished plan needs no lock.
std::mutex& plannerMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

bool RealFft::init(size_t n) {
    release();
    if (n < 2) return false;
    std::lock_guard<std::mutex> lock(plannerMutex());
    in_ = static_cast<float*>(fftwf_malloc(sizeof(float) * n));
    out_ = static_cast<float*>(fftwf_malloc(sizeof(fftwf_complex) * (n / 2 + 1)));
    if (in_ != nullptr && out_ != nullptr) {
        for (size_t i = 0; i < n; ++i) in_[i] = 0.0f;
        plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in_, reinterpret_cast<fftwf_complex*>(out_),
                                      FFTW_ESTIMATE);
    }
    if (plan_ == nullptr) {
        fftwf_free(in_);
        fftwf_free(out_);
        in_ = out_ = nullptr;
        return false;
    }
    n_ = n;
    for (size_t i = 0; i < 2 * bins(); ++i) out_[i] = 0.0f;
    return true;
}

void RealFft::release() {
    if (in_ == nullptr && out_ == nullptr && plan_ == nullptr) return;
    std::lock_guard<std::mutex> lock(plannerMutex());
    if (plan_ != nullptr) fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    fftwf_free(in_);
    fftwf_free(out_);
    plan_ = nullptr;
    in_ = out_ = nullptr;
    n_ = 0;
}

void RealFft::forward() {
    if (plan_ != nullptr) fftwf_execute(static_cast<fftwf_plan>(plan_));
}

}  // namespace orv
