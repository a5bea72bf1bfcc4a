#pragma once

#include <cstdint>
#include "engine/KivGrainDistributor.h"
#include "engine/KivSampleProvider.h"

class ParamHelper;
class MappedSample;

// Granular player of a layer's stretch engine, used when a zone's stretch
// mode is "GRAIN": a main position moves through the zone at the stretch
// factor times the pitch step, and grains are started around it at a rate
// set by the density, each with a random offset, pitch, pan, direction and
// octave jump. The sum of the 24 grains is the stretch engine's frame, with
// left and right exchanged. Audio thread only; built with its layer, never
// allocates.
class KivGrainVco
{
public:
    KivGrainVco (ParamHelper* paramHelper, int layer, int32_t seed = 16807) noexcept;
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
    KivGrainDistributor distributor;
    MappedSample* mapping = nullptr;
    ParamHelper* paramHelper;
    int32_t layer;
    float rate = 44100.0f;

    static constexpr int32_t sizeIndex[4] { 75, 96, 117, 138 };
    static constexpr int32_t sizeModulationIndex[4] { 241, 242, 243, 244 };
    static constexpr int32_t densityIndex[4] { 206, 207, 208, 209 };
    static constexpr int32_t positionSpreadIndex[4] { 198, 199, 200, 201 };
    static constexpr int32_t pitchSpreadIndex[4] { 202, 203, 204, 205 };
    static constexpr int32_t stereoSpreadIndex[4] { 210, 211, 212, 213 };
    static constexpr int32_t windowIndex[4] { 214, 215, 216, 217 };
    static constexpr int32_t directionIndex[4] { 218, 219, 220, 221 };
    static constexpr int32_t randomOctaveIndex[4] { 222, 223, 224, 225 };

private:
    float eff (const int32_t* table) const noexcept;

    // Grain length, unpitched grain frames and start period for the last
    // size, step and density seen (NaN never matches, so it is always
    // derived afresh).
    struct Derived
    {
        float size = -1.0f, step = -1.0f, density = -1.0f;
        int32_t length = 100;
        double grainFrames = 100.0;
        int32_t period = 1;
    };
    Derived derived;
};
