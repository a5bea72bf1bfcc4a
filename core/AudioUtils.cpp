/*
 * Maps a 0..1 control value to a table row, and the row to a label and a delay factor or LFO rate.
 * The row number is the only link between these steps, so reordering a table changes what a given
 * control value selects. Lookups answer a row of -1 with zero or an empty text.
 */
#include "core/AudioUtils.h"
#include <cmath>

namespace
{
struct DelayRow
{
    const char* text;
    float factor;
};

const DelayRow delayRows[18] { { "1/16", 7.5f },      { "1/16T", 4.9999995f }, { "1/16D", 11.25f },    { "1/8", 15.0f },
                               { "1/8T", 9.999999f }, { "1/8D", 22.5f },       { "1/4", 30.0f },       { "1/4T", 19.999998f },
                               { "1/4D", 45.0f },     { "1/2", 60.0f },        { "1/2T", 39.999996f }, { "1/2D", 90.0f },
                               { "1/1", 120.0f },     { "1/1T", 79.99999f },   { "1/1D", 180.0f },     { "2/1", 240.0f },
                               { "2/1D", 360.0f },    { "2/1T", 159.99998f } };

// Row order must match the cases in lfoSyncRate. Dotted comes before triplet here, while most
// delay rows have triplet first.
const char* const lfoTexts[32] { "16/1", "15/1", "14/1", "13/1", "12/1", "11/1", "10/1", "9/1",  "8/1",   "7/1",  "6/1",
                                 "5/1",  "4/1",  "3/1",  "2/1",  "2/1D", "2/1T", "1/1",  "1/1D", "1/1T",  "1/2",  "1/2D",
                                 "1/2T", "1/4",  "1/4D", "1/4T", "1/8",  "1/8D", "1/8T", "1/16", "1/16D", "1/16T" };
} // namespace

int AudioUtils::delaySyncIndex (float v) noexcept
{
    // Floors without rounding, so the last row needs v = 1; 0.5 gives 8.5 and row 8, "1/4D".
    const int i = (int) std::floor ((double) v * 17.0);
    return i >= 0 && i <= 17 ? i : -1;
}

float AudioUtils::delaySyncFactor (int index) noexcept { return index >= 0 && index <= 17 ? delayRows[index].factor : 0.0f; }
const char* AudioUtils::delaySyncText (int index) noexcept { return index >= 0 && index <= 17 ? delayRows[index].text : ""; }

int AudioUtils::lfoSyncIndex (float v) noexcept
{
    // Rounds to the nearest row: 0.5 gives 16, "2/1T". Values just outside the range still land on
    // an end row, such as -0.01 on row 0.
    const int i = (int) std::floor ((double) v * 31.0 + 0.5);
    return i >= 0 && i <= 31 ? i : -1;
}

float AudioUtils::lfoSyncRate (int i, float bpm) noexcept
{
    // Sixteenth notes per second: 120 bpm gives 8, so row 23 ("1/4") runs at 8 / 4 = 2 Hz.
    const float x = (float) ((double) bpm * 4.0 / 60.0);
    constexpr double dotted = 1.3333333333;
    constexpr double triplet = 1.5;

    // Row i spans 16 - i whole notes; at 120 bpm row 12 ("4/1") gives 0.5 / 4 = 0.125 Hz.
    if (i >= 0 && i <= 13)
        return x / 16.0f / (float) (16 - i);

    switch (i)
    {
        case 14: return x * 0.03125f;
        case 15: return (float) ((double) (x * 0.03125f) * dotted);
        case 16: return (float) ((double) (x * 0.03125f) * triplet);
        case 17: return x / 16.0f;
        case 18: return (float) ((double) (x / 16.0f) * dotted);
        case 19: return (float) ((double) (x / 16.0f) * triplet);
        case 20: return x / 8.0f;
        case 21: return (float) ((double) (x / 8.0f) * dotted);
        case 22: return (float) ((double) (x / 8.0f) * triplet);
        case 23: return x / 4.0f;
        case 24: return (float) ((double) (x / 4.0f) * dotted);
        case 25: return (float) ((double) (x / 4.0f) * triplet);
        case 26: return x / 2.0f;
        case 27: return (float) ((double) (x / 2.0f) * dotted);
        case 28: return (float) ((double) (x / 2.0f) * triplet);
        case 29: return x;
        case 30: return (float) ((double) x * dotted);
        case 31: return (float) ((double) x * triplet);
        default: return 0.0f;
    }
}

const char* AudioUtils::lfoSyncText (int index) noexcept { return index >= 0 && index <= 31 ? lfoTexts[index] : ""; }

juce::String AudioUtils::getDelaySyncTimeAndText (float* v)
{
    const int i = delaySyncIndex (*v);
    if (i < 0)
        return {};
    *v = delayRows[i].factor;
    return delayRows[i].text;
}

juce::String AudioUtils::getSyncedRateAndGetText (float* v, float bpm)
{
    // Converts in place, so call it once per value: a resulting rate of 0.125 passed in again
    // would be read as a control value and pick row 4.
    const int i = lfoSyncIndex (*v);
    if (i < 0)
        return {};
    *v = lfoSyncRate (i, bpm);
    return lfoTexts[i];
}
