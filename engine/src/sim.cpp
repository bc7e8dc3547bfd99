// Test scenes: ten generated signals, each a main stereo signal and a matching
// reference, that replace the input so every meter can be shown without audio.
#include "engine_internal.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace orv {

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

float pinkA(SceneState& s) { return pink_next(s.noise[0].rng, s.noise[0].b); }
float pinkB(SceneState& s) { return pink_next(s.noise[1].rng, s.noise[1].b); }
float pinkC(SceneState& s) { return pink_next(s.noise[2].rng, s.noise[2].b); }

// Starts the chosen scene from its beginning: time 0, filters silent.
void restart(SceneState& s) {
    s.n = 0;
    for (BiquadState& st : s.f1St) st = BiquadState{};
    for (BiquadState& st : s.f3St) st = BiquadState{};
    s.f2St = BiquadState{};
    s.f4St = BiquadState{};
}

// A decaying 60 Hz tone restarting every half second.
float thump(float t, float amp, float decay) {
    const float tau = std::fmod(t, 0.5f);
    return amp * std::sin(kTwoPi * 60.0f * tau) * std::exp(-tau / decay);
}

// One chord voice: the fundamental with its second and third harmonics.
float voice(float t, float freq) {
    const float phi = kTwoPi * std::fmod(t * freq, 1.0f);
    return std::sin(phi) + 0.4f * std::sin(2.0f * phi) + 0.2f * std::sin(3.0f * phi);
}

// Grows the reference buffers to at least `frames` (zero-filled). Only a block
// longer than any before allocates; false when the memory cannot be had.
bool ensureScratch(SceneState& s, size_t frames) {
    if (frames <= s.scratchFrames) return true;
    float* l = new (std::nothrow) float[frames]();
    float* r = new (std::nothrow) float[frames]();
    if (l == nullptr || r == nullptr) {
        delete[] l;
        delete[] r;
        return false;
    }
    delete[] s.scratchLeft;
    delete[] s.scratchRight;
    s.scratchLeft = l;
    s.scratchRight = r;
    s.scratchFrames = frames;
    return true;
}

}  // namespace

void scene_allocate(AnalysisEngine& e, bool& ok) {
    SceneState& s = e.scene;
    s.scratchLeft = new (std::nothrow) float[kScratchFrames]();
    s.scratchRight = new (std::nothrow) float[kScratchFrames]();
    s.scratchFrames = kScratchFrames;
    if (s.scratchLeft == nullptr || s.scratchRight == nullptr) ok = false;
}

void scene_free(AnalysisEngine& e) {
    delete[] e.scene.scratchLeft;
    delete[] e.scene.scratchRight;
    e.scene.scratchLeft = e.scene.scratchRight = nullptr;
    e.scene.scratchFrames = 0;
}

void scene_seed(AnalysisEngine& e) {
    SceneState& s = e.scene;
    const uint32_t seeds[3] = {kSceneSeedA, kSceneSeedB, kSceneSeedC};
    for (int i = 0; i < 3; ++i) {
        s.noise[i].rng = seeds[i];
        std::fill(std::begin(s.noise[i].b), std::end(s.noise[i].b), 0.0f);
    }
}

void scene_clear(AnalysisEngine& e) {
    SceneState& s = e.scene;
    const double sr = e.sampleRate;
    s.sampleRate = e.sampleRate;
    s.f1 = biquad_design(BiquadKind::BandPass, 300.0, 1.2, 0.0, sr);
    s.f2 = biquad_design(BiquadKind::Peaking, 3000.0, 1.0, 9.0, sr);
    s.f3 = biquad_design(BiquadKind::LowPass, 900.0, 0.7, 0.0, sr);
    s.f4 = biquad_design(BiquadKind::BandPass, 3200.0, 2.0, 0.0, sr);
    restart(s);
}

void scene_process(AnalysisEngine& e, float* left, float* right,
                   const float*& refLeft, const float*& refRight, size_t frames) {
    SceneState& s = e.scene;
    const uint32_t chosen = static_cast<uint32_t>(e.params.choice(ENGINE_PARAM_SIMULATE));
    if (chosen != s.scene) {
        s.scene = chosen;
        restart(s);
    }
    if (s.scene == 0) return;

    const bool withRef = ensureScratch(s, frames);
    float* refL = s.scratchLeft;
    float* refR = s.scratchRight;
    const float sr = s.sampleRate;
    const uint64_t hotPeriod = static_cast<uint64_t>(std::floor(0.5 * sr));
    const float hotTone = 1.15f * 0.70710678f;  // 1.15 * sin(pi/4)

    for (size_t i = 0; i < frames; ++i) {
        const float t = static_cast<float>(s.n) / sr;
        float l = 0.0f, r = 0.0f, ref = 0.0f;
        switch (s.scene) {
            case 1:  // kick and bass adding
                l = r = thump(t, 0.35f, 0.35f);
                ref = thump(t, 0.5f, 0.12f);
                break;
            case 2:  // kick and bass cancelling
                l = r = -thump(t, 0.35f, 0.35f);
                ref = thump(t, 0.5f, 0.12f);
                break;
            case 3:  // clash in the low-mids
                l = r = 3.0f * biquad_run(s.f1, s.f1St[1], biquad_run(s.f1, s.f1St[0], pinkA(s)));
                ref = 3.0f * biquad_run(s.f1, s.f1St[3], biquad_run(s.f1, s.f1St[2], pinkB(s)));
                break;
            case 4:  // out of phase stereo
                l = pinkA(s);
                r = -l;
                break;
            case 5: {  // too hot: full-scale DC clicks between a quarter-rate tone
                if (s.n % hotPeriod < 12) {
                    l = r = 1.0f;
                } else {
                    // sin(n*pi/2 + pi/4) takes +, +, -, - in turn; taken from n mod 4
                    // so that it stays exact however large n grows
                    l = r = (s.n & 2u) == 0 ? hotTone : -hotTone;
                }
                break;
            }
            case 6:  // far back and dull
                l = 1.4f * biquad_run(s.f3, s.f3St[0], pinkA(s));
                r = 1.4f * biquad_run(s.f3, s.f3St[1], pinkB(s));
                ref = pinkC(s) * (std::fmod(t, 0.25f) < 0.004f ? 4.0f : 0.02f);
                break;
            case 7:  // presence bump
                l = r = biquad_run(s.f2, s.f2St, pinkA(s));
                ref = pinkB(s);
                break;
            case 8:  // A minor arpeggio
                l = r = 0.06f * (1.0f - std::fmod(t, 0.5f)) *
                        (voice(t, 110.0f) + 0.8f * voice(t, 130.81f) + 0.8f * voice(t, 164.81f) +
                         0.8f * voice(t, 220.0f));
                break;
            case 9: {  // harsh transients
                const float burst = std::fmod(t, 0.2f) < 0.006f ? 6.0f * pinkC(s) : 0.0f;
                l = r = biquad_run(s.f4, s.f4St, burst) + 0.5f * pinkA(s);
                ref = pinkB(s);
                break;
            }
            default:  // 10: quiet, not thin
                l = r = 0.25f * pinkA(s);
                ref = pinkB(s);
                break;
        }
        left[i] = l;
        right[i] = r;
        if (withRef) refL[i] = refR[i] = ref;
        ++s.n;
    }
    // Without memory for a longer reference the block still plays, without one.
    refLeft = withRef ? refL : nullptr;
    refRight = withRef ? refR : nullptr;
}

}  // namespace orv
