#pragma once

#include <atomic>
#include <vector>
#include <juce_audio_processors/juce_audio_processors.h>
#include "core/DspPrimitives.h"

class Params;

// One modulated line of the chorus: a short delay read with allpass
// interpolation, its delay swept by a triangle LFO between 0.7 and 4.9 ms,
// followed by a fixed one-pole low-pass. Audio thread only, apart from
// allocate().
class Chorus
{
public:
    // Buffer length in samples for a rate: two times 7 ms.
    static int lengthForRate (float sampleRate) noexcept;

    // Reserves room for rates up to maxSampleRate. Allocates: never call it
    // on the audio thread.
    void allocate (float maxSampleRate);

    // Starts the line afresh for a rate: emptied buffer, LFO at startPhase.
    // Never allocates; a rate beyond the reserved room uses the room there
    // is and limits the delay to it.
    void setUp (float newSampleRate, float newRateHz, float startPhase) noexcept;

    // Reads the delayed, filtered output and writes the input into the line.
    float process (float sample) noexcept
    {
        if (lfoPhase >= 1.0f)
            lfoDir = -1.0f;
        else if (lfoPhase <= -1.0f)
            lfoDir = 1.0f;
        lfoPhase += lfoDir * lfoStep;

        delay = (lfoPhase * 0.3f + 0.4f) * baseDelayMs * sampleRate * 0.001f;
        if (delay > maxDelay)
            delay = maxDelay;
        const int i = (int) delay;
        frac = delay - (float) i;

        readPos1 = writePos - i;
        if (readPos1 < 0)
            readPos1 += length;
        readPos2 = readPos1 - 1;
        if (readPos2 < 0)
            readPos2 += length;

        const float eta = 1.0f - frac;
        const float y = buffer[(size_t) readPos1] * eta + buffer[(size_t) readPos2] - eta * apState;
        apState = y;

        const float z = 0.7512746f * tone.output + 0.24872541f * y + tone.offset;
        tone.input = y;
        tone.output = z;
        tone.outCopy = z;
        out = z;

        buffer[(size_t) writePos] = sample;
        if (++writePos >= length)
            writePos = 0;
        return z;
    }

    // Current delay in samples (for tests and the editor).
    float getDelay() const noexcept { return delay; }
    int getLength() const noexcept { return length; }

    std::vector<float> buffer;
    int writePos = 0;
    int length = 0;
    float rateHz = 0.5f;
    float out = 0.0f;
    float sampleRate = 44100.0f;
    float baseDelayMs = 7.0f;
    float delay = 0.0f;
    float frac = 0.0f;
    int readPos1 = 0, readPos2 = 0;

    struct Tone
    {
        float input = 0.0f;
        float output = 0.0f;
        float outCopy = 0.0f;
        float offset = 2.3283064e-10f; // 2^-32
    } tone;

    float apState = 0.0f;
    float lfoPhase = 1.0f;
    float lfoStep = 0.0f;
    float lfoDir = 1.0f;

private:
    float maxDelay = 0.0f; // length - 2: the furthest the two reads may reach
};

// The global chorus: "Chorus I" (0.5 Hz) and "Chorus II" (0.83 Hz) in series,
// each switched with a 1000-sample crossfade. process() runs on the audio
// thread; the stage switches arrive through the parameter tree on any thread.
class ChorusEngine : public juce::AudioProcessorValueTreeState::Listener
{
public:
    // Room is reserved for this rate or 192 kHz, whichever is higher. With
    // params, the engine listens to "chorusone" and "chorustwo" and applies
    // their current values.
    explicit ChorusEngine (float sampleRate = 44100.0f, Params* params = nullptr);
    ~ChorusEngine() override;

    // Off the audio thread (prepareToPlay, or while processing is suspended):
    // reserves room for the rate if needed, then setUpChorus.
    void prepare (float sampleRate);

    // The rate change itself, safe on the audio thread: emptied lines at their
    // start phases, the mix share restarting from 0 and the DC-blocker pole
    // for the rate. Never allocates.
    void setUpChorus (float sampleRate) noexcept;

    void parameterChanged (const juce::String& id, float newValue) override;

    // What the stage switches do; stage 0 is Chorus I, 1 is Chorus II.
    void setStageSwitch (int stage, bool on) noexcept;

    // One frame in place; the caller runs it only while "chorusenabled" is on.
    void process (float& left, float& right) noexcept;

    static constexpr float maxPreparedRate = 192000.0f;

    struct Stage
    {
        float fadeStep = 0.001f;
        // Audio thread only: whether the stage is processed, the fade
        // direction and the crossfade position.
        bool active = false;
        // Written by the switch listener on any thread, read by the audio
        // thread at the start of each frame, which then derives active and
        // fadeDir itself. Only the audio thread ever clears active, so a
        // switch-on cannot be lost to a fade-out ending at the same moment.
        std::atomic<bool> target { false };
        float fadeDir = 1.0f;
        float level = 0.0f;
    };

    // Stage I left, stage I right, stage II left, stage II right.
    Chorus lines[4];
    DcBlocker dcBlockers[4];
    Stage stages[2];
    Smoother mix { 2000.0f, 44100.0f };
    float mixTarget = 0.5f;
    float dcFactor = 0.01f;
    Params* params = nullptr;

private:
    void runStage (int stage, float& left, float& right, float m, float pole) noexcept;

    float preparedRate = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (ChorusEngine)
};
