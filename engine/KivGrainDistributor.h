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

    // Adds the next frame of every running grain, in slot order, to 0 and
    // gives the sums in *left and *right. Four slots at a time share SSE
    // lanes, each lane doing one grain's float arithmetic.
    void process (float* left, float* right) noexcept;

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

    // Per slot: output frames the last refill left to play, the phase of the
    // next and the step they were taken with.
    alignas (16) int32_t buffered[numGrains] {};
    alignas (16) float bufferPhase[numGrains] {};
    alignas (16) float bufferStep[numGrains] {};

private:
    // Buffers the output frames of slot i's next source frame that has any;
    // false (nothing buffered) when the grain has read past the zone.
    bool refill (int i) noexcept;

    // Per slot, copied from the grain at its start: the window's counter,
    // its last counter with a value, its shape, and the two gains side by
    // side. Bit i of fading / raising is set when slot i's window ramps /
    // blends in the raised cosine.
    alignas (16) int32_t counter[numGrains] {};
    alignas (16) int32_t lastCounter[numGrains] {};
    alignas (16) int32_t halfLength[numGrains] {};
    alignas (16) int32_t windowLength[numGrains] {};
    alignas (16) float inverseFade[numGrains] {};
    alignas (16) float mix[numGrains] {};
    alignas (16) float oneMinusMix[numGrains] {};
    alignas (16) float phasePerFrame[numGrains] {};
    alignas (16) float gains[2 * numGrains] {};
    uint32_t fading = 0;
    uint32_t raising = 0;
};
