#pragma once

#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include "core/DspPrimitives.h"
#include "core/StereoLanes.h"
#include "core/WideInstructions.h"

// Reconstruction low-pass of a layer's converter model: four identical
// two-pole Butterworth sections in series whose cutoff follows the
// converter's phase step (smoothed), so the output converter never plays
// back more than the converter rate can carry. It also holds the state of
// the "Emu II" differential coder. Audio thread only; owned by value by
// KivDacResampler.
class KivAm6070
{
public:
    static constexpr int numSections = 4;

    struct Section
    {
        float s1[2] {}, s2[2] {};
        float g = 637.36224f;
        float quality = 0.7071f;
        float b0 = 0.99778366f, b1 = 1.9955673f, b2 = 0.99778366f;
        float a1 = 1.9955624f, a2 = 0.99557227f;

        // Transposed direct form II, one channel.
        float process (int channel, float x) noexcept
        {
            const float y = s1[channel] + b0 * x;
            s1[channel] = b1 * x + s2[channel] - a1 * y;
            s2[channel] = b2 * x - a2 * y;
            return y;
        }
    };

    KivAm6070() noexcept;

    // Every section gets the coefficients of the highest cutoff and the
    // cutoff smoother restarts at the new rate.
    void setSampleRate (float sampleRate) noexcept;

    // Follows the converter's phase step (converter samples per host frame)
    // with the "DAC Q" quality: the smoothed step sets the cutoff relative to
    // the host Nyquist; a lower quality opens the filter.
    // True when the cutoff had settled at this step, so that nothing changed
    // (and nothing will for the same step).
    bool setFrequency (float step, float quality) noexcept
    {
        // The common case, a settled cutoff, without a call.
        if (! firstCall && ! (std::fabs (step - cutoffSmoother.state) > 1e-7f) && cutoffSmoother.state == lastCutoff)
            return true;
        updateFrequency (step, quality);
        return false;
    }

    // One frame through the four sections, in place. Both channels run side
    // by side in one register, each lane doing exactly the arithmetic of
    // Section::process.
    void process (float& left, float& right) noexcept
    {
        // A section's state (s1 left, s1 right, s2 left, s2 right) is one
        // register. The new state is (b1, b1, b2, b2) x + (s2, -0) -
        // (a1, a1, a2, a2) y: adding -0 leaves b2 x exactly as it is, so the
        // upper lanes are b2 x - a2 y as Section::process computes them.
        const __m128 b0 = _mm_load_ps (shared.b0), b12 = _mm_load_ps (shared.b12), a12 = _mm_load_ps (shared.a12);
        const __m128 negativeZero = _mm_set1_ps (-0.0f);
        __m128 x = _mm_setr_ps (left, right, left, right);
        for (auto& s : sections)
        {
            const __m128 state = _mm_loadu_ps (s.s1);
            const __m128 y = _mm_add_ps (state, _mm_mul_ps (b0, x));
            const __m128 yy = _mm_movelh_ps (y, y);
            const __m128 next = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (b12, x), _mm_movehl_ps (negativeZero, state)),
                                            _mm_mul_ps (a12, yy));
            _mm_storeu_ps (s.s1, next);
            x = yy;
        }
        StereoLanes::split (x, left, right);
    }

    // process over n frames (left and right interleaved) in place, as n
    // process calls would give them. The AVX2 build runs the four sections
    // as a pipeline, two to a register: while the first section takes frame
    // t, the second takes frame t - 1 and so on, each lane doing
    // Section::process's arithmetic in its order, with the states kept in
    // registers over the frames.
    void processFrames (float* frames, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
            process (frames[2 * i], frames[2 * i + 1]);
    }
    void processFramesWide (float* frames, int n) noexcept;

    // Note start: section states, section qualities and the differential
    // coder cleared; the next setFrequency is a first call.
    void reset() noexcept;

    int32_t count = numSections;
    Section sections[numSections];
    // The sections' coefficients (always the same for all four), each in
    // every lane, for process.
    struct SharedCoefficients
    {
        alignas (16) float b0[4];
        // (b1, b1, b2, b2) and (a1, a1, a2, a2).
        alignas (16) float b12[4];
        alignas (16) float a12[4];
    };
    SharedCoefficients shared;
    Smoother cutoffSmoother { 200.0f, 44100.0f };
    float sampleRate = 44100.0f;
    float lastCutoff = -1.0f;
    float lastQuality = -1.0f;
    int32_t previous[2] {};
    int32_t accumulator[2] {};
    bool firstCall = true;

private:
    void shareCoefficients() noexcept;
    void updateFrequency (float step, float quality) noexcept;
    void computeCoefficients (float cutoff, float quality) noexcept;
};
