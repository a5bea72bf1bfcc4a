#pragma once

#include <cstdint>
#include "engine/KivGrainWindowMulti.h"
#include "samples/MappedSample.h"

// One grain slot of a layer's grain engine: reads the zone's audio frame by
// frame from its start position in its direction, interpolates it to its
// own pitch step with the five-point Lagrange polynomial (float precision,
// no blend) and shapes it with its window. A grain is free when its window
// is done. Audio thread only; owned by value by KivGrainDistributor.
//
// A refill reads source frames until one yields output frames and takes all
// of that frame's output frames (at most bufferFrames) at once: their
// phases run from bufferPhase in steps of bufferStep, and they are
// interpolated when played, from the history as the refill left it. What a
// slot holds (history, phase, frames still buffered) carries over to the
// next grain started in it.
class KivGrain
{
public:
    static constexpr int bufferFrames = 250;

    virtual ~KivGrain() = default;

    // Note start: free, empty buffer and history, phase 0.
    void reset() noexcept;

    // Adds the grain's next frame to *a (left) and *b (right).
    void process (float* a, float* b) noexcept;

    // Buffers the output frames of the next source frame that has any;
    // false (nothing buffered) when the grain has read past the zone.
    bool refill() noexcept;

    // The zone's audio this grain reads, bounded by what its record holds.
    void setSource (MappedSample* mapping) noexcept;

    KivGrainWindowMulti window;
    // The last five source frames read, newest first, left and right of
    // each side by side.
    float history[10] {};
    int32_t buffered = 0; // output frames the last refill left to play
    float bufferPhase = 0.0f; // phase of the next of them
    float bufferStep = 1.0f; // the step they were taken with
    float phase = 0.0f;
    float step = 1.0f;
    int32_t position = 0;
    MappedSample* mapping = nullptr;
    int32_t index = 0;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
    int32_t direction = 1;
    bool backward = false;

    // Frames that may be read: the zone's length, never more than its record.
    int32_t frames = 0;

private:
    const float* audio = nullptr;
    // The source frame already in the history whose interpolated frames did
    // not all fit into the buffer; the next refill finishes it first.
    bool sourcePending = false;
};

// Inline: the grain engine runs up to 24 grains per frame of every layer,
// and the sums stay in registers across them.
namespace KivGrainMaths
{
// How far ahead of its read position a grain asks for the zone's audio.
constexpr int32_t prefetchFrames = 16;

// The five weights of the Lagrange polynomial through h[0] at +2 ... h[4] at
// -2, in float precision (the grains' own form of it), shared by both
// channels.
inline void lagrangeWeights (float x, float* w) noexcept
{
    const float a = -1.0f - x, b = -x, c = 1.0f - x, d = 2.0f - x, e = -2.0f - x;
    const float ab = a * b, cd = c * d;
    w[0] = ab * c * e * (1.0f / 24.0f);
    w[1] = -(ab * d * e * (1.0f / 6.0f));
    w[2] = a * cd * e * 0.25f;
    w[3] = -(b * cd * e * (1.0f / 6.0f));
    w[4] = ab * cd * (1.0f / 24.0f);
}

inline float apply (const float* h, const float* w) noexcept
{
    return h[0] * w[0] + h[1] * w[1] + h[2] * w[2] + h[3] * w[3] + h[4] * w[4];
}
} // namespace KivGrainMaths

inline void KivGrain::process (float* a, float* b) noexcept
{
    if (window.done)
        return;
    const float v = window.process();
    if (window.done)
        return;

    if (buffered < 1 && ! refill())
        return;

    float w[5];
    KivGrainMaths::lagrangeWeights (bufferPhase, w);
    const float left = history[0] * w[0] + history[2] * w[1] + history[4] * w[2] + history[6] * w[3] + history[8] * w[4];
    const float right = history[1] * w[0] + history[3] * w[1] + history[5] * w[2] + history[7] * w[3] + history[9] * w[4];
    *a += left * v * gainLeft;
    *b += right * v * gainRight;
    bufferPhase += bufferStep;
    --buffered;
}

inline bool KivGrain::refill() noexcept
{
    for (;;)
    {
        if (! sourcePending)
        {
            if (position < 0 || position >= frames || audio == nullptr)
                return false;
            for (int i = 9; i > 1; --i)
                history[i] = history[i - 2];
            history[0] = audio[2 * position];
            history[1] = audio[2 * position + 1];
            // Two dozen grains per layer read the zone at as many places:
            // more streams than the hardware prefetcher follows, so the
            // frames a few cache lines ahead are asked for here.
            const int32_t ahead = position + KivGrainMaths::prefetchFrames * direction;
            __builtin_prefetch (audio + 2 * (ahead < 0 ? 0 : (ahead < frames ? ahead : frames - 1)));
            sourcePending = true;
        }

        // At most one buffer per refill: a step far below 1 finishes
        // this source frame in the next refills, from the same phase.
        if (phase <= 1.0f)
        {
            bufferPhase = phase;
            bufferStep = step;
            do
            {
                ++buffered;
                phase += step;
            } while (phase <= 1.0f && buffered < bufferFrames);
        }
        if (phase <= 1.0f)
            return true;

        phase -= 1.0f;
        if (index >= 0 && index < MappedSample::numTrackedVoices)
            mapping->playPositions[index] = position;
        position += direction;
        sourcePending = false;
        if (buffered > 0)
            return true;
    }
}
