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
    const float e = step >= 1.0f ? 0.75f / step : step;
    const float t = e < 0.0001f ? 8.5e-5f : (float) (0.85 * (double) e);
    const float q = 1.0f - quality;
    float c = q * q * q * q + t;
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

    const float norm1 = 1.0f / (g2 + v + m);
    const float a1 = 2.0f * (m - g2) * norm1;
    const float a2 = (v - g2 - m) * norm1;
    const float b0 = g2 * norm1;
    const float b1 = 2.0f * g2 * norm1;
    const float b2 = g2 * norm1;

    const float norm2 = 1.0f / (g2 + hp + lp);
    const float a1b = 2.0f * (lp - g2) * norm2;
    const float a2b = (hp - g2 - lp) * norm2;
    const float b0b = g2 * norm2;
    const float b1b = 2.0f * g2 * norm2;
    const float b2b = g2 * norm2;

    const float low[6] { b0, a1, b1, b0b, a1b, b1b };
    const float high[6] { b0, a2, b2, b0b, a2b, b2b };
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
