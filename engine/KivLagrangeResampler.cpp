#include "engine/KivLagrangeResampler.h"

#include <cmath>
#include "engine/DspPrimitives.h"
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
    float* x[2] = { &l, &r };
    for (int c = 0; c < 2; ++c)
    {
        const float in = *x[c];
        const float y = b0 * in + s0[c];
        s0[c] = a1 * y + b1 * in + s1[c];
        s1[c] = a2 * y + b2 * in;
        const float z = b0b * y + s2[c];
        s2[c] = a1b * z + b1b * y + s3[c];
        s3[c] = a2b * z + b2b * y;
        lastOutput[c] = z;
        *x[c] = z;
    }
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

void KivLagrangeResampler::produceBurst (float stretchFactor, float step, float quality, bool filterOn) noexcept
{
    outputCount = readIndex = 0;

    // A step that is not a positive finite number would never finish a
    // source frame (or never produce one): play at the source rate instead.
    if (! (step > 0.0f) || ! (step <= 1024.0f))
        step = 1.0f;

    if (coefficientsDirty)
    {
        lastQuality = quality;
        coefficientsDirty = false;
        filter.computeCoefficients (step, quality);
    }

    const float grainSize = mapping != nullptr ? mapping->stretchgrainsize : 0.5f;
    const bool decimating = step > 1.0f && filterOn;
    const bool interpolating = step <= 1.0f && filterOn;

    for (;;)
    {
        if (! sourcePending)
        {
            float l = 0.0f, r = 0.0f;
            stretch->resample (&l, &r, stretchFactor, grainSize, 1.0f);
            if (decimating)
                filter.process (l, r);
            pendingLeft = l;
            pendingRight = r;
            sourcePending = true;
        }

        while (phase < 1.0f)
        {
            // The burst buffer is full: the rest of this source frame's
            // output comes in the next burst, from the same phase.
            if (outputCount >= 2 * bufferFrames)
                return;

            double w[5];
            weights ((double) phase, w);
            float yl = (1.0f - quality) * historyLeft[2] + quality * (float) apply (historyLeft, w);
            float yr = (1.0f - quality) * historyRight[2] + quality * (float) apply (historyRight, w);
            if (interpolating)
                filter.process (yl, yr);
            outputBuffer[outputCount] = yl;
            outputBuffer[outputCount + 1] = yr;
            outputCount += 2;
            phase += step;
        }

        phase -= 1.0f;
        for (int i = 4; i > 0; --i)
        {
            historyLeft[i] = historyLeft[i - 1];
            historyRight[i] = historyRight[i - 1];
        }
        historyLeft[0] = pendingLeft;
        historyRight[0] = pendingRight;
        sourcePending = false;

        if (outputCount > 0)
            return;
    }
}

void KivLagrangeResampler::resampleAndStretch (float* left, float* right, float stretchFactor, float step, float quality, bool filterOn) noexcept
{
    if (outputCount < 1)
        produceBurst (stretchFactor, step, quality, filterOn);

    *left += outputBuffer[readIndex];
    *right += outputBuffer[readIndex + 1];
    readIndex += 2;
    outputCount -= 2;
}
