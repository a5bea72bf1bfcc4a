/*
 * Readies the resampler for a note and designs its anti-alias low-pass. A note start clears the
 * position, history and filter state, and only marks the coefficients dirty instead of computing
 * them. The coefficients depend on step and quality alone and form two second-order sections.
 */
#include "engine/KivLagrangeResampler.h"

#include <cmath>
#include "core/DspPrimitives.h"
#include "engine/KivStretch.h"
#include "samples/MappedSample.h"

KivLagrangeResampler::KivLagrangeResampler (KivStretch* s) noexcept : stretch (s) { filter.reset(); }

void KivLagrangeResampler::AntiAliasFilter::reset() noexcept
{
    for (auto& s : states)
        s = 0.0f;
}

void KivLagrangeResampler::AntiAliasFilter::computeCoefficients (float step, float quality) noexcept
{
    // From step 1 up the cutoff falls as the step grows: step 2 gives e = 0.375 and t = 0.31875.
    const float e = step >= 1.0f ? 0.75f / step : step;
    const float t = e < 0.0001f ? 8.5e-5f : (float) (0.85 * (double) e);
    const float q = 1.0f - quality;
    // Quality 1 leaves the cutoff at t; lower quality raises it, 0.5 by 0.0625.
    float c = q * q * q * q + t;
    // Staying below 1 keeps the tangent short of its pole at pi / 2.
    c = c < 0.999f ? c : 0.999f; // also what a NaN quality becomes
    const float g = fastTan (c * 1.5707964f);
    const float g2 = g * g;

    // Two sections of a fourth-order Butterworth-like low-pass.
    constexpr float H = 0.70897055f;
    constexpr float lambda = 1.5026392f;
    const float m = 1.0f / (lambda - 0.8535534f);
    const float v = g * m * H * 1.847759f;
    const float lp = 1.0f / (lambda - 0.14644662f);
    const float hp = g * lp * H * 0.76536685f;

    // A section's coefficients from the terms of its denominator in g and
    // alone (the numerator is g^2 (1 + 2 z^-1 + z^-2) in both).
    struct Section
    {
        float a1, a2, b0, b1, b2;
    };
    const auto section = [g2] (float inG, float alone) noexcept
    {
        const float norm = 1.0f / (g2 + inG + alone);
        // a1 and a2 carry the sign for adding the feedback; b0 + b1 + b2 equals 1 - a1 - a2, so
        // each section passes DC at gain 1.
        return Section { 2.0f * (alone - g2) * norm, (inG - g2 - alone) * norm, g2 * norm, 2.0f * g2 * norm, g2 * norm };
    };
    const Section one = section (v, m);
    const Section two = section (hp, lp);

    const float low[6] { one.b0, one.a1, one.b1, two.b0, two.a1, two.b1 };
    const float high[6] { one.b0, one.a2, one.b2, two.b0, two.a2, two.b2 };
    // Lanes 0 and 1 take the one-frame delay terms, 2 and 3 the two-frame terms; b0 goes to all
    // four.
    for (int k = 0; k < 6; ++k)
    {
        lanes[k][0] = lanes[k][1] = low[k];
        lanes[k][2] = lanes[k][3] = high[k];
    }
}

void KivLagrangeResampler::setNoteOn (MappedSample* m) noexcept
{
    mapping = m;
    outputCount = readIndex = 0;
    phase = 0.0f;
    history.clear();
    filter.reset();
    coefficientsDirty = true;
    sourcePending = false;
}
