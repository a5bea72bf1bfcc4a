/*
 * Hands rate changes to the cutoff smoother and zeroes the coder history at note start.
 */
#include "engine/KivAm6070.h"

void KivAm6070::setSampleRate (float sr) noexcept
{
    sampleRate = sr;
    cutoffSmoother.setSampleRate (sr);
}

void KivAm6070::setFrequency (float, float) noexcept
{
    firstCall = false;
}

void KivAm6070::process (float&, float&) noexcept
{
}

void KivAm6070::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
        previous[c] = accumulator[c] = 0;
    // Keeps the next setFrequency from taking its settled-cutoff shortcut.
    firstCall = true;
}
