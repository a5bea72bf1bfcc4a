/*
 * Converts a grain's length and window type into the fade, blend and phase constants that the
 * per-frame process() reads.
 */
#include "engine/dsp/KivGrainWindowMulti.h"

#include "core/DspPrimitives.h"

void KivGrainWindowMulti::start (int32_t frames, float windowType, int32_t startCounter) noexcept
{
    const int32_t n = frames > 0 ? frames : 0;
    float w = windowType;
    w = w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f; // also what a NaN becomes
    const int32_t fade = (int32_t) ((float) n * w);
    fadeLength = fade < n / 2 ? fade : n / 2;
    // The blend stays at 1 up to w = 0.5, then falls: 0.75 gives 0.5 and 1 gives 0.
    const float m = 1.5f - 2.0f * w + 0.5f;
    mix = m < 1.0f ? m : 1.0f;
    length = period = end = n;
    counter = startCounter > 0 ? startCounter : 0;
    done = false;
    halfLength = length / 2;
    inverseFade = fadeLength > 0 ? 1.0f / (float) fadeLength : 0.0f;
    phasePerFrame = period > 0 ? Dsp::twoPi / (float) period : 0.0f;
}
