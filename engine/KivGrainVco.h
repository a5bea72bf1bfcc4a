#pragma once

#include <cstdint>
#include <cmath>
#include <cstring>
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
    // Returns the main position's end flag. Every frame works everything
    // out here; the stretch engine plays its runs through runFrame, which
    // comes here only for the frames that need it.
    bool process (float* left, float* right, float s, float pitchStep) noexcept
    {
        KivSampleProvider& main = mainReader;
        const float st = usableStep (pitchStep);

        int32_t c = 0;
        if (! main.ended && main.length > 0)
        {
            const double d = mainStep (s, st);
            main.position += d;
            double jumped;
            if (main.evaluateIndex (main.position, d, jumped))
                main.position = jumped;
            const double last = (double) main.length - 1.0;
            main.position = main.position < 0.0 ? 0.0 : (main.position > last ? last : main.position);
            main.readPosition = main.position;
            c = (int32_t) main.position;
        }

        if (mapping == nullptr || mapping->length <= 0 || mapping->sampleData == nullptr)
            return main.ended;

        const MappedSample& m = *mapping;
        const float size = 2.0f * (value (sizeValue) - 0.5f) + m.stretchgrainsize + value (sizeModulationValue);
        const float density = m.graindensity + value (densityValue);

        // The grain length and the start period follow size, step and
        // density, which rarely change between frames: derived again only
        // when one does.
        if (! (size == derived.size && st == derived.step && density == derived.density))
            derive (size, st, density);

        KivGrainDistributor& dist = distributor;
        // The other settings matter only to a grain's start, so they are read
        // only in a frame that may start one.
        if (dist.burstPending || dist.startPending || dist.sampleCounter % derived.period == 0)
            startGrains (st, c);

        float l, r;
        dist.process (&l, &r);
        // Counting stops short of overflow; the next start resets it anyway.
        if (dist.sampleCounter < 1000000000)
            ++dist.sampleCounter;

        // The grains' channels come out exchanged.
        *left = r;
        *right = l;
        return main.ended;
    }

    // process within a run of the stretch engine: the settings and the zone
    // hold still from the run's start to its end, so after a frame that
    // works everything out (the first of a run and any that starts a grain,
    // meets a chunk's start or a window's end, or brings the main position
    // near a loop point, the zone's edge or its end), the frames up to the
    // next such one only move the main position and read the grains' sums.
    [[gnu::always_inline]] bool runFrame (float* left, float* right, float s, float pitchStep) noexcept
    {
        if (quietFrame (left, right, s, pitchStep))
            return false;
        return fullFrame (left, right, s, pitchStep);
    }

    // A frame in which nothing is to be worked out, if this is one: false
    // (and nothing done) when not.
    [[gnu::always_inline]] bool quietFrame (float* left, float* right, float s, float pitchStep) noexcept
    {
        if (quiet.frames <= 0 || keyOf (s, pitchStep) != quiet.key)
            return false;
        const double x = mainReader.position + quiet.step;
        if (! (x >= quiet.low && x < quiet.high))
            return false;
        mainReader.position = mainReader.readPosition = x;
        --quiet.frames;
        ++distributor.sampleCounter;
        // The grains' channels come out exchanged.
        distributor.quietFrame (right, left);
        return true;
    }

    // process, then how many of the next frames of the run are quiet.
    bool fullFrame (float* left, float* right, float s, float pitchStep) noexcept;

    // At the start of a run of the stretch engine: settings or the zone may
    // have changed since the last.
    void beginRun() noexcept { quiet.frames = 0; }

    void setSampleRate (float sampleRate) noexcept { rate = sampleRate; }

    // The main position; only its position logic is used. Its play-position
    // slot is the layer index.
    KivSampleProvider mainReader;
    KivGrainDistributor distributor;
    MappedSample* mapping = nullptr;
    int32_t layer;
    float rate = 44100.0f;

    static constexpr int32_t sizeIndex[4] { ParamIndex::samplestretchsizea, ParamIndex::samplestretchsizeb,
                                            ParamIndex::samplestretchsizec, ParamIndex::samplestretchsized };

private:
    // The effective value of a grain setting of this layer, by its layer A
    // index (the grain settings of the four layers lie side by side).
    float eff (int32_t layerAIndex) const noexcept
    {
        return effective != nullptr ? (float) effective[layerAIndex + layer] : 0.0f;
    }
    static float value (const RelaxedAtomic<float>* v) noexcept { return (float) *v; }
    void derive (float size, float step, float density) noexcept;

    // The reader step as the engine plays it: NaN or 0 plays at the source
    // rate.
    static float usableStep (float pitchStep) noexcept
    {
        float st = pitchStep;
        if (! (st > 0.0f))
            st = st < 0.0f ? -st : 1.0f;
        return st > 1.0e6f ? 1.0e6f : st;
    }
    // How far the main position moves in a frame.
    double mainStep (float s, float st) const noexcept
    {
        const KivSampleProvider& main = mainReader;
        const double d = (double) s * (double) st * (double) main.direction * (main.reverse ? -1.0 : 1.0) *
                         (double) main.stepMultiplier;
        return std::isfinite (d) ? d : 0.0;
    }
    static uint64_t keyOf (float s, float pitchStep) noexcept
    {
        uint32_t a, b;
        std::memcpy (&a, &s, sizeof (a));
        std::memcpy (&b, &pitchStep, sizeof (b));
        return (uint64_t) a << 32 | b;
    }
    // After a full frame: the quiet frames that follow it.
    void settle (float s, float pitchStep) noexcept;
    // The opening burst and the next start, in a frame that may start a grain.
    void startGrains (float step, int32_t c) noexcept;

    // The parameter model's effective values (none without a model).
    const RelaxedAtomic<float>* effective;
    // This layer's effective size, size modulation and density, read every
    // frame (a constant 0 without a model).
    const RelaxedAtomic<float>* sizeValue;
    const RelaxedAtomic<float>* sizeModulationValue;
    const RelaxedAtomic<float>* densityValue;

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

    // The quiet frames still due in this run, for the stretch factor and
    // pitch step (as bits) they were worked out for: the main position's
    // step, and the positions it may reach in them (from low up to below
    // high) without a loop point, end or clamp taking effect.
    struct Quiet
    {
        int32_t frames = 0;
        uint64_t key = 0;
        double step = 0.0, low = 0.0, high = 0.0;
    };
    Quiet quiet;
};
