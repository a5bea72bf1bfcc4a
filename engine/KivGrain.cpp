#include "engine/KivGrain.h"

#include "samples/MappedSample.h"
#include "samples/SampleDataContainer.h"

namespace
{
// The five-point Lagrange polynomial through h[0] at +2 ... h[4] at -2, in
// float precision (the grains' own form of it).
inline float lagrange (const float* h, float x) noexcept
{
    const float a = -1.0f - x, b = -x, c = 1.0f - x, d = 2.0f - x, e = -2.0f - x;
    const float ab = a * b, cd = c * d;
    return h[0] * (ab * c * e * (1.0f / 24.0f)) - h[1] * (ab * d * e * (1.0f / 6.0f)) + h[2] * (a * cd * e * 0.25f)
           - h[3] * (b * cd * e * (1.0f / 6.0f)) + h[4] * (ab * cd * (1.0f / 24.0f));
}
} // namespace

void KivGrain::reset() noexcept
{
    window.done = true;
    readIndex = outputCount = 0;
    for (int i = 0; i < 5; ++i)
        historyLeft[i] = historyRight[i] = 0.0f;
    lastStep = -1.0f;
    phase = 0.0f;
    sourcePending = false;
}

void KivGrain::setSource (MappedSample* m) noexcept
{
    mapping = m;
    audio = nullptr;
    frames = 0;
    if (m == nullptr || m->sampleData == nullptr || m->length <= 0)
        return;
    const int32_t held = m->sampleData->getNumFrames();
    audio = m->sampleData->getAudio();
    frames = m->length < held ? m->length : held;
}

void KivGrain::process (float* a, float* b) noexcept
{
    if (window.done)
        return;
    const float v = window.process();
    if (window.done)
        return;

    if (outputCount < 1)
    {
        readIndex = 0;
        for (;;)
        {
            if (! sourcePending)
            {
                if (position < 0 || position >= frames || audio == nullptr)
                    return;
                if (step != lastStep)
                    lastStep = step;
                for (int i = 4; i > 0; --i)
                {
                    historyLeft[i] = historyLeft[i - 1];
                    historyRight[i] = historyRight[i - 1];
                }
                historyLeft[0] = audio[2 * position];
                historyRight[0] = audio[2 * position + 1];
                sourcePending = true;
            }

            // At most one buffer per refill: a step far below 1 finishes
            // this source frame in the next refills, from the same phase.
            while (phase <= 1.0f && outputCount < 2 * bufferFrames)
            {
                outputBuffer[outputCount] = lagrange (historyLeft, phase);
                outputBuffer[outputCount + 1] = lagrange (historyRight, phase);
                outputCount += 2;
                phase += step;
            }
            if (phase <= 1.0f)
                break;

            phase -= 1.0f;
            if (index >= 0 && index < MappedSample::numTrackedVoices)
                mapping->playPositions[index] = position;
            position += direction;
            sourcePending = false;
            if (outputCount > 0)
                break;
        }
    }

    *a += outputBuffer[readIndex] * v * gainLeft;
    *b += outputBuffer[readIndex + 1] * v * gainRight;
    readIndex += 2;
    outputCount -= 2;
    if (outputCount == 0)
        readIndex = 0;
}
