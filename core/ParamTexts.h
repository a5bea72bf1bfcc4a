#pragma once

#include <juce_core/juce_core.h>

class Params;

// The value-text families of the parameters and their inverses. Every
// function receives the value in the parameter's own range (0..max); the
// inverse turns a text the family produced (or a user typed) back into that
// range, so text entered in a host lands where the display says.
namespace ParamTexts
{
enum class Family
{
    plainText,
    gainDbText,
    cutoffText,
    bipolarPercentText,
    lfoRateText,
    bitsText,
    sampleRateText,
    semitoneText,
    bipolarText,
    filterFrequencyText,
    squaredSecondsText,
    eqFrequencyText,
    eqGainText,
    percentText,
    delayTimeText,
    matrixAmountText,
    bendRangeText
};

// Fixed-point formatting of a float widened to double, as the displays use it.
juce::String fixed (double value, int decimals);

// Hz up to 1000, kHz above, always with one decimal.
juce::String frequencyText (float hz);

// The fast exponential of the cutoff display.
float cutoffPow2 (float exponent);

// Text of a family; `context` is the index of the LFO (0..2) or the matrix
// slot (0..9) for the families that need one.
juce::String toText (Family family, const Params* params, int context, float value);

// Value (0..max) for a text; nullopt-like behaviour is avoided: a text that
// holds no number gives the value the family maps 0 to.
float fromText (Family family, const Params* params, int context, const juce::String& text, float maximum);
} // namespace ParamTexts
