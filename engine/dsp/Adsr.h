#pragma once

#include <cstdint>
#include "core/RelaxedAtomic.h"

struct VoiceTuning;
class ParamHelper;

// Attack-hold-decay-sustain-release envelope of a voice. The stages are
// exponential approaches towards targets beyond their end points, so each
// stage ends in finite time. In smooth mode the contour is computed sixteen
// steps at a time and handed out one value per sample; in Digital mode it is
// sampled at 50 Hz and smoothed, which gives a stepped contour. Audio thread
// only; the parameter pointers read ParamHelper's effective values, which
// other threads write as plain floats.
class Adsr
{
public:
    enum State
    {
        attackState = 0,
        holdState,
        decayState,
        releaseState,
        idleState
    };

    enum Kind
    {
        amplitude = 0,
        filter,
        modulation
    };

    static constexpr int blockSize = 16;

    // Reads the six parameters through these pointers (Digital switch,
    // attack, hold, decay, sustain, release; shaped times are v^4).
    Adsr (const float* digital, const float* attack, const float* hold, const float* decay, const float* sustain,
          const float* release, const VoiceTuning* tuning, float sampleRate) noexcept;

    // One of the voice's three envelopes, bound to ParamHelper's effective values.
    Adsr (ParamHelper& paramHelper, Kind kind, const VoiceTuning* tuning, float sampleRate) noexcept;

    float tick (bool gate) noexcept
    {
        // Fifteen of sixteen ticks hand out a value of the block computed last.
        if (blockCount > 0)
        {
            const float v = block[blockIndex];
            ++blockIndex;
            --blockCount;
            return v;
        }
        return tickBlock (gate);
    }

    // tick over up to n frames into out; returns the frames ticked. With
    // stopWhenIdle the run ends at the first frame that finds the envelope
    // idle, before ticking it.
    int tickRun (bool gate, float* out, int n, bool stopWhenIdle) noexcept;

    void restart() noexcept;
    void silence() noexcept;
    void setSampleRate (float sampleRate) noexcept;

    bool isIdle() const noexcept { return state == idleState; }

    int32_t state = idleState;
    float timeScale = 20.0f * 44100.0f;
    float cachedAttack = -1.0f, cachedHold = -1.0f, cachedDecay = -1.0f, cachedRelease = -1.0f;
    // A parameter the envelope reads once per block: a plain value (tests,
    // one thread) or one of ParamHelper's values, which other threads write.
    struct Input
    {
        const float* plain = nullptr;
        const RelaxedAtomic<float>* shared = nullptr;

        float get() const noexcept { return shared != nullptr ? shared->load() : *plain; }
    };

    Input digitalValue;
    Input attackValue;
    Input holdValue;
    Input decayValue;
    Input sustainValue;
    Input releaseValue;
    float value = 0.0f;
    float attackCoef = 0.0f;
    float holdLength = 0.0f;
    float decayCoef = 0.0f;
    float releaseCoef = 0.0f;
    int32_t holdCounter = 0;
    float digitalRate = 50.0f / 44100.0f;
    float digitalPhase = 1.0f;
    float digitalHeld = 0.0f;
    float digitalOut = 0.0f;
    float digitalSmoothing = 100.0f;
    float block[blockSize] {};
    int32_t blockCount = 0;
    int32_t blockIndex = 0;
    const VoiceTuning* voiceTuning;

private:
    // Zero value and output, no block pending, the next digital step due at
    // once: what a new note and a cut both start from.
    void startFromZero (State newState) noexcept;
    // The next value when the block is used up: a new block, or one step of
    // the digital mode.
    float tickBlock (bool gate) noexcept;
    // The parameters a block reads: the Digital switch, attack, hold, decay,
    // sustain and release, with the voice's tuning factors on the times.
    struct BlockValues
    {
        float digital, attack, hold, decay, sustain, release;
    };
    // allShared: every parameter is one of ParamHelper's values.
    template <bool allShared>
    BlockValues readBlockValues() const noexcept;
    bool readsShared() const noexcept;
    // Up to `blocks` blocks held at the sustain level into out, as far as
    // nothing stands in the way; returns how many (none: nothing changed).
    template <bool allShared>
    int holdBlocks (float* out, int blocks) noexcept;
    // One step of the state machine; returns the new value.
    float step (bool gate, float attackTime, float sustain) noexcept;
};
