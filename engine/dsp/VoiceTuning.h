#pragma once

#include <atomic>

// Per-voice detuning of the voice-tuning dialog: five knob values (0..1,
// centre 0.5) and what the engine reads from them. The dialog and the state
// reader write the knobs on the message thread through setKnobs; the audio
// thread reads the derived values as plain floats (a torn pair only detunes
// one frame). The active flag is written by the voice and read by the dialog.
struct VoiceTuning
{
    enum Knob
    {
        cutoffKnob = 0,
        pitchKnob,
        attackKnob,
        decayKnob,
        releaseKnob,
        numKnobs
    };

    // 0.5 (2v - 1)^3: the cutoff and pitch offsets.
    static float offsetFromKnob (float v) noexcept
    {
        const float b = 2.0f * v - 1.0f;
        return 0.5f * b * b * b;
    }

    // 1 + 0.5 (2v - 1)^3: the attack, decay and release time factors.
    static float factorFromKnob (float v) noexcept { return 1.0f + offsetFromKnob (v); }

    void setKnob (int knob, float v) noexcept
    {
        if (knob < 0 || knob >= numKnobs)
            return;
        knobs[knob] = v;
        switch (knob)
        {
            case cutoffKnob: cutoffOffset = offsetFromKnob (v); break;
            case pitchKnob: pitchOffset = offsetFromKnob (v); break;
            case attackKnob: attackFactor = factorFromKnob (v); break;
            case decayKnob: decayFactor = factorFromKnob (v); break;
            case releaseKnob: releaseFactor = factorFromKnob (v); break;
            default: break;
        }
    }

    void reset() noexcept
    {
        for (int k = 0; k < numKnobs; ++k)
            setKnob (k, 0.5f);
    }

    float knobs[numKnobs] { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
    float cutoffOffset = 0.0f;
    float pitchOffset = 0.0f;
    float attackFactor = 1.0f;
    float decayFactor = 1.0f;
    float releaseFactor = 1.0f;
    // Set by the voice while it holds a note; shown by the dialog.
    std::atomic<bool> active { false };
};

// The voice-tuning switch and one record per voice, owned by the allocator.
struct VoiceTunings
{
    static constexpr int count = 12;

    bool voiceTuningEnabled = false;
    VoiceTuning tunings[count];
};
