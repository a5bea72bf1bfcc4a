#pragma once

#include <cstdint>
#include "engine/KivGrainWindowMulti.h"

class MappedSample;

// One grain slot of a layer's grain engine: reads the zone's audio frame by
// frame from its start position in its direction, interpolates it to its
// own pitch step with the five-point Lagrange polynomial (float precision,
// no blend) and shapes it with its window. A grain is free when its window
// is done. Audio thread only; owned by value by KivGrainDistributor.
class KivGrain
{
public:
    static constexpr int bufferFrames = 250;

    virtual ~KivGrain() = default;

    // Note start: free, empty buffer and history, phase 0.
    void reset() noexcept;

    // Adds the grain's next frame to *a (left) and *b (right).
    void process (float* a, float* b) noexcept;

    // The zone's audio this grain reads, bounded by what its record holds.
    void setSource (MappedSample* mapping) noexcept;

    KivGrainWindowMulti window;
    float historyLeft[5] {};
    float historyRight[5] {};
    float outputBuffer[2 * bufferFrames] {};
    int32_t readIndex = 0;
    int32_t outputCount = 0;
    float lastStep = -1.0f;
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
