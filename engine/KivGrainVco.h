#pragma once

#include <cstdint>
#include "core/ParamIndex.h"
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

    static constexpr int32_t sizeIndex[4] { ParamIndex::samplestretchsizea, ParamIndex::samplestretchsizeb, ParamIndex::samplestretchsizec, ParamIndex::samplestretchsized };
    static constexpr int32_t sizeModulationIndex[4] { ParamIndex::modulationsamplestretchsizea, ParamIndex::modulationsamplestretchsizeb, ParamIndex::modulationsamplestretchsizec, ParamIndex::modulationsamplestretchsized };
    static constexpr int32_t densityIndex[4] { ParamIndex::graindensitya, ParamIndex::graindensityb, ParamIndex::graindensityc, ParamIndex::graindensityd };
    static constexpr int32_t positionSpreadIndex[4] { ParamIndex::grainpositionspreada, ParamIndex::grainpositionspreadb, ParamIndex::grainpositionspreadc, ParamIndex::grainpositionspreadd };
    static constexpr int32_t pitchSpreadIndex[4] { ParamIndex::grainpitchspreada, ParamIndex::grainpitchspreadb, ParamIndex::grainpitchspreadc, ParamIndex::grainpitchspreadd };
    static constexpr int32_t stereoSpreadIndex[4] { ParamIndex::grainstereospreada, ParamIndex::grainstereospreadb, ParamIndex::grainstereospreadc, ParamIndex::grainstereospreadd };
    static constexpr int32_t windowIndex[4] { ParamIndex::grainwindowtypea, ParamIndex::grainwindowtypeb, ParamIndex::grainwindowtypec, ParamIndex::grainwindowtyped };
    static constexpr int32_t directionIndex[4] { ParamIndex::graindirectiona, ParamIndex::graindirectionb, ParamIndex::graindirectionc, ParamIndex::graindirectiond };
    static constexpr int32_t randomOctaveIndex[4] { ParamIndex::grainrandomoctavea, ParamIndex::grainrandomoctaveb, ParamIndex::grainrandomoctavec, ParamIndex::grainrandomoctaved };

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
