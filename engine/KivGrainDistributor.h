#pragma once

#include <cstdint>
#include "core/DspPrimitives.h"
#include "engine/KivGrain.h"
#include "engine/dsp/kernels/Kernels.h"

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
    // gives the sums in *left and *right. A grain's frames depend on nothing
    // but its start, so each grain renders chunkFrames of them ahead, on its
    // own, into its slot's buffer, silent from the frame its window ends in;
    // the frames' sums are then added up over the rest of the chunk at once,
    // again whenever a grain starts. The editor's play cursors are written
    // once per chunk, with the values the chunk's last frame leaves.
    void process (float* left, float* right) noexcept;

    static constexpr int chunkFrames = 128;

    // How many of the next frames process would only read from the sums
    // (no chunk starts, no grain started since the last frame, no window
    // ends), and one such frame.
    int32_t quietFrames() const noexcept;
    void quietFrame (float* left, float* right) noexcept
    {
        *left = sums[2 * offset];
        *right = sums[2 * offset + 1];
        ++offset;
    }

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
    // The build of the grain loops for this processor (tests pick either).
    const Kernels::Table* kernels = &Kernels::forProcessor();

    // Per slot: output frames the last refill left to play, the phase of the
    // next and the step they were taken with.
    alignas (16) int32_t buffered[numGrains] {};
    alignas (16) float bufferPhase[numGrains] {};
    alignas (16) float bufferStep[numGrains] {};

private:
    // Before a frame that starts a chunk, follows a start or ends a window:
    // renders what is due, frees the slots whose windows end now and sums
    // the frames again where they changed.
    void prepareFrame() noexcept;
    // Renders slot i's frames from chunk frame `from` to the chunk's end or
    // its window's, and notes the frame its window is seen done in.
    void render (int i, int from) noexcept;
    // The sums of the running slots' frames from chunk frame `from` on.
    void sumRunning (int from) noexcept;

    // What a slot keeps between chunks besides the grain itself. The taps
    // of a frame are read from `tap` (the newest source frame) backwards
    // against the grain's direction: in the zone once the grain has read
    // five frames of its own, before that in `line`, which holds the
    // history the slot had at the start (h0 at frame 4) and the grain's
    // first reads beyond it in the grain's direction.
    struct Slot
    {
        int32_t life = 0; // window frames with a value still to render
        int32_t counter = 0;
        int32_t ownReads = 0; // up to 5
        bool failed = false;  // read past the zone: silent to its end
        bool fading = false, raising = false;
        const float* tap = nullptr;
        int32_t halfLength = 0, windowLength = 0;
        float inverseFade = 0.0f, mix = 1.0f, oneMinusMix = 0.0f, phasePerFrame = 0.0f;
        float gainLeft = 1.0f, gainRight = 1.0f;
        float line[18] {};
    };
    Slot slots[numGrains];
    // The frame of the current chunk played next, the slots started since
    // the last frame, and per frame of the chunk the slots whose windows end
    // there.
    int32_t offset = 0;
    uint32_t fresh = 0;
    uint32_t ends[chunkFrames] {};
    // Bit f set while ends[f] is not 0.
    uint64_t endFrames[2] {};
    // Per slot, left and right of each frame of the chunk.
    static constexpr int rowFloats = 2 * chunkFrames;
    alignas (32) float rendered[numGrains][rowFloats] {};
    // Left and right of each frame of the chunk summed over the running
    // slots in slot order (adding a silent frame's 0 changes no sum: a sum
    // started from 0 is never -0).
    alignas (32) float sums[rowFloats] {};
};

// Inline: once per frame of every grain layer.
inline void KivGrainDistributor::process (float* left, float* right) noexcept
{
    // Most frames only read the sums.
    if (offset == chunkFrames || fresh != 0 || ends[offset] != 0)
        prepareFrame();
    *left = sums[2 * offset];
    *right = sums[2 * offset + 1];
    ++offset;
}

inline int32_t KivGrainDistributor::quietFrames() const noexcept
{
    if (offset >= chunkFrames || fresh != 0)
        return 0;
    const int o = offset;
    if (o < 64)
    {
        const uint64_t low = endFrames[0] >> o;
        if (low != 0)
            return __builtin_ctzll (low);
        return endFrames[1] != 0 ? 64 - o + __builtin_ctzll (endFrames[1]) : chunkFrames - o;
    }
    const uint64_t high = endFrames[1] >> (o - 64);
    return high != 0 ? __builtin_ctzll (high) : chunkFrames - o;
}

inline void KivGrainDistributor::sumRunning (int from) noexcept
{
    kernels->sumRows (sums, rendered[0], rowFloats, running, 2 * from);
}
