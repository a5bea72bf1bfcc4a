#pragma once

#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include "core/DspPrimitives.h"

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
        auto load = [] (const float* p) { return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))); };
        auto store = [] (float* p, __m128 v) { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v)); };
        // Every section has the same coefficients, kept ready in all lanes.
        const __m128 b0 = _mm_load_ps (shared.b0), b1 = _mm_load_ps (shared.b1), b2 = _mm_load_ps (shared.b2);
        const __m128 a1 = _mm_load_ps (shared.a1), a2 = _mm_load_ps (shared.a2);
        __m128 x = _mm_setr_ps (left, right, 0.0f, 0.0f);
        for (auto& s : sections)
        {
            const __m128 y = _mm_add_ps (load (s.s1), _mm_mul_ps (b0, x));
            store (s.s1, _mm_sub_ps (_mm_add_ps (_mm_mul_ps (b1, x), load (s.s2)), _mm_mul_ps (a1, y)));
            store (s.s2, _mm_sub_ps (_mm_mul_ps (b2, x), _mm_mul_ps (a2, y)));
            x = y;
        }
        left = _mm_cvtss_f32 (x);
        right = _mm_cvtss_f32 (_mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)));
    }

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
        alignas (16) float b1[4];
        alignas (16) float b2[4];
        alignas (16) float a1[4];
        alignas (16) float a2[4];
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
