#include "engine/KivLagrangeResampler.h"

#include <cmath>
#include <emmintrin.h>
#include "core/DspPrimitives.h"
#include "engine/KivStretch.h"
#include "samples/MappedSample.h"

KivLagrangeResampler::KivLagrangeResampler (KivStretch* s, ParamHelper* ph) noexcept
    : stretch (s), paramHelper (ph)
{
    filter.reset();
}

void KivLagrangeResampler::AntiAliasFilter::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
        s0[c] = s1[c] = s2[c] = s3[c] = lastOutput[c] = 0.0f;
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

    m = 1.0f / (lambda - 0.8535534f);
    v = g * m * H * 1.847759f;
    lp = 1.0f / (lambda - 0.14644662f);
    hp = g * lp * H * 0.76536685f;

    norm1 = 1.0f / (g2 + v + m);
    a1 = 2.0f * (m - g2) * norm1;
    a2 = (v - g2 - m) * norm1;
    b0 = g2 * norm1;
    b1 = 2.0f * g2 * norm1;
    b2 = g2 * norm1;

    norm2 = 1.0f / (g2 + hp + lp);
    a1b = 2.0f * (lp - g2) * norm2;
    a2b = (hp - g2 - lp) * norm2;
    b0b = g2 * norm2;
    b1b = 2.0f * g2 * norm2;
    b2b = g2 * norm2;
}

void KivLagrangeResampler::AntiAliasFilter::process (float& l, float& r) noexcept
{
    // Both channels side by side in lanes 0 and 1 (2 and 3 carry zeros),
    // each lane doing the scalar arithmetic of one channel.
    auto load = [] (const float* p) { return _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (p))); };
    auto store = [] (float* p, __m128 v) { _mm_store_sd (reinterpret_cast<double*> (p), _mm_castps_pd (v)); };
    auto mul = [] (float k, __m128 v) { return _mm_mul_ps (_mm_set1_ps (k), v); };

    const __m128 in = _mm_setr_ps (l, r, 0.0f, 0.0f);
    const __m128 y = _mm_add_ps (mul (b0, in), load (s0));
    store (s0, _mm_add_ps (_mm_add_ps (mul (a1, y), mul (b1, in)), load (s1)));
    store (s1, _mm_add_ps (mul (a2, y), mul (b2, in)));
    const __m128 z = _mm_add_ps (mul (b0b, y), load (s2));
    store (s2, _mm_add_ps (_mm_add_ps (mul (a1b, z), mul (b1b, y)), load (s3)));
    store (s3, _mm_add_ps (mul (a2b, z), mul (b2b, y)));
    store (lastOutput, z);
    l = _mm_cvtss_f32 (z);
    r = _mm_cvtss_f32 (_mm_shuffle_ps (z, z, _MM_SHUFFLE (1, 1, 1, 1)));
}

void KivLagrangeResampler::setNoteOn (MappedSample* m, int noteLevel) noexcept
{
    level = noteLevel;
    mapping = m;
    outputCount = readIndex = 0;
    phase = 0.0f;
    for (int i = 0; i < 5; ++i)
        historyLeft[i] = historyRight[i] = 0.0f;
    filter.reset();
    coefficientsDirty = true;
    sourcePending = false;
}
