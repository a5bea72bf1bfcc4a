#include "engine/KivGrainWindowMulti.h"

#include "engine/DspPrimitives.h"

void KivGrainWindowMulti::start (int32_t frames, float windowType, int32_t startCounter) noexcept
{
    const int32_t n = frames > 0 ? frames : 0;
    float w = windowType;
    w = w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f; // also what a NaN becomes
    const int32_t fade = (int32_t) ((float) n * w);
    fadeLength = fade < n / 2 ? fade : n / 2;
    const float m = 1.5f - 2.0f * w + 0.5f;
    mix = m < 1.0f ? m : 1.0f;
    length = period = end = n;
    counter = startCounter > 0 ? startCounter : 0;
    done = false;
    halfLength = length / 2;
    inverseFade = fadeLength > 0 ? 1.0f / (float) fadeLength : 0.0f;
    phasePerFrame = period > 0 ? Dsp::twoPi / (float) period : 0.0f;
}

float KivGrainWindowMulti::process() noexcept
{
    if (done)
        return 0.0f;

    if (counter < end - 1)
    {
        float lin = 1.0f;
        if (fadeLength != 0)
        {
            const int32_t d = counter < halfLength ? counter : length - counter;
            const float ramp = (float) d * inverseFade;
            lin = ramp < 1.0f ? ramp : 1.0f;
        }

        float raised = 0.0f;
        if (mix < 1.0f && period > 0)
        {
            // sin (2 pi counter / period + pi / 2) through the half-turn wrap,
            // turned back so that fastSin gives the sine itself. The angle is
            // never negative and stays far below 2^31 turns, so the integer
            // conversion truncates like trunc.
            const float a = phasePerFrame * (float) counter + Dsp::halfPi;
            const float w = Dsp::twoPi * ((float) (int32_t) (a * Dsp::invTwoPi) + 0.5f) - a;
            raised = 0.5f * (1.0f - fastSin (w));
        }

        ++counter;
        return (1.0f - mix) * raised + mix * lin;
    }

    done = true;
    return 0.0f;
}
