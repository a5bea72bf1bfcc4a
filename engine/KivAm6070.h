#pragma once

#include <cstdint>
#include <emmintrin.h>
#include "engine/DspPrimitives.h"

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

    // The states are kept in double: at the top cutoff the pole pair sits
    // next to the Nyquist frequency, where float states would add their
    // rounding back as noise some 80 dB below the signal.
    struct Section
    {
        double s1[2] {}, s2[2] {};
        float g = 637.36224f;
        float quality = 0.7071f;
        float b0 = 0.99778366f, b1 = 1.9955673f, b2 = 0.99778366f;
        float a1 = 1.9955624f, a2 = 0.99557227f;

        // Transposed direct form II, one channel.
        double process (int channel, double x) noexcept
        {
            const double y = s1[channel] + (double) b0 * x;
            s1[channel] = (double) b1 * x + s2[channel] - (double) a1 * y;
            s2[channel] = (double) b2 * x - (double) a2 * y;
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
    void setFrequency (float step, float quality) noexcept;

    // One frame through the four sections, in place. Both channels run side
    // by side in one register, each lane doing exactly the arithmetic of
    // Section::process.
    void process (float& left, float& right) noexcept
    {
        __m128d x = _mm_set_pd ((double) right, (double) left);
        for (auto& s : sections)
        {
            const __m128d s1 = _mm_loadu_pd (s.s1);
            const __m128d s2 = _mm_loadu_pd (s.s2);
            const __m128d y = _mm_add_pd (s1, _mm_mul_pd (_mm_set1_pd ((double) s.b0), x));
            _mm_storeu_pd (s.s1, _mm_sub_pd (_mm_add_pd (_mm_mul_pd (_mm_set1_pd ((double) s.b1), x), s2),
                                             _mm_mul_pd (_mm_set1_pd ((double) s.a1), y)));
            _mm_storeu_pd (s.s2, _mm_sub_pd (_mm_mul_pd (_mm_set1_pd ((double) s.b2), x),
                                             _mm_mul_pd (_mm_set1_pd ((double) s.a2), y)));
            x = y;
        }
        left = (float) _mm_cvtsd_f64 (x);
        right = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (x, x));
    }

    // Note start: section states, section qualities and the differential
    // coder cleared; the next setFrequency is a first call.
    void reset() noexcept;

    int32_t count = numSections;
    Section sections[numSections];
    Smoother cutoffSmoother { 200.0f, 44100.0f };
    float sampleRate = 44100.0f;
    float lastCutoff = -1.0f;
    float lastQuality = -1.0f;
    int32_t previous[2] {};
    int32_t accumulator[2] {};
    bool firstCall = true;

private:
    void computeCoefficients (float cutoff, float quality) noexcept;
};
