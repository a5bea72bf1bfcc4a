#pragma once

#include <cstdint>
#include <cstring>
#include "core/DspPrimitives.h"
#include "engine/dsp/KivAm6070.h"
#include "engine/KivLagrangeResampler.h"
#include "engine/dsp/kernels/Kernels.h"
#include "engine/dsp/kernels/LagrangeNodes.h"
#include "engine/dsp/kernels/StereoPair.h"

class KivStretch;
class ParamHelper;
class MappedSample;

// The six sample-playback modes, chosen by "sampleresamplermode" and passed
// to every layer at note start.
enum ResamplerMode
{
    resamplerVariable = 0,
    resamplerLinear = 1,
    resamplerAm6070 = 2,
    resamplerEmuII = 3,
    resamplerClean = 4,
    resamplerS1000 = 5
};

// A layer's model of a vintage converter path: the input side reads the
// stretch engine's frames at the converter rate (KivLagrangeResampler), a
// quantiser of the chosen kind, and the output side plays the converter
// samples back at the note's pitch through a reconstruction low-pass
// (KivAm6070) into the host rate. Output comes in bursts into a fixed buffer
// of 250 frames; the layer takes one frame per host frame.
//
// Per mode: "Variable" quantises to "samplebits" levels, "AM6070" companding
// to 8-bit mu-law, "Emu II" codes differences mu-law companded, "Clean"
// keeps the converter sample, "S 1000" quantises like "Variable" and plays
// back through an 8-tap Kaiser-windowed sinc instead of the Lagrange output
// and reconstruction filter, and "Linear" reads the stretch engine directly
// at the pitch step.
//
// Every producer loop stops when the burst buffer is full and carries its
// phase over to the next burst, so no pitch, jitter or converter rate can
// write past the buffer or spin without output.
//
// Audio thread only; nothing is allocated after construction.
class KivDacResampler
{
public:
    static constexpr int bufferFrames = 250;
    static constexpr int refreshInterval = 32;

    KivDacResampler (KivStretch* stretch, ParamHelper& paramHelper, int seed) noexcept;
    virtual ~KivDacResampler() = default;

    virtual void setNoteOn (MappedSample* mapping, float ratio, ResamplerMode mode) noexcept;
    virtual void setSampleRate (float sampleRate) noexcept;

    // Produces the next burst (called when outputCount is 0). ratio is the
    // layer's pitch ratio, stretchFactorIn its stretch factor.
    void produceBurst (float ratio, float stretchFactorIn) noexcept;

    // The most host frames a block run asks for at once.
    static constexpr int runFrames = 128;

    // A block run's bursts (called when outputCount is 0, in a run in which
    // the engine's values do not change): the bursts produceBurst would give
    // at this ratio and stretch factor, one after the other in the buffer,
    // until they hold `wanted` frames or one of them drains the stretch
    // engine. Returns how many of the frames the layer plays: with a drained
    // stretch engine, the last burst's first frame is the last one played.
    // Not for "Linear" (its bursts follow a different rule).
    int produceFrames (float ratio, float stretchFactorIn, int wanted) noexcept;

    // The build of the bursts' loops (they give the same results either
    // way): the AVX2 one where the processor has it (see useBuild).
    const Kernels::Table* kernels = &Kernels::forProcessor();

    // Mode 5's output side for the converter sample just pushed into the
    // sinc histories; false when the burst buffer filled first.
    bool calcNewPitchSinc() noexcept;

    // G.711 mu-law encode and decode of a magnitude (0 and up), without the
    // final bit inversion: what survives 8-bit companding.
    static int32_t muLaw (int32_t magnitude) noexcept;

    // trunc (x * q) / q: "samplebits" quantisation, towards zero.
    static float quantiseLevels (float x, float q) noexcept;

    // The quantiser of the current mode for one converter frame (modes 0,
    // 2, 3 and 5 change it; "Clean" leaves it).
    void quantise (float& left, float& right) noexcept;

    // quantiseLevels for both channels at once.
    [[gnu::always_inline]] void quantiseToLevels (float& left, float& right, float levels) noexcept
    {
        Kernels::StereoPair (left, right).quantisedTo (levels).split (left, right);
    }

    // "AM6070" companding of one converter sample.
    float compandMuLaw (float x) const noexcept;

    // "Emu II" differential coding of one converter sample on a channel.
    float codeDifferential (float x, int channel) noexcept;

    bool isEmpty() const noexcept { return outputCount <= 0; }

    // Hands out the next frame of the burst (adds it to *left and *right).
    void addNextFrame (float* left, float* right) noexcept
    {
        *left += outputBuffer[readIndex];
        *right += outputBuffer[readIndex + 1];
        readIndex += 2;
        outputCount -= 2;
    }

    // Hands out the next n frames of the burst times gain, as addNextFrame
    // into a cleared frame and a multiplication would (so a -0 comes out as
    // +0), overwriting left[0..n) and right[0..n).
    void takeFrames (float* left, float* right, int n, float gain) noexcept
    {
        const float* frames = outputBuffer + readIndex;
        for (int i = 0; i < n; ++i)
        {
            left[i] = (0.0f + frames[2 * i]) * gain;
            right[i] = (0.0f + frames[2 * i + 1]) * gain;
        }
        readIndex += 2 * n;
        outputCount -= 2 * n;
    }

    KivLagrangeResampler lagrange;
    KivAm6070 am6070;
    // One burst, or a block run's bursts (each at most bufferFrames).
    float outputBuffer[2 * (bufferFrames + runFrames)] {};
    ParkMiller random;
    float windowTable[320] {};
    // Mode 5's eight converter samples, newest first, left and right side by side.
    float sincHistory[16] {};
    int32_t tableSize = 256;
    int32_t tableScale = 32;
    int32_t outputCount = 0;
    int32_t readIndex = 0;
    ParamHelper* paramHelper;
    KivStretch* stretch;
    float phaseStep = 1.0f;
    float dacVolume = 1.0f;
    float bias = 1.0f;
    float jitter = 0.0f;
    bool downsampling = false;
    float stretchFactor = 1.0f;
    float sourceStep = 1.0f;
    float decimation = 1.0f;
    Kernels::LagrangeHistory history;
    float lastDacVolume = -1.0f;
    float hostPerConverter = 1.0f;
    float converterRate = 44100.0f;
    int32_t refreshCounter = 0;
    ResamplerMode mode = resamplerVariable;
    MappedSample* mapping = nullptr;
    float phase = 0.0f;
    float hostRate = 44100.0f;
    float currentRatio = 1.0f;
    float noteOnRatio = 1.0f;
    // What a burst reads from the engine's values.
    struct BurstSettings
    {
        float adcQ, dacQ, grainSize, mappingRate, levels;
        bool filterSwitch;
    };

    // Appends bursts (not "Linear") at outputCount until they hold `wanted`
    // frames or the stretch engine drains; returns what produceFrames does.
    // Compiled by the kernels' builds (engine/kernels/ConverterBursts.inc),
    // one instantiation each.
    template <typename Build>
    int appendBursts (float ratio, float stretchFactorIn, const BurstSettings& settings, int wanted) noexcept;
    using Bursts = int (*) (KivDacResampler&, float ratio, float stretchFactorIn, const BurstSettings& settings,
                            int wanted) noexcept;

    // Both builds' loops (the AVX2 one, or the baseline one) from here on.
    void useBuild (bool avx2) noexcept;

private:
    // The build of appendBursts in use (see kernels).
    Bursts bursts = nullptr;
    BurstSettings burstSettings() const noexcept;
    // What a burst works out from its ratio, stretch factor and settings.
    struct BurstPlan
    {
        KivLagrangeResampler::Settings input;
        float dacQ;
        bool filterOn;
        // The reconstruction filter's cutoff has settled at the phase step.
        bool cutoffSettled;
    };
    // Whether a burst filters: the switch is on and the step so far is low enough.
    bool filterChoice (const BurstSettings& settings) const noexcept { return settings.filterSwitch && phaseStep <= 1.6f; }
    KivLagrangeResampler::Settings inputSettings (bool filterOn, const BurstSettings& settings) const noexcept;
    // A burst's start: the converter rates refreshed when due, the burst
    // counted, the phase step and reconstruction filter set for the ratio.
    BurstPlan planBurst (float ratio, float stretchFactorIn, const BurstSettings& settings) noexcept;
    // One burst's converter frames from the given start of the buffer.
    template <typename Build>
    [[gnu::always_inline]] void runBurst (int start, const BurstPlan& plan, float levels) noexcept;
    // The output side for one converter sample (after the quantiser):
    // appends the host frames it yields, before the reconstruction filter.
    // False when the burst buffer filled first; the next burst then
    // continues the same converter sample from the same phase.
    template <typename Build>
    [[gnu::always_inline]] bool calcNewPitchClean (float left, float right, float dacQ) noexcept;
    // What runSteadyBursts did: the bursts it ran, and where the last one's
    // frames began.
    struct SteadyBursts
    {
        int bursts;
        int lastStart;
    };
    // Whether runSteadyBursts can take the bursts that follow: no converter
    // sample is half played, the phase steps are all the same (no jitter, so
    // no draws), the mode's output side is the Lagrange one and no converter
    // sample can yield more host frames than the buffer has room for.
    bool steadyBatchable() const noexcept
    {
        return ! dacPending && ! (jitter > 0.01f) && mode != resamplerS1000 && phaseStep >= 1.0f / 128.0f;
    }
    // Up to `bursts` bursts of a steady stretch of a run (nothing the plan
    // holds changes over them), stopping where appendBursts's checks would:
    // after a burst that drains the stretch engine or fills the run. It
    // takes the input side's converter samples a chunk at a time, knowing
    // from the phase steps where each burst ends, then quantises the chunk,
    // filters it when downsampling and plays it through the output side:
    // stage by stage, each stage in its order, so every result is what the
    // bursts one by one give.
    template <typename Build>
    [[gnu::always_inline]] SteadyBursts runSteadyBursts (const BurstPlan& plan, float levels, int bursts,
                                                         int wantedFloats) noexcept;
    void countBurst() noexcept
    {
        ++refreshCounter;
        if (refreshCounter >= 1 << 30)
            refreshCounter -= 1 << 30; // a multiple of 32: the refresh rhythm is kept
    }

    void refresh (bool noteStart) noexcept;
    void buildWindowTable() noexcept;
    float eff (int index) const noexcept;
    // The next phase step, jittered when "samplejitter" asks for it.
    [[gnu::always_inline]] float nextIncrement() noexcept
    {
        float increment = phaseStep;
        if (jitter > 0.01f)
            increment *= 1.0f + jitter * random.nextBipolar();
        return increment;
    }
    // Every sinc node one older; the newest becomes (left, right).
    [[gnu::always_inline]] void pushSincHistory (float left, float right) noexcept
    {
        std::memmove (sincHistory + 2, sincHistory, 14 * sizeof (float));
        sincHistory[0] = left;
        sincHistory[1] = right;
    }
    // "samplebits" levels, modes 0 and 5.
    void quantiseToLevels (float& left, float& right) noexcept;
    float levels() const noexcept;

    // The converter sample (quantised, and for mode 5 already in the sinc
    // histories) whose host frames did not all fit into the last burst.
    bool dacPending = false;
    // Where the burst being produced must stop (two floats a frame).
    int32_t burstLimit = 2 * bufferFrames;
    float pendingLeft = 0.0f, pendingRight = 0.0f;
    // runSteadyBursts's chunk of converter samples (left and right interleaved).
    static constexpr int chunkFrames = 64;
    alignas (32) float chunk[2 * chunkFrames] {};
    // Set by a rate change so that the next burst takes the new rates at once.
    bool refreshDue = false;
};
