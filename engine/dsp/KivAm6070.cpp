/*
 * Derives one set of Butterworth low-pass coefficients from a smoothed phase step and a quality,
 * and copies it to four identical sections and to the lane layout the kernels read. Both copies
 * must change together, so each coefficient change ends in shareCoefficients. A reset makes the
 * next update jump to its step instead of gliding.
 */
#include "engine/dsp/KivAm6070.h"

KivAm6070::KivAm6070() noexcept { setSampleRate (sampleRate); }

void KivAm6070::setSampleRate (float sr) noexcept
{
    sampleRate = sr;
    for (auto& s : sections)
        s = Section {};
    // The reset coefficients belong to no smoothed cutoff: without this a
    // note whose cutoff happened to equal the last one computed would keep
    // the open filter until its pitch moved.
    lastCutoff = -1.0f;
    cutoffSmoother.setSampleRate (sr);
    shareCoefficients();
}

void KivAm6070::shareCoefficients() noexcept
{
    const Section& s = sections[0];
    for (int lane = 0; lane < 4; ++lane)
        shared.b0[lane] = s.b0;
    shared.b12[0] = shared.b12[1] = s.b1;
    shared.b12[2] = shared.b12[3] = s.b2;
    shared.a12[0] = shared.a12[1] = s.a1;
    shared.a12[2] = shared.a12[3] = s.a2;
}

void KivAm6070::computeCoefficients (float value, float quality) noexcept
{
    float f = value;
    // Steps above 1 fold back below it: a step of 2 gives (0.25 + 0.5) / 2 = 0.375.
    if (f > 1.0f)
    {
        const float inv = 1.0f / f;
        f = (inv * inv + inv) * 0.5f;
    }
    const float q = 1.0f - quality;
    // Quality 1 adds nothing; quality 0 adds 1, which the limit below turns into a fully open
    // 0.999.
    float c = q * q * q * q + f;
    // Also catches a NaN cutoff, which would otherwise poison every state.
    if (! (c >= 0.01f))
        c = 0.01f;
    if (c > 0.999f)
        c = 0.999f;

    const float g = fastTan (c * Dsp::halfPi);
    const float g2 = g * g;
    const float n = 1.0f / (1.0f + 1.4142f * g + g2);
    for (auto& s : sections)
    {
        s.quality = 0.7071f;
        s.g = g;
        s.b0 = g2 * n;
        s.b1 = 2.0f * g2 * n;
        s.b2 = g2 * n;
        s.a1 = (2.0f * g2 - 2.0f) * n;
        s.a2 = (1.0f - 1.4142f * g + g2) * n;
    }
    shareCoefficients();
}

void KivAm6070::updateFrequency (float step, float quality) noexcept
{
    const bool first = firstCall;
    firstCall = false;

    if (first)
        cutoffSmoother.state = step;
    const float value = cutoffSmoother.onePole (step);

    // After the first call a changed quality alone recomputes nothing; it takes effect once the
    // smoothed step moves.
    if (value == lastCutoff && ! (first && quality != lastQuality))
        return;

    lastCutoff = value;
    lastQuality = quality;
    computeCoefficients (value, quality);
}

void KivAm6070::reset() noexcept
{
    for (auto& s : sections)
    {
        for (int c = 0; c < 2; ++c)
            s.s1[c] = s.s2[c] = 0.0f;
        s.quality = 0.707f;
    }
    for (int c = 0; c < 2; ++c)
        previous[c] = accumulator[c] = 0;
    firstCall = true;
}
