#pragma once

#include <juce_core/juce_core.h>

// Note-value tables for the tempo-synced LFO rates and delay times.
struct AudioUtils
{
    // Row of the synced delay table for v (0..1), or -1 outside it.
    static int delaySyncIndex (float v) noexcept;
    static float delaySyncFactor (int index) noexcept;
    static const char* delaySyncText (int index) noexcept;

    // Row of the synced LFO table for v (0..1), or -1 outside it.
    static int lfoSyncIndex (float v) noexcept;
    static float lfoSyncRate (int index, float bpm) noexcept;
    static const char* lfoSyncText (int index) noexcept;

    // Replace *v by the row's factor (delay) or rate in Hz (LFO) and return the
    // row's text; outside the table the text is empty and *v stays.
    static juce::String getDelaySyncTimeAndText (float* v);
    static juce::String getSyncedRateAndGetText (float* v, float bpm);
};
