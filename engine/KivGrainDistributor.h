#pragma once

#include <cstdint>
#include "core/DspPrimitives.h"
#include "engine/KivGrain.h"

class MappedSample;

// The grain scheduler of a layer's grain engine: 24 grain slots, the start
// of each grain with its random position, pitch, pan, direction and octave
// (drawn from its own Park-Miller generator, in a fixed order), and the
// count of frames since the last start. Audio thread only; owned by value
// by KivGrainVco.
class KivGrainDistributor
{
public:
    static constexpr int numGrains = 24;

    explicit KivGrainDistributor (int32_t seed) noexcept;
    virtual ~KivGrainDistributor() = default;

    // Note start: every grain free and emptied, the burst and a start due.
    void setNoteOn (MappedSample* mapping) noexcept;

    // Starts a grain in slot `index` at source frame `position` (before its
    // random offset), playing `length` source frames at `step` source frames
    // per output frame, its window already `windowStart` frames in. False
    // when the slot is busy.
    bool startGrain (int index, float step, int32_t length, int32_t position, float pitchSpread, float positionSpread,
                     float stereoSpread, float windowType, float direction, float randomOctave, int32_t windowStart) noexcept;

    MappedSample* mapping = nullptr;
    KivGrain grains[numGrains];
    int32_t sampleCounter = 0;
    bool startPending = false;
    bool burstPending = false;
    ParkMiller random;
    float panSign = 1.0f;
    int32_t grainCount = 0;
    // Bit i set while grain i's window runs (started and not yet seen done),
    // so that a frame visits only the running grains, in slot order.
    uint32_t running = 0;
};
