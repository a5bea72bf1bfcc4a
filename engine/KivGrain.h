#pragma once

#include <cstdint>
#include "engine/dsp/KivGrainWindowMulti.h"
#include "samples/MappedSample.h"

// One grain slot of a layer's grain engine: reads the zone's audio frame by
// frame from its start position in its direction, interpolates it to its
// own pitch step with the five-point Lagrange polynomial (float precision,
// no blend) and shapes it with its window. A grain is free when its window
// is done. Audio thread only; owned by value by KivGrainDistributor, which
// renders each grain's frames a chunk ahead and keeps the window counter,
// the buffered frames and the gains of its slots itself.
//
// A refill reads source frames until one yields output frames and takes all
// of that frame's output frames (at most bufferFrames) at once: their
// phases run from the first one's in steps of the grain's step, and they are
// interpolated when played, from the history as the refill left it. What a
// slot holds (history, phase, frames still buffered) carries over to the
// next grain started in it.
class KivGrain
{
public:
    static constexpr int bufferFrames = 250;

    virtual ~KivGrain() = default;

    // Note start: free, empty history, phase 0.
    void reset() noexcept;

    // The zone's audio this grain reads, bounded by what its record holds.
    void setSource (MappedSample* mapping) noexcept;

    // The window's shape; the distributor runs its counter.
    KivGrainWindowMulti window;
    // The last five source frames read, newest first, left and right of
    // each side by side.
    float history[10] {};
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

    const float* audio = nullptr;
    // The source frame already in the history whose interpolated frames did
    // not all fit into the buffer; the next refill finishes it first.
    bool sourcePending = false;
};

// Inline: the grain engine runs up to 24 grains per frame of every layer.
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
} // namespace KivGrainMaths
