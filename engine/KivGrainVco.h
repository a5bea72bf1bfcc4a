#pragma once

#include <cstdint>
#include "engine/KivSampleProvider.h"

class ParamHelper;
class MappedSample;

// Granular player of a layer's stretch engine, used when a zone's stretch
// mode is "GRAIN": a main position moves through the zone at the stretch
// factor times the pitch step and grains are started around it. Audio thread
// only; built with its layer, never allocates afterwards.
//
// The grain scheduler and the grains are not part of this build yet: the
// stretch engine plays grain zones as plain zones until they are.
class KivGrainVco
{
public:
    KivGrainVco (ParamHelper* paramHelper, int layer) noexcept;
    virtual ~KivGrainVco() = default;

    // Restarts the engine for a zone that has audio.
    void setNoteOn (MappedSample* mapping) noexcept;

    // One output frame into *left and *right for the given stretch factor and
    // reader step (the pitch step already times the decimation stride).
    // Returns the main position's end flag.
    bool process (float* left, float* right, float stretchFactor, float pitchStep) noexcept;

    void setSampleRate (float sampleRate) noexcept { rate = sampleRate; }

    // The main position; only its position logic is used. Its play-position
    // slot is the layer index.
    KivSampleProvider mainReader;
    MappedSample* mapping = nullptr;
    ParamHelper* paramHelper;
    int32_t layer;
    float rate = 44100.0f;
};
