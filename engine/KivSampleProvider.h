#pragma once

#include <cstdint>
#include "core/RelaxedAtomic.h"

class ParamHelper;
class MappedSample;

// The reader at the bottom of a layer's playback chain. It keeps a fractional
// read position in a zone's audio, hands out one linearly interpolated stereo
// frame per call and moves the position by a step, handling start and end
// points, reverse play, the ten loop modes (forward, reverse, inverted and
// ping-pong loops in every combination), loop-point modulation, the crossfade
// around the loop boundary, the zone's attack and release ramps, channel swap,
// polarity and pan. It publishes its position for the editor's play cursors.
//
// Audio thread only. The zone's fields and audio are read without locks: the
// zone list only changes while processing is suspended. playPositions is
// written here and read by the editor's timers; a torn read only misplaces a
// cursor for one repaint.
class KivSampleProvider
{
public:
    static constexpr int numPositionSlots = 5;

    // paramHelper may be null (no modulation: every modulation input reads 0).
    KivSampleProvider (ParamHelper* paramHelper, int layer, int voiceIndex) noexcept;

    // Prepares a note on `mapping`; level is the decimation level 0..5 (the
    // reader then steps 2^level frames per call).
    void setNoteOn (MappedSample* mapping, int level) noexcept;

    // Writes one frame (overwriting), advances by step and returns `ended`.
    bool resample (float* left, float* right, float step) noexcept;

    // Applies the end and loop rules to a position that has just been
    // advanced; true when the position must jump to newPosition.
    bool evaluateIndex (double position, double step, double& newPosition) noexcept;

    // Takes over the prepared loop and prepares the next one.
    void calculateSampleLoopMod (bool swapped) noexcept;

    double position = 0.0;
    double readPosition = 0.0;
    int32_t layerOffset;
    bool ended = true;
    ParamHelper* paramHelper;
    const float* audio = nullptr;
    MappedSample* mapping = nullptr;
    bool pingPong = false;
    bool reverse = false;
    bool invertedLoop = false;
    float direction = 1.0f;
    bool inLoop = false;
    float endPosition = 0.0f;
    float startPosition = 0.0f;
    float loopStart = 0.0f, loopEnd = 0.0f;
    float nextLoopStart = 0.0f, nextLoopEnd = 0.0f;
    int32_t playMode = 0;
    float crossfadeLength = 0.0f;
    float stepMultiplier = 1.0f;
    int32_t voiceIndex;
    // Frames that may be read: the zone's length, never more than its audio
    // record holds.
    int32_t length = 0;

private:
    float eff (int layerAIndex) const noexcept;
    void readFrame (double p, double& l, double& r) const noexcept;
    void updateCrossfadeLength() noexcept;

    // ParamHelper's effective values, which other threads write.
    const RelaxedAtomic<float>* effective;
};
