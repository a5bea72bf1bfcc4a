/*
 * Converts parameter settings into display text and typed text back into settings, with a Family
 * choosing the formula. toText computes the value and adds its unit; fromText first looks for a
 * sync table entry where the family has one, then parses a number and applies the inverse formula.
 * A curve changed in one direction must therefore be changed in the other, and in ParamHelper
 * where the same curve shapes the value. LFO, delay and matrix texts also read live state through
 * Params, which may be null.
 */
#include "core/ParamTexts.h"
#include "core/AudioUtils.h"
#include "core/Params.h"
#include "core/ParamHelper.h"
#include <cmath>
#include <cstdio>

namespace ParamTexts
{
juce::String fixed (double value, int decimals)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, value);
    return buffer;
}

juce::String frequencyText (float hz)
{
    if (hz > 1000.0f)
        return fixed ((double) (hz / 1000.0f), 1) + " kHz";
    return fixed ((double) hz, 1) + " Hz";
}

// Approximates 2 to the power a by building the bits of a float: 8388608 is 2^23, which lifts the
// biased exponent above the mantissa, while the terms in z shape the mantissa. For a = 3 the
// bracket is about 130, an exponent of 130 - 127 = 3, so the result is about 8.
float cutoffPow2 (float a)
{
    const float p = a < -126.0f ? -126.0f : a;
    const float offset = a < 0.0f ? 1.0f : 0.0f;
    // trunc goes toward zero, so the offset turns a negative fraction into a positive one: -0.25
    // becomes 0.75.
    const float z = p - std::trunc (p) + offset;
    const float s = 8388608.0f * (p + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z);
    const auto bits = (uint32_t) (int64_t) std::trunc (s);
    float result;
    std::memcpy (&result, &bits, sizeof (result));
    return result;
}

namespace
{
juce::String gainDb (float v)
{
    const float g = (2.0f * v) * (2.0f * v);
    // Zero never reaches log10. A setting of 0.5 gives g = 1, shown as +0.00 dB, and -100 dB or
    // less reads as silence.
    const float d = g > 0.0f ? juce::jmax (20.0f * std::log10 (g), -100.0f) : -100.0f;
    if (d <= -100.0f)
        return "-INF dB";
    return (d >= 0.0f ? "+" : "") + fixed ((double) d, 2) + " dB";
}

// The leading number of a text, with a "k" before the unit read as thousands.
bool parseNumber (const juce::String& text, double& number)
{
    const auto t = text.trim();
    // getDoubleValue returns 0 for a text without a number, which would pass for a typed zero.
    if (! t.containsAnyOf ("0123456789"))
        return false;
    number = t.getDoubleValue();
    if (t.containsIgnoreCase ("khz"))
        number *= 1000.0;
    return std::isfinite (number);
}

float clamp01 (double v) { return (float) juce::jlimit (0.0, 1.0, std::isfinite (v) ? v : 0.0); }

int findText (const juce::String& text, int count, const char* (*rowText) (int) )
{
    const auto t = text.trim();
    for (int i = 0; i < count; ++i)
        if (t.equalsIgnoreCase (rowText (i)))
            return i;
    return -1;
}

bool delaySynced (const Params* params) { return params != nullptr && params->getValue (paramEffectDelaySync) > 0.5f; }
} // namespace

juce::String toText (Family family, const Params* params, int context, float v)
{
    switch (family)
    {
        case Family::plainText: return fixed ((double) v, 2);
        case Family::gainDbText: return gainDb (v);
        case Family::cutoffText: return frequencyText (2.0f * 440.0f * cutoffPow2 ((140.0f * v - 57.0f) / 12.0f));
        case Family::bipolarPercentText: return fixed ((double) ((2.0f * v - 1.0f) * 100.0f), 2) + " %";
        case Family::lfoRateText:
            if (params != nullptr)
                return params->getLfoRate (v, context);
            return fixed ((double) (200.0f * v * v * v), 2) + " Hz";
        case Family::bitsText: return juce::String ((int) std::trunc (12.0f * v + 4.0f));
        case Family::sampleRateText: return juce::String ((int) std::trunc (36100.0f * v + 8000.0f));
        case Family::semitoneText: return juce::String ((int) std::trunc (2.0f * v * 24.0f + 0.5f) - 24);
        case Family::bipolarText: return fixed ((double) (2.0f * v - 1.0f), 2);
        case Family::filterFrequencyText: return frequencyText (22050.0f * v * v * v * v);
        case Family::squaredSecondsText: return fixed ((double) (v * v), 2) + " s";
        case Family::eqFrequencyText: return frequencyText (14960.0f * v * v + 40.0f);
        case Family::eqGainText: return fixed ((double) ((2.0f * v - 1.0f) * 12.0f), 2) + " dB";
        case Family::percentText: return fixed ((double) (100.0f * v), 2) + " %";
        case Family::delayTimeText:
            if (delaySynced (params))
            {
                float copy = v;
                return AudioUtils::getDelaySyncTimeAndText (&copy);
            }
            return fixed ((double) (2.0f * v * v * v), 2) + " sec";
        case Family::matrixAmountText:
            // v is not used: the amount shown is the scaled one ParamHelper last stored for this
            // entry.
            return fixed (
                (double) (params != nullptr && context >= 0 && context < 10 ? params->displayedModAmounts[context] : 0.0f), 4);
        case Family::bendRangeText: return juce::String ((int) std::floor (24.0f * v + 0.5f));
    }
    return {};
}

float fromText (Family family, const Params* params, int context, const juce::String& text, float maximum)
{
    double n = 0.0;

    switch (family)
    {
        case Family::lfoRateText:
        {
            // The row number is spread over the setting, so the last of the 32 rows gives 31 / 31
            // = 1. Other texts are read as a rate: 25 Hz gives cbrt (0.125) = 0.5.
            const int row = findText (text, 32, AudioUtils::lfoSyncText);
            if (row >= 0)
                return (float) row / 31.0f;
            return parseNumber (text, n) ? clamp01 (std::cbrt (n / 200.0)) : 0.0f;
        }
        case Family::delayTimeText:
        {
            const int row = findText (text, 18, AudioUtils::delaySyncText);
            if (row >= 0)
                return (float) row / 17.0f;
            return parseNumber (text, n) ? clamp01 (std::cbrt (n / 2.0)) : 0.0f;
        }
        case Family::gainDbText:
            if (text.trim().startsWithIgnoreCase ("-inf"))
                return 0.0f;
            return parseNumber (text, n) ? clamp01 (std::sqrt (std::pow (10.0, n / 20.0)) / 2.0) : 0.0f;
        default: break;
    }

    if (! parseNumber (text, n))
        return 0.0f;

    switch (family)
    {
        case Family::plainText: return (float) juce::jlimit (0.0, (double) maximum, n);
        // log2 needs a positive number. 440 Hz gives (-12 + 57) / 140, about 0.32.
        case Family::cutoffText: return n > 0.0 ? clamp01 ((12.0 * std::log2 (n / 880.0) + 57.0) / 140.0) : 0.0f;
        case Family::bipolarPercentText: return clamp01 ((n / 100.0 + 1.0) / 2.0);
        case Family::bitsText: return clamp01 ((n - 4.0) / 12.0);
        case Family::sampleRateText: return clamp01 ((n - 8000.0) / 36100.0);
        case Family::semitoneText: return clamp01 ((n + 24.0) / 48.0);
        case Family::bipolarText: return clamp01 ((n + 1.0) / 2.0);
        case Family::filterFrequencyText: return n > 0.0 ? clamp01 (std::pow (n / 22050.0, 0.25)) : 0.0f;
        case Family::squaredSecondsText: return n > 0.0 ? clamp01 (std::sqrt (n)) : 0.0f;
        case Family::eqFrequencyText: return n > 40.0 ? clamp01 (std::sqrt ((n - 40.0) / 14960.0)) : 0.0f;
        case Family::eqGainText: return clamp01 ((n / 12.0 + 1.0) / 2.0);
        case Family::percentText: return clamp01 (n / 100.0);
        case Family::matrixAmountText:
        {
            double scale = 1.0;
            // Without a valid destination the scale stays 1 and the number is taken as the curved
            // amount itself.
            if (params != nullptr && context >= 0 && context < 10)
                if (auto* helper = params->helper)
                    if (ParamHelper::isValidDestination (helper->modMatrixDestinations[context]))
                        scale = helper->modMaxValues[helper->modMatrixDestinations[context]];
            const double curved = juce::jlimit (-1.0, 1.0, scale != 0.0 ? n / scale : 0.0);
            // Undoes the cube in ParamHelper: 3 on a destination scaled by 24 gives 0.125, whose
            // root 0.5 becomes 0.75. cbrt also takes negative amounts, which pow with a fractional
            // exponent would turn into NaN.
            return clamp01 (std::cbrt (curved) / 2.0 + 0.5);
        }
        case Family::bendRangeText: return clamp01 (n / 24.0);
        default: break;
    }
    return 0.0f;
}
} // namespace ParamTexts
