#include "engine/dsp/Lfo.h"

#include <cmath>
#include <cstdlib>

namespace
{
int32_t seedFromRand() noexcept
{
    const int r = std::rand();
    return r == 0 ? 16807 : (int32_t) ((uint32_t) r * 16807u);
}

float validSampleRate (float sr) noexcept { return sr > 0.0f && std::isfinite (sr) ? sr : 44100.0f; }
} // namespace

Lfo::Lfo (float initialSampleRate) : generator (seedFromRand()), sampleRate (validSampleRate (initialSampleRate))
{
    increment = rate * 255.0f / sampleRate;

    for (int n = 0; n < tableSize; ++n)
    {
        float tri = 0.0f;
        if (n < 64)
            tri = (float) n / 64.0f;
        else if (n < 128)
            tri = (float) (64 - (n - 64)) / 64.0f;
        else if (n < 192)
            tri = -(float) (n - 128) / 64.0f;
        else if (n < 256)
            tri = (float) (n - 192 - 64) / 64.0f;
        triangleTable[n] = tri;

        sawTable[n] = n < 256 ? ((float) n / 255.0f) * 2.0f - 1.0f : -1.0f;
        rectangleTable[n] = (n < 128 || n == 256) ? 1.0f : -1.0f;
    }
}

float Lfo::wrap (float p) noexcept
{
    wrapped = true;
    // Repeated subtraction, as the phase normally exceeds 255 by less than
    // one increment; a phase many cycles out (an absurd rate) is reduced in
    // one step instead of looping for ever.
    if (p < 255.0f * 64.0f)
    {
        do
            p -= 255.0f;
        while (p > 255.0f);
    }
    else
    {
        p = std::fmod (p, 255.0f);
        if (p <= 0.0f)
            p = 255.0f;
    }
    return p;
}

void Lfo::setSampleRate (float newSampleRate) noexcept
{
    sampleRate = validSampleRate (newSampleRate);
    rate = 1.0f;
    // Keep the increment true to `rate`: were it left at the old rate's
    // value, an LFO that wants exactly 1 Hz would never be recomputed and
    // would run at the old speed.
    increment = rate * 255.0f / sampleRate;
}

void Lfo::trigger (float phase01) noexcept
{
    float cycles = phase01;
    if (cycles < 0.0f || cycles > 1.0f)
        cycles -= std::floor (cycles);
    if (! (cycles >= 0.0f && cycles <= 1.0f))
        cycles = 0.0f;

    phase = cycles * 255.0f;
    holdValue = generator.nextBipolar();
}
