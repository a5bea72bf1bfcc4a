/*
 * Turns frequency, bandwidth and gain into the five biquad coefficients that process() reads, and
 * gathers the equaliser's settings from the parameters. Construction and a rate change both run
 * the same calculation, which leaves the sample history alone.
 */
#include "engine/dsp/PeakEq.h"
#include "core/ParamHelper.h"

namespace
{
float clampf (float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

// Uses e^x = 2^(x / ln 2), with 1 / ln 2 about 1.4427.
float fastSinh (float e) noexcept { return (fastPow2 (1.442695f * e) - fastPow2 (-1.442695f * e)) * 0.5f; }
} // namespace

PeakEq::PeakEq (float rate) noexcept : sampleRate (rate > 0.0f ? rate : 44100.0f) { calcCoefficients (10000.0f, 1.0f, 0.0f); }

void PeakEq::setSampleRate (float newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0f ? newSampleRate : 44100.0f;
    cachedFreq = cachedBandwidth = cachedGain = -1.0f;
    calcCoefficients (10000.0f, 1.0f, 0.0f);
}

void PeakEq::calcCoefficients (float freq, float bandwidth, float gain) noexcept
{
    // Compared before limiting, so an out-of-range input never matches the cache and recomputes on
    // every call.
    if (bandwidth == cachedBandwidth && gain == cachedGain && freq == cachedFreq)
        return;

    freq = clampf (freq, 40.0f, 15000.0f);
    bandwidth = clampf (bandwidth, 0.1f, 2.0f);
    gain = clampf (gain, 0.0f, 1.0f);
    cachedFreq = freq;
    cachedBandwidth = bandwidth;
    cachedGain = gain;

    const float range = (float) gainRange;
    // Linear in dB: 0 gives -12, 0.5 gives 0, 0.75 gives +6.
    const float dB = range - 2.0f * (1.0f - gain) * range;

    // At low sample rates 15 kHz reaches or passes Nyquist, where sin w
    // vanishes and the bandwidth term divides by zero; keep the band below it.
    const float designFreq = std::fmin (freq, 0.45f * sampleRate);
    const float w = Dsp::twoPi * designFreq / sampleRate;

    // A = sqrt (10^(dB/20)) through one refined inverse-square-root step.
    const float x = fastPow2 (dB / 20.0f * 3.3218646f);
    // Bit-level first guess at 1/sqrt (x), refined below; at +12 dB x is about 3.98 and A about 2.
    float o = Dsp::floatFromBits ((uint32_t) (1595872274 - (int32_t) (Dsp::bitsFromFloat (x) >> 1)));
    o = o * (1.6900023f - 0.7141582f * x * o * o);
    const float A = 1.0f / o;

    const float sinW = fastSin (Dsp::pi - w);
    // Both branches equal cos w; the split keeps the sine's argument within -pi..pi.
    const float cosW = w <= Dsp::halfPi ? fastSin (w + Dsp::halfPi) : fastSin (w - Dsp::threeHalfPi);

    const float alpha = sinW * fastSinh (0.34657276f * bandwidth * w / sinW);

    // Dividing through by the leading denominator term lets process() omit it.
    const float e = 1.0f / (1.0f + alpha / A);
    a1 = -2.0f * cosW * e;
    a2 = (1.0f - alpha / A) * e;
    b0 = (1.0f + alpha * A) * e;
    b1 = -2.0f * cosW * e;
    b2 = (1.0f - alpha * A) * e;
}

EqualiserSettings EqualiserSettings::fromParams (const ParamHelper& p) noexcept
{
    EqualiserSettings s;
    s.freq = p.effectiveValues[ParamIndex::effecteq1freq];
    s.bandwidth = p.effectiveValues[ParamIndex::effecteq1q];
    s.gain = p.effectiveValues[ParamIndex::effecteq1amount];
    s.highPassCutoff = p.effectiveValues[ParamIndex::effecteqhp];
    return s;
}
