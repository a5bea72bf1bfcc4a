#pragma once

#include "core/DspPrimitives.h"

// Stereo two-pole state-variable filter (trapezoidal, zero-delay feedback)
// giving high-, band- and low-pass from one update. The cutoff is normalised
// to half of 44.1 kHz; rateRatio keeps that mapping below 44.1 kHz.
struct KivSvfStereo
{
    void setParams (float cutoff, float resonance) noexcept
    {
        if (cutoff == cachedCutoff && resonance == cachedResonance)
            return;

        cachedCutoff = cutoff;
        cachedResonance = resonance;
        double c = (double) cutoff * (double) rateRatio;
        c = c < 0.0001 ? 0.0001 : (c > 0.99 ? 0.99 : c);
        const float w = (float) (c * 3.141592653589793 * 0.5);
        g = fastTan (w);
        k = 2.0f - 2.0f * 0.99f * resonance;
        d = 2.0f * k + g;
        norm = 1.0f / (1.0f + d * g);
    }

    struct Outputs
    {
        float hp, bp, lp;
    };

    Outputs process (int channel, float x) noexcept
    {
        float& s1 = ic1[channel];
        float& s2 = ic2[channel];
        lastInput[channel] = x;
        const float hp = (x - s2 - d * s1) * norm;
        const float bp = s1 + g * hp;
        const float lp = s2 + g * bp;
        s1 = bp + g * hp;
        s2 = lp + g * bp;
        return { hp, bp, lp };
    }

    // Forces the next setParams to recompute, e.g. after a rate change.
    void invalidate() noexcept { cachedCutoff = cachedResonance = -1.0f; }

    float ic1[2] { 0.0f, 0.0f };
    float ic2[2] { 0.0f, 0.0f };
    float g = 0.0f;
    float k = 2.0f;
    float d = 4.0f;
    float norm = 1.0f;
    float rateRatio = 1.0f;
    float cachedCutoff = -1.0f;
    float cachedResonance = -1.0f;
    float lastInput[2] { 0.0f, 0.0f };
};
